#include "platform/rtl/Extended.h"
