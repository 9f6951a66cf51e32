/*
 * Gathers the helpers that scripts and host code share: the list of languages, the type rules,
 * conversions between variants, literals and open-array arguments, and the contents tree. A method
 * declaration goes through ParseMethodSyntax, which splits it with TfsParser, resolves type names
 * with StrToVarType and turns defaults into values with ParserStringToVariant. The tree functions
 * go the other way and write a script's records out as text. The language list is the only state
 * kept here between calls; the rest works on what it is given.
 */
#include "script/VarTypes.h"

#include "script/Grammar.h"
#include "script/HostClasses.h"
#include "script/Tokenizer.h"
#include "script/XmlModel.h"

#include <limits>
#include <memory>
#include <utility>

// ---- languages --------------------------------------------------------------------------------

namespace {

// Name and grammar, in registration order. The built-in languages come first, registered
// before anything else looks at the list.
std::vector<std::pair<QString, QString>>& Languages()
{
    static std::vector<std::pair<QString, QString>> languages;
    static bool standardRegistered = false;
    if (!standardRegistered) {
        // Set before the call, because a registration made through fsRegisterLanguage comes back
        // into this function. With the flag set later, that call would start the registration
        // again and never end.
        standardRegistered = true;
        fsRegisterStandardLanguages();
    }
    return languages;
}

} // namespace

void fsRegisterLanguage(const QString& name, const QString& grammar)
{
    for (auto& entry : Languages())
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // A known name, whatever its case, keeps its place in the list and its spelling; only
            // the grammar is replaced.
            entry.second = grammar;
            return;
        }
    Languages().emplace_back(name, grammar);
}

QString fsGetLanguage(const QString& name)
{
    for (const auto& entry : Languages())
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    // An unknown name raises, so a caller never gets an empty grammar for a language that is not
    // there.
    throw Exception(Format(SLangNotFound, {name}));
}

void fsGetLanguageList(TStrings* list)
{
    list->Clear();
    // Names that begin with "@" are left out of the list but can still be fetched with
    // fsGetLanguage.
    for (const auto& entry : Languages())
        if (!entry.first.startsWith(QLatin1Char('@')))
            list->Add(entry.first);
}

// ---- types ------------------------------------------------------------------------------------

TfsVarType StrToVarType(const QString& typeName, const TfsScript* script)
{
    const TfsCustomVariable* record = script ? script->Find(typeName) : nullptr;
    // A name the script does not know is taken for a class, and so is every name when there is no
    // script. A misspelt type therefore raises nothing here.
    return record ? record->VarTyp : fvtClass;
}

TfsTypeRec TfsTypeRec::Of(const TfsCustomVariable* record)
{
    TfsTypeRec rec;
    rec.Typ = record->VarTyp;
    // Names are cut to 32 characters, so two enumerations whose names differ only after that count
    // as the same type in TypesCompatible.
    rec.TypeName = record->TypeName.left(32);
    return rec;
}

// Not symmetric: first is the expected type and second the given one. An enumeration passes for an
// integer and an integer for an enumeration, but where a float is expected an enumeration is
// refused although an integer is accepted. A variant on either side passes for the basic types,
// since its value is known only at run time.
bool TypesCompatible(const TfsTypeRec& first, const TfsTypeRec& second, const TfsScript* script)
{
    const TfsVarType s = second.Typ;
    switch (first.Typ) {
    case fvtInt:
        return s == fvtInt || s == fvtFloat || s == fvtVariant || s == fvtEnum || s == fvtInt64;
    case fvtBool:
        return s == fvtBool || s == fvtVariant;
    case fvtFloat:
        return s == fvtInt || s == fvtFloat || s == fvtVariant;
    case fvtChar:
    case fvtString:
        return s == fvtChar || s == fvtString || s == fvtVariant;
    case fvtClass: {
        if (s == fvtVariant)
            return true;
        if (s != fvtClass || !script)
            return false;
        // The given class must be the expected one or descend from it. If either name is not a
        // class of the script, the answer is no.
        const TfsClassVariable* expected = script->FindClass(first.TypeName);
        const TfsClassVariable* given = script->FindClass(second.TypeName);
        return expected && given && given->HostClass->InheritsFrom(expected->HostClass);
    }
    case fvtArray:
        return s == fvtArray || s == fvtVariant;
    case fvtVariant:
        return true;
    case fvtEnum:
        if (s == fvtInt || s == fvtVariant || s == fvtInt64)
            return true;
        // Two enumerations match by type name, not by their values.
        return s == fvtEnum
               && first.TypeName.left(32).compare(second.TypeName.left(32), Qt::CaseInsensitive) == 0;
    case fvtConstructor:
    case fvtInt64:
        return false;
    }
    return false;
}

