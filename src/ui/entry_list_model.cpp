#include "ui/entry_list_model.h"
