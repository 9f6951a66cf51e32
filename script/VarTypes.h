#pragma once

// Helpers the whole engine shares: the registry of language grammars, type names to type codes,
// the type compatibility rules, host open-array arguments, literal texts, and the parser of the
// declaration texts with which host functions are registered.

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "script/Interpreter.h"

#include <QPoint>
#include <QStringList>
#include <vector>

// Registers a grammar (the XML text of a language definition) under a name, replacing one of the
// same name (letter case ignored).
void fsRegisterLanguage(const QString& name, const QString& grammar);
// The grammar; an unregistered name raises SLangNotFound with the name.
QString fsGetLanguage(const QString& name);
// Every registered name not starting with "@", in registration order.
void fsGetLanguageList(TStrings* list);

// The type code of the record the name finds in the scope or its parents; fvtClass when none.
TfsVarType StrToVarType(const QString& typeName, const TfsScript* script);

struct TfsTypeRec
{
    TfsVarType Typ = fvtVariant;
    QString TypeName;  // at most 32 characters

    static TfsTypeRec Of(const TfsCustomVariable* record);
};

// Whether a value of type second may stand where first is expected (inside expressions).
bool TypesCompatible(const TfsTypeRec& first, const TfsTypeRec& second, const TfsScript* script);
// The same for assignments and arguments, where a float may not go into an Integer.
bool AssignCompatible(const TfsCustomVariable* left, const TfsCustomVariable* right,
                      const TfsScript* script);

// Host open-array arguments (event arguments, Format).
using TVarRecArray = std::vector<FormatArg>;
Variant VarRecToVariant(const FormatArg& element);
// value: a variant array indexed from 0, one element per argument.
void VariantToVarRec(const Variant& value, TVarRecArray& result);
void ClearVarRec(TVarRecArray& array);

// A literal of the intermediate form or of a declaration: empty gives Null, a quoted text the text
// inside the quotes, else an integer (Integer or Int64 by size) or a float written with ".".
Variant ParserStringToVariant(const QString& text);

// A new record describing a declaration text such as
// "function Get(Name: String): Variant"; the caller owns it and its parameter records.
TfsCustomVariable* ParseMethodSyntax(const QString& declaration, const TfsScript* script);

// "line:column" to (column, line); an empty text gives (0, 0).
QPoint fsPosToPoint(const QString& pos);

class TfsXMLItem;

// Describes the scope's items for tools: child elements "Functions", "Classes", "Types",
// "Variables" and "Constants" of item, with one element per function, class (and member),
// enumeration, variable and constant; only functions when functionsOnly.
void GenerateXMLContents(const TfsScript* script, TfsXMLItem* item, bool functionsOnly = false);
// One element per member of every class of the scope that hostClass is or descends from.
void GenerateMembers(const TfsScript* script, TClass hostClass, TfsXMLItem* item);