bool AssignCompatible(const TfsCustomVariable* left, const TfsCustomVariable* right,
                      const TfsScript* script)
{
    const TfsTypeRec l = TfsTypeRec::Of(left);
    const TfsTypeRec r = TfsTypeRec::Of(right);
    // Stricter than TypesCompatible, which lets a float pass where an integer is expected. An
    // assignment would lose the fraction, so an integer variable refuses 1.5 while a float
    // variable accepts 2.
    if (l.Typ == fvtInt && r.Typ == fvtFloat)
        return false;
    return TypesCompatible(l, r, script);
}

// ---- open-array arguments ---------------------------------------------------------------------

Variant VarRecToVariant(const FormatArg& element)
{
    switch (element.kind) {
    case FormatArg::Integer: return Variant(qint32(element.i));
    case FormatArg::Int64: return Variant(qint64(element.i));
    case FormatArg::Boolean: return Variant(element.i != 0);
    case FormatArg::Extended:
    case FormatArg::Currency: return Variant(element.d);
    case FormatArg::String: return Variant(element.s);
    // A pointer has no counterpart among script values, so its address is dropped.
    case FormatArg::Pointer: return Null;
    }
    return Null;
}

namespace {

FormatArg ToVarRec(const Variant& v)
{
    switch (v.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: return FormatArg(int(v.RawInt()));
    // Kept whole: a long word above the Integer range, a 64-bit integer, an object's handle.
    case varLongWord:
    case varInt64:
    case varObject: return FormatArg(static_cast<long long>(v.RawInt()));
    case varSingle:
    case varDouble:
    case varDate: return FormatArg(v.RawDouble());
    case varCurrency: return FormatArg(v.AsDouble());
    // The whole text: nothing cuts it to a short string.
    case varString:
    case varOleStr: return FormatArg(v.RawString());
    case varBoolean: return FormatArg(v.RawBool());
    // Kinds not listed above, Null among them, become the integer 0, so converting back with
    // VarRecToVariant does not restore them.
    default: return FormatArg(0);
    }
}

} // namespace

void VariantToVarRec(const Variant& value, TVarRecArray& result)
{
    // Emptied first, so a list can be reused without keeping old elements.
    result.clear();
    if (!VarIsArray(value)) {
        // A single value acts as a list of one, so a caller need not wrap it in an array.
        result.push_back(ToVarRec(value));
        return;
    }
    // The array's own bounds are used because it need not start at 0. If the upper bound is below
    // the lower one, the result stays empty.
    const int high = VarArrayHighBound(value, 1);
    for (int i = VarArrayLowBound(value, 1); i <= high; ++i)
        result.push_back(ToVarRec(value.GetElement({i})));
}

void ClearVarRec(TVarRecArray& array)
{
    array.clear();
}

// ---- literals ---------------------------------------------------------------------------------

Variant ParserStringToVariant(const QString& text)
{
    // The tokenizer's readers return an empty text when they find no token, and that becomes Null
    // here.
    if (text.isEmpty())
        return Null;
    // Takes one character off each end and leaves inner quotes alone, which fits what
    // TfsParser::GetString returns. A lone quote gives an empty text.
    if (text.startsWith(QLatin1Char('\'')))
        return Variant(text.size() >= 2 ? text.mid(1, text.size() - 2) : QString());
    qint64 i;
    if (TryStrToInt64(text, i)) {
        // The smaller type is used whenever the value fits: 2147483647 is stored as 32 bits,
        // 2147483648 as 64.
        if (i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max())
            return Variant(qint32(i));
        return Variant(i);
    }
    // Literals are written with "." whatever the locale's separator is.
    TFormatSettings fs = FormatSettings;
    // Changed in a copy, so the global settings keep their separator.
    fs.DecimalSeparator = QLatin1Char('.');
    return Variant(StrToFloat(text, fs));
}

