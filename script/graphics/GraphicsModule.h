#pragma once

// The graphics module: the colour names, the font, pen and brush types, and the canvas, graphic,
// picture, metafile and bitmap classes. It loads after the classes module (TPersistent); the
// forms module and the report's picture classes build on its classes.

#include "script/Interpreter.h"

class TfsMethodHelper;

namespace GraphicsRTTI {

class TFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TFunctions, TfsRTTIModule)
public:
    explicit TFunctions(TfsScript* script);

    // Registers one colour name as an Integer constant of its value.
    void AddColorConst(const QString& name);

    Variant CallMethod(TObject* instance, TClass classType, const QString& methodName, TfsMethodHelper* caller);
    Variant GetProp(TObject* instance, TClass classType, const QString& propName);
    void SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value);
};

} // namespace GraphicsRTTI

// Puts the graphics module into fsRTTIModules at its rank; nothing a second time.
void fsRegisterGraphicsModule();
