/*
 * Fills a scope with the basic names scripts build on, all from the constructor: type names first,
 * then constants, the two element helpers and the exception variables, and last the functions
 * declared in script/StdLib.h.
 */
#include "script/SysFunctions.h"

#include "script/Designators.h"
#include "script/StdLib.h"

TfsSysFunctions::TfsSysFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    static const struct
    {
        TfsVarType typ;
        const char* names;
    } types[] = {
        {fvtInt, "Byte,Word,Integer,Longint,Cardinal,TColor,TAlphaColor"},
        {fvtBool, "Boolean"},
        {fvtFloat, "Real,Single,Double,Extended,Currency,TDate,TTime,TDateTime"},
        {fvtChar, "Char"},
        {fvtString, "String"},
        {fvtVariant, "Variant,Pointer"},
        {fvtArray, "Array"},
        {fvtConstructor, "Constructor"},
    };
    // Byte, Word and TColor all become fvtInt this way. The split does not trim, so the lists must
    // have no blanks after their commas.
    for (const auto& group : types)
        for (const QString& name : QString::fromLatin1(group.names).split(u','))
            script->AddType(name, group.typ);

    script->AddConst(QStringLiteral("True"), QStringLiteral("Boolean"), Variant(true));
    script->AddConst(QStringLiteral("False"), QStringLiteral("Boolean"), Variant(false));
    // nil is the integer 0 while Null is the null variant, so the two are different values.
    script->AddConst(QStringLiteral("nil"), QStringLiteral("Variant"), Variant(0));
    script->AddConst(QStringLiteral("Null"), QStringLiteral("Variant"), Null);

    script->Add(QStringLiteral("__StringHelper"), new TfsStringHelper);
    script->Add(QStringLiteral("__ArrayHelper"),
                new TfsArrayHelper(QStringLiteral("__ArrayHelper"), -1, fvtVariant, QString()));

    script->AddVariable(QStringLiteral("ExceptionClassName"), QStringLiteral("String"), Variant(QString()));
    script->AddVariable(QStringLiteral("ExceptionMessage"), QStringLiteral("String"), Variant(QString()));

    fsAddStandardFunctions(script);
}
