#include "platform/gui/GuiTypes.h"