// ---- declarations -----------------------------------------------------------------------------

namespace {

QChar Current(const TfsParser& p)
{
    const qsizetype pos = p.Position();
    // At the end of the text this gives NUL, so a comparison with a real character simply fails.
    return pos <= p.Length() ? p.Text().at(pos - 1) : QChar();
}

// The next non-blank character, which is consumed when it is c.
bool Take(TfsParser& p, QChar c)
{
    // The blanks stay skipped even when c is not found, so a failed call can still move the
    // position.
    p.SkipSpaces();
    if (Current(p) != c)
        return false;
    p.SetPosition(p.Position() + 1);
    return true;
}

Variant ReadDefault(TfsParser& p, const TfsScript* script)
{
    p.SkipSpaces();
    // The sign is taken separately because GetNumber reads unsigned numbers only; "- 5" becomes
    // "-5". A minus with no number after it leaves just "-", which cannot be converted and is
    // caught in ParseMethodSyntax.
    if (Take(p, QLatin1Char('-')))
        return ParserStringToVariant(QLatin1Char('-') + p.GetNumber());
    if (Current(p) == p.StringQuotes()) {
        const QString s = p.GetString();
        if (!s.isEmpty())
            return ParserStringToVariant(s);
    }
    const QString number = p.GetNumber();
    if (!number.isEmpty())
        return ParserStringToVariant(number);
    // What is left can be a name such as True, whose present value in the script becomes the
    // default. An unknown name gives Null, which means no default.
    const QString ident = p.Ident();
    const TfsCustomVariable* record = script && !ident.isEmpty() ? script->Find(ident) : nullptr;
    return record ? record->Value : Null;
}

} // namespace

TfsCustomVariable* ParseMethodSyntax(const QString& declaration, const TfsScript* script)
{
    // A new parser has Pascal settings, so declarations are read by Pascal's rules whatever
    // language the script itself is in.
    TfsParser p;
    if (script && script->ExtendedIdentChars)
        p.AddExtendedIdentChars();
    p.SetText(declaration);

    QString kind = p.Ident();
    bool macro = false;
    if (kind.startsWith(QLatin1String("macro"), Qt::CaseInsensitive)) {
        macro = true;
        // Cuts the five letters of the prefix, so "macrofunction" goes on as "function" and is
        // recognised below.
        kind = kind.mid(5);
    }
    const bool isFunction = kind.compare(QLatin1String("function"), Qt::CaseInsensitive) == 0;
    const QString name = p.Ident();

    QString typeName;
    if (isFunction) {
        // Parameters have colons as well, so the result type is what follows the last one:
        // "function F(a: Integer): String;" gives "String". It is needed before the parameters are
        // read, because the record is created with it.
        const qsizetype colon = declaration.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            typeName = declaration.mid(colon + 1).trimmed();
            if (typeName.endsWith(QLatin1Char(';')))
                typeName = typeName.left(typeName.size() - 1).trimmed();
        }
    }

    // Held by a smart pointer until the end, so an exception while the parameters are read does
    // not leak the record.
    auto record = std::make_unique<TfsCustomVariable>(name, StrToVarType(typeName, script), typeName);
    record->IsMacroFunction = macro;

    if (Take(p, QLatin1Char('('))) {
        for (;;) {
            const qsizetype groupStart = p.Position();
            bool varParam = false;
            QString word = p.Ident();
            if (word.compare(QLatin1String("var"), Qt::CaseInsensitive) == 0) {
                varParam = true;
                word = p.Ident();
            } else if (word.compare(QLatin1String("const"), Qt::CaseInsensitive) == 0) {
                // "const" is passed over and leaves no mark on the parameter; only "var" is kept.
                word = p.Ident();
            }
            QStringList names;
            if (!word.isEmpty())
                names << word;
            while (Take(p, QLatin1Char(',')))
                names << p.Ident();
            // An empty list "()" stops here. A group without a colon also ends the reading, and
            // its names are dropped.
            if (names.isEmpty() || !Take(p, QLatin1Char(':')))
                break;
            const QString paramType = p.Ident();
            Variant defaultValue = Null;
            if (Take(p, QLatin1Char('='))) {
                // An unusual default is no default; declarations never raise.
                try {
                    defaultValue = ReadDefault(p, script);
                } catch (const EConvertError&) {
                    defaultValue = Null;
                }
            }
            for (int i = 0; i < names.size(); ++i) {
                auto* param = new TfsParamItem(names[i], StrToVarType(paramType, script), paramType,
                                               false, varParam);
                // In "a, b: Integer = 5" only b gets the default and becomes optional; a must
                // still be passed. A default that came out as Null leaves the parameter required.
                if (i == names.size() - 1) {
                    param->DefaultValue = defaultValue;
                    param->Optional = !VarIsNull(defaultValue);
                }
                record->Add(param);
            }
            if (Take(p, QLatin1Char(';')) && p.Position() != groupStart)
                continue;
            break;
        }
    }
    // Ownership passes to the caller, who has to free the record or hand it on.
    return record.release();
}

