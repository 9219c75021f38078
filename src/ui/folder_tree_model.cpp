#include "ui/folder_tree_model.h"
