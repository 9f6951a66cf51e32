#pragma once

// Automation objects by programmatic identifier: a registry of factories standing where the
// system's class registry would be. CreateOleObject of an identifier no factory is registered for
// raises EOleError naming it.

#include "platform/rtl/Variant.h"

#include <functional>

KILNAR_EXCEPTION_CLASS(EOleError, Exception)

// Makes a new automation object and answers it as a value.
using TOleObjectFactory = std::function<Variant()>;

// Registers (or, with an empty factory, removes) the factory of an identifier; identifiers are
// compared without regard to case.
void RegisterOleObjectFactory(const QString& classId, TOleObjectFactory factory);
Variant CreateOleObject(const QString& classId);
