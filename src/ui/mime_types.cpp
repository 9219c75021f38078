#include "ui/mime_types.h"
