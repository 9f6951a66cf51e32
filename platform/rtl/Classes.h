#pragma once

// The class-library shapes in one include.
#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/List.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/TypeInfo.h"