QPoint fsPosToPoint(const QString& pos)
{
    if (pos.isEmpty())
        return QPoint(0, 0);
    // Reads the "line:column" form of TfsParser::GetXYPosition. The order is swapped on the way:
    // "12:5" becomes x = 5, y = 12, with the column in x.
    const qsizetype colon = pos.indexOf(QLatin1Char(':'));
    const int y = StrToInt(colon < 0 ? QString() : pos.left(colon));
    const int x = StrToInt(pos.mid(colon + 1, 255));
    return QPoint(x, y);
}

// ---- contents tree ----------------------------------------------------------------------------

namespace {

// Texts go into the attribute text as they are, unescaped: the tree is for tools that read it
// back the same way.
QString Attr(const QString& name, const QString& value)
{
    return name + QStringLiteral("=\"") + value + QLatin1Char('"');
}

QString MemberText(const TfsCustomVariable* member)
{
    if (auto* method = dynamic_cast<const TfsMethodHelper*>(member)) {
        if (!method->IndexedProperty)
            return method->Declaration;
        // The first word of the declaration is replaced and the rest kept from the blank on:
        // "function Items(i: Integer): String" becomes "index property Items(i: Integer): String".
        const qsizetype blank = method->Declaration.indexOf(QLatin1Char(' '));
        return QStringLiteral("index property") + (blank < 0 ? QString() : method->Declaration.mid(blank));
    }
    bool isProperty = false;
    // Walks up the ancestors, so classes derived from TfsPropertyHelper count as properties too.
    // Whatever is neither method nor property is listed as an event.
    for (TClass c = member->ClassType(); c && !isProperty; c = c->Parent)
        isProperty = c->ClassName == QLatin1String("TfsPropertyHelper");
    if (isProperty)
        return QStringLiteral("property ") + member->Name + QStringLiteral(": ") + member->GetFullTypeName();
    return QStringLiteral("event ") + member->Name;
}

void AddMembers(const TfsClassVariable* cls, TfsXMLItem* item)
{
    for (int i = 0; i < cls->GetMembersCount(); ++i) {
        TfsXMLItem* child = item->Add();
        child->SetName(QStringLiteral("item"));
        child->SetText(Attr(QStringLiteral("text"), MemberText(cls->GetMembers(i))));
    }
}

} // namespace

