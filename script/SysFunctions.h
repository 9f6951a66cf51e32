#pragma once

// The standard module, loaded first into every scope: the basic type names, the constants True,
// False, nil and Null, the general element accessors of texts and arrays, and the variables in
// which a try-except statement leaves the exception's class name and message.

#include "script/Interpreter.h"

class TfsSysFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TfsSysFunctions, TfsRTTIModule)
public:
    explicit TfsSysFunctions(TfsScript* script);
};
