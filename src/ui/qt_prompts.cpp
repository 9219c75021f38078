#include "ui/qt_prompts.h"
