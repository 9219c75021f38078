#include "ui/scan_mode_dialog.h"
