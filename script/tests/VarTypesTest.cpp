/*
 * Checks the script engine's type layer: naming types, deciding which type may stand for another,
 * turning literals and declaration texts into values and method records, and converting values to
 * and from Format arguments. The type tests share a fixture script with two extra classes and pass
 * it to the functions that look type names up. The literal, open-array, language and position
 * tests need no script. Where a test changes a process-wide setting, it puts the old value back
 * for the tests that follow.
 */
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/HostClasses.h"
#include "script/VarTypes.h"
#include "script/tests/ScriptFixtures.h"

#include <map>
#include <memory>
#include <set>

namespace {

// Two classes in one line of descent, so that the class rules can be checked both from ancestor to
// descendant and back.
KILNAR_TEST_COMPONENT(TBase, TComponent)
KILNAR_TEST_COMPONENT(TDerived, TBase)

class VarTypesTest : public ScriptWithTypes
{
protected:
    void SetUp() override
    {
        // The base fixture prepares the script first. The classes are then added by ancestor name,
        // TBase ahead of TDerived, which refers to it.
        ScriptWithTypes::SetUp();
        script.AddClass(TBase::StaticClass(), "TComponent");
        script.AddClass(TDerived::StaticClass(), "TBase");
    }
};

TEST_F(VarTypesTest, FullTypeNames)
{
    // Simple kinds answer with a fixed name and need no typeName; a class or an enumeration
    // answers with the name it was given. A constructor ignores its name, here x, and reports
    // Variant.
    struct Case { TfsVarType typ; const char* typeName; const char* full; };
    for (Case c : {Case{fvtInt, "", "Integer"}, Case{fvtBool, "", "Boolean"}, Case{fvtFloat, "", "Extended"},
                   Case{fvtChar, "", "Char"}, Case{fvtString, "", "String"}, Case{fvtClass, "TBase", "TBase"},
                   Case{fvtArray, "", "Array"}, Case{fvtVariant, "", "Variant"},
                   Case{fvtEnum, "TAlign", "TAlign"}, Case{fvtConstructor, "x", "Variant"},
                   Case{fvtInt64, "", "Int64"}}) {
        TfsCustomVariable v("v", c.typ, c.typeName);
        EXPECT_EQ(v.GetFullTypeName(), QString(c.full)) << c.typ;
    }
}

// StrToVarType looks the name up without regard to case and takes the kind of the record it finds.
// A name that finds nothing counts as a class, so fvtClass alone does not prove that a type
// exists.
TEST_F(VarTypesTest, TypeNamesFindRegisteredRecords)
{
    EXPECT_EQ(StrToVarType("string", &script), fvtString);
    EXPECT_EQ(StrToVarType("INTEGER", &script), fvtInt);
    EXPECT_EQ(StrToVarType("TBase", &script), fvtClass);
    EXPECT_EQ(StrToVarType("TNowhere", &script), fvtClass);
    EXPECT_EQ(StrToVarType("True", &script), fvtBool);  // any record, a constant too
    TfsScript child(nullptr);
    // The child registers nothing itself here, so Extended has to be found through the parent. A
    // failed lookup would show as fvtClass.
    child.ParentScript = &script;
    EXPECT_EQ(StrToVarType("Extended", &child), fvtFloat);
}

// Builds a type record without a variable behind it, so that the tables can pair kinds and names
// freely.
TfsTypeRec Rec(TfsVarType typ, const QString& name = QString())
{
    TfsTypeRec r;
    r.Typ = typ;
    r.TypeName = name;
    return r;
}

TEST_F(VarTypesTest, CompatibilityTable)
{
    // The Variant row of the table takes this array as the range from all to all + 11. A kind
    // added here needs that 11 raised as well, or the row will miss it.
    const TfsVarType all[] = {fvtInt, fvtBool, fvtFloat, fvtChar, fvtString, fvtClass,
                              fvtArray, fvtVariant, fvtEnum, fvtConstructor, fvtInt64};
    // For each expected type, the given types that may stand for it (classes and enumerations of
    // one name here; the name rules are below).
    const std::map<TfsVarType, std::set<TfsVarType>> table = {
        {fvtInt, {fvtInt, fvtFloat, fvtVariant, fvtEnum, fvtInt64}},
        {fvtBool, {fvtBool, fvtVariant}},
        {fvtFloat, {fvtInt, fvtFloat, fvtVariant}},
        {fvtChar, {fvtChar, fvtString, fvtVariant}},
        {fvtString, {fvtChar, fvtString, fvtVariant}},
        {fvtClass, {fvtVariant, fvtClass}},
        {fvtArray, {fvtArray, fvtVariant}},
        {fvtVariant, {all, all + 11}},
        {fvtEnum, {fvtInt, fvtVariant, fvtInt64, fvtEnum}},
        {fvtConstructor, {}},
        {fvtInt64, {}},
    };
    for (TfsVarType first : all)
        for (TfsVarType second : all) {
            // Both records get the same name, so a class meets its own class and an enumeration
            // its own enumeration, and the result depends on the kinds alone.
            const QString name = first == fvtClass ? "TBase" : "TAlign";
            // The call to at() throws for a kind without a row, so a forgotten row fails the test
            // instead of passing for one that accepts nothing.
            const bool expected = table.at(first).count(second) > 0;
            EXPECT_EQ(TypesCompatible(Rec(first, name), Rec(second, name), &script), expected)
                << first << " <- " << second;
        }
}

TEST_F(VarTypesTest, ClassAndEnumerationNames)
{
    // The given class must be the expected one or descend from it, and an unknown class on either
    // side is refused. Enumerations have no descent and match by name, ignoring case. The two long
    // names have 33 characters and differ in the 33rd, just beyond the part that is compared.
    struct Case { TfsVarType typ; const char* first; const char* second; bool ok; };
    for (Case c : {Case{fvtClass, "TBase", "TDerived", true}, Case{fvtClass, "TDerived", "TBase", false},
                   Case{fvtClass, "tbase", "TBASE", true}, Case{fvtClass, "TBase", "TUnknown", false},
                   Case{fvtClass, "TUnknown", "TBase", false}, Case{fvtEnum, "TAlign", "TStyle", false},
                   Case{fvtEnum, "TAlign", "talign", true},
                   // Names are compared on their first 32 characters.
                   Case{fvtEnum, "TAVeryLongEnumerationTypeName012X", "TAVeryLongEnumerationTypeName012Y", true}}) {
        EXPECT_EQ(TypesCompatible(Rec(c.typ, c.first), Rec(c.typ, c.second), &script), c.ok)
            << c.first << " <- " << c.second;
    }
}

// AssignCompatible takes the target first and the source second, and it is stricter than
// TypesCompatible: a float may stand for an integer in general but may not be stored in one. The
// other direction is allowed, and classes keep the rule that a descendant fits its ancestor.
TEST_F(VarTypesTest, AFloatMayNotBeAssignedToAnInteger)
{
    TfsVariable i("I", fvtInt, "Integer"), f("F", fvtFloat, "Extended"), v("V", fvtVariant, "Variant");
    EXPECT_TRUE(TypesCompatible(TfsTypeRec::Of(&i), TfsTypeRec::Of(&f), &script));
    EXPECT_FALSE(AssignCompatible(&i, &f, &script));
    EXPECT_TRUE(AssignCompatible(&f, &i, &script));
    EXPECT_TRUE(AssignCompatible(&i, &v, &script));
    TfsVariable base("B", fvtClass, "TBase"), derived("D", fvtClass, "TDerived");
    EXPECT_TRUE(AssignCompatible(&base, &derived, &script));
    EXPECT_FALSE(AssignCompatible(&derived, &base, &script));
}

TEST(Literals, TextToValue)
{
    // A whole number takes the narrowest of the two integer types that holds it: 2147483647 is
    // still varInteger, one more is varInt64. Both hex prefixes are read, so $FF is 15 * 16 + 15 =
    // 255. The outer quotes are stripped and a doubled quote inside stays doubled. The lowest
    // 32-bit value is written as a subtraction because 2147483648 does not fit an int literal.
    struct Case { const char* text; Variant value; TVarType type; };
    for (const Case& c : {Case{"2147483647", 2147483647, varInteger},
                          Case{"2147483648", qint64(2147483648LL), varInt64},
                          Case{"-2147483648", qint32(-2147483647 - 1), varInteger},
                          Case{"-2147483649", qint64(-2147483649LL), varInt64},
                          Case{"$FF", 255, varInteger}, Case{"0x10", 16, varInteger},
                          Case{"1.5", 1.5, varDouble}, Case{"2.5E3", 2500.0, varDouble},
                          Case{"'it''s'", "it''s", varString}, Case{"''", "", varString},
                          Case{"'", "", varString}}) {
        SCOPED_TRACE(c.text);
        const Variant v = ParserStringToVariant(c.text);
        // The type is checked apart from the value, so an equal number of the wrong width still
        // fails.
        EXPECT_EQ(v.VType(), c.type);
        EXPECT_EQ(v, c.value);
    }
    // Empty text means no value and gives Null, unlike the quoted empty string above; text that is
    // neither quoted nor a number raises.
    EXPECT_TRUE(VarIsNull(ParserStringToVariant("")));
    EXPECT_THROW(ParserStringToVariant("abc"), EConvertError);

    // The fraction is read with "." whatever the locale writes.
    const TFormatSettings saved = FormatSettings;
    // With a comma as the separator, a reader that followed the locale would not accept "1.25" as
    // it stands.
    FormatSettings.DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(ParserStringToVariant("1.25"), Variant(1.25));
    // FormatSettings is shared by the whole process, so the old separator has to come back before
    // other tests run.
    FormatSettings = saved;
}

struct ParamSpec
{
    const char* name;
    const char* typeName;
    bool optional;
    bool varParam;
    // Null means that no default is expected, so it goes with optional being false.
    Variant defaultValue;
};

struct DeclCase
{
    const char* text;
    const char* name;
    const char* typeName;
    // The kind of the result. A procedure has an empty type name, which is looked up like an
    // unknown one and so gives fvtClass.
    TfsVarType typ;
    bool macro;
    std::vector<ParamSpec> params;
};

TEST_F(VarTypesTest, DeclarationTexts)
{
    // A var prefix and a type hold for the whole comma group: Year, Month and Day all become var
    // parameters of type Word, while Date before them stays a value parameter. A const prefix
    // leaves varParam false. Type names keep the spelling of the text, as array shows, and the
    // leading keyword is read in either case.
    const std::vector<DeclCase> cases = {
        {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", "DecodeDate", "", fvtClass, false,
         {{"Date", "TDateTime", false, false, Null}, {"Year", "Word", false, true, Null},
          {"Month", "Word", false, true, Null}, {"Day", "Word", false, true, Null}}},
        {"procedure Inc(var i: Integer; incr: Integer = 1)", "Inc", "", fvtClass, false,
         {{"i", "Integer", false, true, Null}, {"incr", "Integer", true, false, 1}}},
        {"macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", "IIF", "Variant", fvtVariant,
         true,
         {{"Expr", "Boolean", false, false, Null}, {"TrueValue", "Variant", false, false, Null},
          {"FalseValue", "Variant", false, false, Null}}},
        {"macrofunction SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", "SUM", "Variant",
         fvtVariant, true,
         {{"Expr", "Variant", false, false, Null}, {"Band", "Variant", true, false, 0},
          {"Flags", "Integer", true, false, 0}}},
        {"function Pi: Extended", "Pi", "Extended", fvtFloat, false, {}},
        {"function Format(Fmt: String; Args: array): String", "Format", "String", fvtString, false,
         {{"Fmt", "String", false, false, Null}, {"Args", "array", false, false, Null}}},
        // Only the last name of a group takes the default.
        {"function Pad(const A, B: String = 'x'; C: Integer = -5): String;", "Pad", "String", fvtString, false,
         {{"A", "String", false, false, Null}, {"B", "String", true, false, "x"},
          {"C", "Integer", true, false, -5}}},
        // An identifier default takes the record's value; one that finds nothing leaves it required.
        {"function Cut(S: String; N: Integer = MaxLen; M: Integer = Nowhere): String", "Cut", "String", fvtString,
         false,
         {{"S", "String", false, false, Null}, {"N", "Integer", true, false, 40},
          {"M", "Integer", false, false, Null}}},
        // TDateTime is a float type of the standard module.
        {"FUNCTION Now: TDateTime", "Now", "TDateTime", fvtFloat, false, {}},
        {"procedure Beep", "Beep", "", fvtClass, false, {}},
        // Cut short: what was read stands, nothing raises.
        {"procedure Odd(X: ", "Odd", "", fvtClass, false, {{"X", "", false, false, Null}}},
        {"procedure Odd2(", "Odd2", "", fvtClass, false, {}},
    };
    for (const DeclCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The caller owns the returned record, so a smart pointer frees it at the end of each
        // round.
        std::unique_ptr<TfsCustomVariable> r(ParseMethodSyntax(c.text, &script));
        EXPECT_EQ(r->Name, QString(c.name));
        EXPECT_EQ(r->UpperName, QString(c.name).toUpper());
        EXPECT_EQ(r->TypeName, QString(c.typeName));
        EXPECT_EQ(r->VarTyp, c.typ);
        EXPECT_EQ(r->IsMacroFunction, c.macro);
        // This has to stop the test on a mismatch, because the loop below uses the record's count
        // to index the expected parameters.
        ASSERT_EQ(r->Count(), int(c.params.size()));
        for (int i = 0; i < r->Count(); ++i) {
            const ParamSpec& p = c.params[i];
            TfsParamItem* item = r->GetParam(i);
            EXPECT_EQ(item->Name, QString(p.name));
            EXPECT_EQ(item->TypeName, QString(p.typeName));
            // The expected kind comes from the same lookup the script uses, so this line checks
            // that name and kind agree, not that the lookup is right.
            EXPECT_EQ(item->VarTyp, StrToVarType(p.typeName, &script));
            EXPECT_EQ(item->Optional, p.optional) << p.name;
            EXPECT_EQ(item->VarParam, p.varParam) << p.name;
            EXPECT_EQ(item->DefaultValue.VType(), p.defaultValue.VType()) << p.name;
            // For a missing default the type check above is enough; the values are compared where
            // there is one.
            if (!VarIsNull(p.defaultValue))
                EXPECT_EQ(item->DefaultValue, p.defaultValue) << p.name;
        }
    }
    // The loop would accept any kind that StrToVarType gives for array, so the kind itself is
    // checked here.
    std::unique_ptr<TfsCustomVariable> format(ParseMethodSyntax("function Format(Fmt: String; Args: array): String", &script));
    EXPECT_EQ(format->GetParam(1)->VarTyp, fvtArray);
}

TEST_F(VarTypesTest, ExtendedIdentifierCharacters)
{
    const QString decl = QString::fromUtf8("function Сумма(Знач: Integer): Integer");
    std::unique_ptr<TfsCustomVariable> plain(ParseMethodSyntax(decl, &script));
    // With the plain character set the Cyrillic letters cannot start a name. The parser still
    // returns a record, but its name is empty.
    EXPECT_TRUE(plain->Name.isEmpty());
    // The same text now parses, so the flag takes effect on the next call without preparing the
    // script again.
    script.ExtendedIdentChars = true;
    std::unique_ptr<TfsCustomVariable> r(ParseMethodSyntax(decl, &script));
    EXPECT_EQ(r->Name, QString::fromUtf8("Сумма"));
    ASSERT_EQ(r->Count(), 1);
    EXPECT_EQ(r->GetParam(0)->Name, QString::fromUtf8("Знач"));
}

TEST(OpenArrays, ValuesToArgumentsAndBack)
{
    const QString long300(300, QLatin1Char('a'));
    // Currency holds ten-thousandths, so 25000 stands for 2.5. The unsigned value 4000000000
    // exceeds 2147483647, the 32-bit limit, and so has to come out as an Int64 argument.
    Variant args = VarArrayOf({Variant(12), Variant::FromSmallint(-3), Variant::FromLongWord(4000000000u),
                               Variant(qint64(1) << 40), Variant(1.5), Variant(Currency::FromScaled(25000)),
                               Variant::FromDate(2.25), Variant(long300), Variant(true), Null, Unassigned});
    TVarRecArray recs;
    VariantToVarRec(args, recs);
    // Stops here on a wrong size, since the lines below index up to 10.
    ASSERT_EQ(recs.size(), 11u);
    EXPECT_EQ(recs[0].kind, FormatArg::Integer);
    EXPECT_EQ(recs[0].i, 12);
    EXPECT_EQ(recs[1].i, -3);
    EXPECT_EQ(recs[2].kind, FormatArg::Int64);
    EXPECT_EQ(recs[2].i, 4000000000LL);
    EXPECT_EQ(recs[3].i, qint64(1) << 40);
    EXPECT_EQ(recs[4].kind, FormatArg::Extended);
    EXPECT_EQ(recs[5].d, 2.5);
    EXPECT_EQ(recs[6].d, 2.25);
    // Texts pass whole, so Format sees every character.
    EXPECT_EQ(recs[7].s, long300);
    EXPECT_EQ(Format("%s|%d", {recs[7], recs[0]}), long300 + "|12");
    EXPECT_EQ(recs[8].kind, FormatArg::Boolean);
    // Null and Unassigned have no argument kind of their own here and become the integer 0.
    EXPECT_EQ(recs[9].kind, FormatArg::Integer);
    EXPECT_EQ(recs[9].i, 0);
    EXPECT_EQ(recs[10].i, 0);
    ClearVarRec(recs);
    EXPECT_TRUE(recs.empty());

    // The way back does not restore every type: a single character becomes a string and a currency
    // a double. Null is not symmetric either, as it goes out as the integer 0 but comes back from
    // a null pointer argument.
    struct Back { FormatArg arg; Variant value; TVarType type; };
    for (const Back& b : {Back{FormatArg(7), 7, varInteger}, Back{FormatArg(true), true, varBoolean},
                          Back{FormatArg(QChar('x')), "x", varString}, Back{FormatArg(2.5), 2.5, varDouble},
                          Back{FormatArg::FromCurrency(1.25), 1.25, varDouble},
                          Back{FormatArg("text"), "text", varString},
                          Back{FormatArg(static_cast<long long>(1) << 40), qint64(1) << 40, varInt64}}) {
        const Variant v = VarRecToVariant(b.arg);
        EXPECT_EQ(v.VType(), b.type);
        EXPECT_EQ(v, b.value);
    }
    EXPECT_TRUE(VarIsNull(VarRecToVariant(FormatArg(nullptr))));
}

TEST(Languages, RegistryKeepsOrderReplacesByNameAndHidesAtNames)
{
    fsRegisterLanguage("LangOne", "<one/>");
    // A name that starts with "@" can still be fetched, as checked below, but is left out of the
    // list.
    fsRegisterLanguage("@Internal", "<hidden/>");
    fsRegisterLanguage("LangTwo", "<two/>");
    // The lookup ignores case, so this replaces the text of LangOne. The list keeps the first
    // spelling and its place ahead of LangTwo.
    fsRegisterLanguage("LANGONE", "<one again/>");
    EXPECT_EQ(fsGetLanguage("langone"), QString("<one again/>"));
    EXPECT_EQ(fsGetLanguage("@internal"), QString("<hidden/>"));
    TStringList list;
    // An entry put in beforehand shows that the list is emptied before it is filled.
    list.Add("stale");
    fsGetLanguageList(&list);
    const QStringList names = list.Text().split("\r\n", Qt::SkipEmptyParts);
    EXPECT_FALSE(names.contains("@Internal"));
    EXPECT_FALSE(names.contains("stale"));
    EXPECT_LT(names.indexOf("LangOne"), names.indexOf("LangTwo"));
    // indexOf gives -1 for a missing name, which would also satisfy the order check above, so the
    // presence of LangOne is checked separately.
    EXPECT_GE(names.indexOf("LangOne"), 0);

    const QString saved = SLangNotFound;
    // The message template is a global that is read when the error is raised, so a translation set
    // at run time shows in the exception.
    SLangNotFound = "Sprache '%s' fehlt";
    // Caught by hand instead of with EXPECT_THROW because the message text has to be compared.
    try {
        fsGetLanguage("Klingon");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString("Sprache 'Klingon' fehlt"));
    }
    // Put the template back, or later tests would see the translated text.
    SLangNotFound = saved;
}

// The text gives the line first and the point takes the column as x, so "12:7" becomes (7, 12).
// Empty text means no position and gives (0, 0), but a part that is no number or a missing colon
// raises.
TEST(Positions, LineColonColumnToPoint)
{
    EXPECT_EQ(fsPosToPoint("12:7"), QPoint(7, 12));
    EXPECT_EQ(fsPosToPoint(""), QPoint(0, 0));
    EXPECT_THROW(fsPosToPoint("x:1"), EConvertError);
    EXPECT_THROW(fsPosToPoint("12"), EConvertError);
}

} // namespace
