#pragma once

// "procedure Print(S: Variant)" for scripts under test: each call appends its argument's text.

#include "script/Interpreter.h"

#include <QStringList>

inline void AddPrint(TfsScript& script, QStringList& printed)
{
    script.AddMethod("procedure Print(S: Variant)",
                     TfsCallMethodEvent([&printed](TObject*, TClass, const QString&, Variant& params) {
                         printed << VarToStr(params.GetElement({0}));
                         return Variant();
                     }));
}