void GenerateXMLContents(const TfsScript* script, TfsXMLItem* item, bool functionsOnly)
{
    // The nodes are used without a null check here and below, so this code relies on FindItem
    // giving a node even for a name not yet in the tree.
    TfsXMLItem* functions = item->FindItem(QStringLiteral("Functions"));
    TfsXMLItem* classes = item->FindItem(QStringLiteral("Classes"));
    TfsXMLItem* types = item->FindItem(QStringLiteral("Types"));
    TfsXMLItem* variables = item->FindItem(QStringLiteral("Variables"));
    TfsXMLItem* constants = item->FindItem(QStringLiteral("Constants"));

    for (int i = 0; i < script->Count(); ++i) {
        TObject* obj = script->GetItem(i);
        // Tested before functionsOnly, so functions are listed in both modes, grouped under a node
        // for their category.
        if (auto* method = dynamic_cast<const TfsMethodHelper*>(obj)) {
            TfsXMLItem* category = functions->FindItem(method->Category);
            category->SetText(Attr(QStringLiteral("text"), category->Name()));
            TfsXMLItem* entry = category->Add();
            entry->SetName(QStringLiteral("item"));
            entry->SetText(Attr(QStringLiteral("text"), method->Declaration) + QLatin1Char(' ')
                           + Attr(QStringLiteral("description"), method->Description));
            continue;
        }
        if (functionsOnly)
            continue;
        if (auto* cls = dynamic_cast<const TfsClassVariable*>(obj)) {
            TfsXMLItem* entry = classes->Add();
            entry->SetName(QStringLiteral("item"));
            entry->SetText(Attr(QStringLiteral("text"),
                                cls->Name + QStringLiteral(" = class(") + cls->AncestorName + QLatin1Char(')')));
            AddMembers(cls, entry);
            continue;
        }
        auto* variable = dynamic_cast<const TfsVariable*>(obj);
        if (!variable)
            continue;
        if (variable->VarTyp == fvtEnum) {
            // The values of an enumeration are separate records of the script. They are collected
            // in a node named after the type, joined by commas; the record that bears the type's
            // own name is the type itself and adds no value.
            TfsXMLItem* type = types->FindItem(variable->TypeName);
            if (variable->Name.compare(variable->TypeName, Qt::CaseInsensitive) != 0)
                type->SetText(type->Text().isEmpty() ? variable->Name
                                                     : type->Text() + QLatin1Char(',') + variable->Name);
            continue;
        }
        QString text = variable->Name + QStringLiteral(": ") + variable->GetFullTypeName();
        // ReadOnly decides between the two lists, and only constants show their value, since a
        // variable's may change.
        TfsXMLItem* entry = (variable->ReadOnly ? constants : variables)->Add();
        entry->SetName(QStringLiteral("item"));
        if (variable->ReadOnly)
            text += QStringLiteral(" = ") + VarToStr(variable->Value);
        entry->SetText(Attr(QStringLiteral("text"), text));
    }

    TfsXMLItem* typeList = item->FindItem(QStringLiteral("types"));
    for (int i = 0; i < typeList->Count(); ++i) {
        TfsXMLItem* type = typeList->Items(i);
        // Nodes still named after their type hold a bare list of values. Once a node is called
        // "item" it is finished and must not be wrapped a second time.
        if (type->Name() == QLatin1String("item"))
            continue;
        // The name goes into the text before SetName replaces it: a node TSide holding
        // "sLeft,sRight" becomes text="TSide: (sLeft,sRight)". In the other order the type's name
        // would be lost.
        type->SetText(Attr(QStringLiteral("text"),
                           type->Name() + QStringLiteral(": (") + type->Text() + QLatin1Char(')')));
        type->SetName(QStringLiteral("item"));
    }
}

void GenerateMembers(const TfsScript* script, TClass hostClass, TfsXMLItem* item)
{
    for (int i = 0; i < script->Count(); ++i) {
        auto* cls = dynamic_cast<const TfsClassVariable*>(script->GetItem(i));
        // Takes the class itself and each registered ancestor, so inherited members appear too, in
        // one flat list in the script's order. Without a host class nothing is added.
        if (cls && hostClass && hostClass->InheritsFrom(cls->HostClass))
            AddMembers(cls, item);
    }
}
