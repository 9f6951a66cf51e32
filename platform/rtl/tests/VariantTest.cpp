/*
 * Checks Variant arithmetic, comparison, conversion and arrays in two ways: by replaying a
 * tab-separated table of recorded answers, and by direct tests of single rules. For a table row,
 * Evaluate builds the operands from their texts, applies the named operation and renders the
 * result or the exception as text, so the comparison is between two strings. Those texts depend on
 * the process-wide FormatSettings, which OracleSettings replaces for the length of the table test.
 * A sample, type, operation or array case that no branch knows is reported as a test failure, not
 * skipped.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include "platform/testmain/ExceptionMessage.h"

namespace {

// The settings the oracle table was printed with.
class OracleSettings
{
public:
    // The copy is taken in the initialiser, before the body overwrites the global settings; the
    // destructor can then restore them even when an ASSERT leaves the test early.
    OracleSettings() : saved_(FormatSettings)
    {
        // Starts from a complete set, so that fields not assigned below do not depend on the
        // machine's locale.
        FormatSettings = TFormatSettings::English();
        FormatSettings.DecimalSeparator = QLatin1Char('.');
        FormatSettings.ThousandSeparator = QLatin1Char(',');
        FormatSettings.DateSeparator = QLatin1Char('-');
        FormatSettings.TimeSeparator = QLatin1Char(':');
        FormatSettings.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        FormatSettings.LongTimeFormat = QStringLiteral("hh:nn:ss");
        FormatSettings.ShortTimeFormat = QStringLiteral("hh:nn");
    }
    ~OracleSettings() { FormatSettings = saved_; }

private:
    TFormatSettings saved_;
};

// "Type:literal" as the oracle writes its sample values.
Variant Sample(const QString& text)
{
    // Splits at the first colon, so further colons stay in the literal. A text without one, such
    // as Null, is all kind and has an empty literal.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString kind = colon < 0 ? text : text.left(colon);
    const QString lit = colon < 0 ? QString() : text.mid(colon + 1);
    if (kind == QLatin1String("Empty"))
        return Unassigned;
    if (kind == QLatin1String("Null"))
        return Null;
    if (kind == QLatin1String("Boolean"))
        return Variant(lit == QLatin1String("True"));
    if (kind == QLatin1String("ShortInt"))
        return Variant::FromShortInt(qint8(lit.toInt()));
    if (kind == QLatin1String("Smallint"))
        return Variant::FromSmallint(qint16(lit.toInt()));
    if (kind == QLatin1String("Integer"))
        return Variant(lit.toInt());
    if (kind == QLatin1String("Int64"))
        return Variant(lit.toLongLong());
    if (kind == QLatin1String("Byte"))
        return Variant::FromByte(quint8(lit.toInt()));
    if (kind == QLatin1String("Word"))
        return Variant::FromWord(quint16(lit.toInt()));
    // Read as 64 bits first: 4294967295 does not fit in an int, and toInt would return 0 for it.
    if (kind == QLatin1String("LongWord"))
        return Variant::FromLongWord(quint32(lit.toLongLong()));
    if (kind == QLatin1String("Single"))
        return Variant(lit.toFloat());
    if (kind == QLatin1String("Double"))
        return Variant(lit.toDouble());
    if (kind == QLatin1String("Currency"))
        return Variant(Currency::FromDouble(lit.toDouble()));
    if (kind == QLatin1String("Date"))
        return VarFromDateTime(lit.toDouble());
    // Drops the first and last character, the quotes: a five-character literal 'abc' gives mid(1,
    // 3), which is abc, and two bare quotes give the empty text.
    if (kind == QLatin1String("String"))
        return Variant(lit.mid(1, lit.size() - 2));
    if (kind == QLatin1String("Error"))
        return VarAsError(lit.toInt());
    // ADD_FAILURE does not leave the function, so a value still has to be returned and the
    // remaining rows still run.
    ADD_FAILURE() << "unknown sample " << text.toStdString();
    return Unassigned;
}

// Inverts VarTypeName by trying each listed code until its name matches, so the table has to spell
// type names exactly as the library does.
TVarType TypeCode(const QString& name)
{
    // A type has to be listed here before a row can convert to it; varObject, for one, is not.
    for (TVarType t : {varEmpty, varNull, varSmallint, varInteger, varSingle, varDouble, varCurrency,
                       varDate, varBoolean, varShortInt, varByte, varWord, varLongWord, varInt64,
                       varString, varError})
        if (VarTypeName(t) == name)
            return t;
    ADD_FAILURE() << "unknown type " << name.toStdString();
    return varEmpty;
}

// The type code goes in front because the text alone is ambiguous: the integer 5 and the text "5"
// print alike. VarToStr may throw here, and Evaluate then reports that exception as the row's
// answer.
QString Show(const Variant& v)
{
    return QString::number(VarType(v)) + QLatin1Char(' ') + VarToStr(v);
}

// The array cases of the oracle, written the same way.
Variant ArrayCase(const QString& name)
{
    // Bounds come in pairs of lower and upper, so this is one dimension with indexes 1 to 3. It is
    // built anew on each call, so no case sees another's changes.
    Variant a = VarArrayCreate({1, 3}, varInteger);
    if (name == QLatin1String("int-elem")) return a.GetElement({2});
    if (name == QLatin1String("vartype")) return Variant(int(VarType(a)));
    if (name == QLatin1String("put-text-int")) { a.PutElement({2}, "2.5"); return a.GetElement({2}); }
    // Index 4 is one past the upper bound. If the put throws, the exception becomes the answer and
    // the read is not reached.
    if (name == QLatin1String("put-outside")) { a.PutElement({4}, 1); return a.GetElement({3}); }
    if (name == QLatin1String("get-outside")) return a.GetElement({0});
    // 7.5 lies halfway between two integers, so the stored element shows how a put rounds.
    if (name == QLatin1String("put-round")) { a.PutElement({2}, 7.5); return a.GetElement({2}); }
    if (name == QLatin1String("copy-on-write")) {
        // Packs both elements into one number. If the original still holds 0 the answer is 0 * 10
        // + 9 = 9; were the storage shared, it would be 9 * 10 + 9 = 99.
        Variant b = a;
        b.PutElement({2}, 9);
        return a.GetElement({2}) * Variant(10) + b.GetElement({2});
    }
    if (name == QLatin1String("add")) return a + Variant(1);
    if (name == QLatin1String("eq")) return Variant(a == a);
    if (name == QLatin1String("str")) return Variant(VarToStr(a));
    // This case and the next three read an element that was never assigned, to show what each
    // element type starts with.
    if (name == QLatin1String("text-elem")) return VarArrayCreate({0, 1}, varOleStr).GetElement({0});
    if (name == QLatin1String("variant-elem")) return VarArrayCreate({0, 1}, varVariant).GetElement({0});
    if (name == QLatin1String("bool-elem")) return VarArrayCreate({0, 1}, varBoolean).GetElement({0});
    if (name == QLatin1String("date-elem")) return VarArrayCreate({0, 1}, varDate).GetElement({0});
    // From here the name means a two-dimensional array, 0 to 1 by 5 to 7, so cases about the
    // integer array have to stand above. The second dimension's bounds are 5 and 7.
    a = VarArrayCreate({0, 1, 5, 7}, varVariant);
    if (name == QLatin1String("dims")) return Variant(VarArrayDimCount(a));
    if (name == QLatin1String("low2")) return Variant(VarArrayLowBound(a, 2));
    if (name == QLatin1String("high2")) return Variant(VarArrayHighBound(a, 2));
    if (name == QLatin1String("put-2d")) { a.PutElement({1, 6}, "x"); return a.GetElement({1, 6}); }
    // Asks for a third dimension of an array that has two.
    if (name == QLatin1String("bound3")) return Variant(VarArrayHighBound(a, 3));
    // VarArrayOf counts from 0, so three values give an upper bound of 2, and index 1 is "a".
    a = VarArrayOf({1, "a", Null});
    if (name == QLatin1String("of-high")) return Variant(VarArrayHighBound(a, 1));
    if (name == QLatin1String("of-vartype")) return Variant(int(VarType(a)));
    if (name == QLatin1String("of-elem")) return a.GetElement({1});
    // Redim takes the new upper bound, not a count: 4 makes the indexes 0 to 4. This case reads an
    // element from before the change, the next one an element it added.
    if (name == QLatin1String("redim-kept")) { VarArrayRedim(a, 4); return a.GetElement({1}); }
    if (name == QLatin1String("redim-new")) { VarArrayRedim(a, 4); return a.GetElement({4}); }
    if (name == QLatin1String("create-empty"))
        return Variant(VarArrayHighBound(VarArrayCreate({1, 0}, varInteger), 1));
    ADD_FAILURE() << "unknown array case " << name.toStdString();
    return Unassigned;
}

// Our answer for one row, in the oracle's notation.
QString Evaluate(const QString& op, const QString& left, const QString& right)
{
    // The try also covers Sample and Show, so an exception while converting or printing counts as
    // the row's answer, just like one from the operation.
    try {
        // Comes before Sample because the left column holds a case name here, which Sample would
        // report as unknown.
        if (op == QLatin1String("arr"))
            return Show(ArrayCase(left));
        const Variant a = Sample(left);
        // The right column is a type name here, not a sample, so this has to return before the
        // right operand is parsed.
        if (op == QLatin1String("as"))
            return Show(VarAsType(a, TypeCode(right)));
        // Gives the bare text without a type code, unlike the other operations.
        if (op == QLatin1String("str"))
            return VarToStr(a);
        if (op == QLatin1String("neg"))
            return Show(-a);
        if (op == QLatin1String("not"))
            return Show(VarNot(a));
        // The unary operations have returned by now, so their right column is never read as a
        // sample.
        const Variant b = Sample(right);
        if (op == QLatin1String("add")) return Show(a + b);
        if (op == QLatin1String("sub")) return Show(a - b);
        if (op == QLatin1String("mul")) return Show(a * b);
        // "dvd" is the / operator and "div" the integer division; they differ in result type and
        // in the exception for a zero divisor.
        if (op == QLatin1String("dvd")) return Show(a / b);
        if (op == QLatin1String("div")) return Show(VarIntDiv(a, b));
        if (op == QLatin1String("mod")) return Show(VarMod(a, b));
        if (op == QLatin1String("shl")) return Show(VarShl(a, b));
        if (op == QLatin1String("shr")) return Show(VarShr(a, b));
        if (op == QLatin1String("and")) return Show(VarAnd(a, b));
        if (op == QLatin1String("or")) return Show(VarOr(a, b));
        if (op == QLatin1String("xor")) return Show(VarXor(a, b));
        // The C++ bool is wrapped in a Variant so that comparisons print with a type code too.
        if (op == QLatin1String("eq")) return Show(Variant(a == b));
        if (op == QLatin1String("ne")) return Show(Variant(a != b));
        if (op == QLatin1String("lt")) return Show(Variant(a < b));
        if (op == QLatin1String("gt")) return Show(Variant(a > b));
        if (op == QLatin1String("le")) return Show(Variant(a <= b));
        if (op == QLatin1String("ge")) return Show(Variant(a >= b));
        ADD_FAILURE() << "unknown op " << op.toStdString();
        return QString();
    } catch (const EVariantError&) {
        // The first matching handler wins, so an exception derived from EVariantError is written
        // under this one name, while others give their own class name.
        return QStringLiteral("!EVariantError");
    } catch (const Exception& e) {
        return QLatin1Char('!') + e.ClassName();
    }
}

}  // namespace

// Every row of the table printed by tools/rtl-oracle/variant_oracle.pas agrees; the rows where we
// deliberately differ carry our answer and the reason (tools/rtl-oracle/variant_deviations.txt).
TEST(Variant, AgreesWithOracleTable)
{
    // Has to outlive the loop, since both parsing text samples and printing results use the
    // settings.
    OracleSettings settings;
    QFile file(QStringLiteral(KILNAR_TEST_DIR "/fixtures/variant_table.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    // KILNAR_VARIANT_DUMP names a file that receives our answer for every row, for
    // tools/rtl-oracle/variant_oracle.sh to mark the rows where we differ.
    QFile dump(qEnvironmentVariable("KILNAR_VARIANT_DUMP"));
    // Without the environment variable the file name is empty, and the dump stays closed.
    if (!dump.fileName().isEmpty()) {
        ASSERT_TRUE(dump.open(QIODevice::WriteOnly | QIODevice::Text));
    }
    int rows = 0, marked = 0, failures = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The columns are operation, left, right and the oracle's answer, with a fifth only on
        // marked rows. Unary operations still need their right column, even if it is empty.
        const QStringList f = line.split(QLatin1Char('\t'));
        // Fatal on purpose: the code below reads f[3], which a shorter row does not have.
        ASSERT_GE(f.size(), 4) << line.toStdString();
        ++rows;
        const QString ours = Evaluate(f[0], f[1], f[2]);
        // Written before the comparison, so matching rows are dumped too and line n of the dump
        // belongs to the nth data row, comments and blank lines not counted.
        if (dump.isOpen())
            dump.write((ours + QLatin1Char('\n')).toUtf8());
        // A marked row holds our answer after "ours: " and the reason we differ.
        QString expected = f[3];
        // The prefix "ours: " is six characters long. Everything after it in this column is
        // compared, so the reason has to stand in a later column.
        if (f.size() > 4) {
            ++marked;
            expected = f[4].mid(6);
        }
        // The increment runs only on a mismatch. Every mismatch is counted, but only the first 40
        // are printed.
        if (ours != expected && ++failures <= 40)
            ADD_FAILURE() << line.toStdString() << "   ours: " << ours.toStdString();
    }
    EXPECT_EQ(failures, 0);
    // A table without data rows would otherwise pass.
    EXPECT_GT(rows, 0);
    RecordProperty("marked_rows", marked);
}

TEST(Variant, UnassignedAndNullStayApart)
{
    const Variant empty;
    EXPECT_TRUE(VarIsEmpty(empty));
    EXPECT_FALSE(VarIsNull(empty));
    EXPECT_TRUE(VarIsNull(Null));
    EXPECT_FALSE(Null == Unassigned);
    // Null equals itself here, unlike in SQL, yet equals neither Unassigned nor 0.
    EXPECT_TRUE(Null == Null);
    EXPECT_FALSE(Null == Variant(0));
    EXPECT_EQ(VarToStr(Null), QString());
    EXPECT_EQ(VarToStr(Unassigned), QString());
    // VarToStr gives the same empty text for both values; the default of VarToStrDef tells them
    // apart, because it replaces Null only.
    EXPECT_EQ(VarToStrDef(Null, "-"), "-");
    EXPECT_EQ(VarToStrDef(Unassigned, "-"), "");
    // Null propagates through arithmetic; Unassigned counts as 0 or as the empty text.
    EXPECT_TRUE(VarIsNull(Null + Variant(1)));
    EXPECT_TRUE(VarIsNull(-Null));
    // Unassigned acts as an integer 0 here, so the sum keeps the integer type instead of becoming
    // Double.
    EXPECT_EQ(VarType(Unassigned + Variant(1)), varInteger);
    EXPECT_EQ((Unassigned + Variant(1)).AsInteger(), 1);
    EXPECT_EQ((Unassigned + Variant("a")).AsString(), "a");
    EXPECT_EQ((Variant(2.5) * Unassigned).AsDouble(), 0.0);
    // As a divisor Unassigned is zero too: / raises the floating-point exception and VarIntDiv the
    // integer one.
    EXPECT_THROW(Variant(1) / Unassigned, EZeroDivide);
    EXPECT_THROW(VarIntDiv(Variant(1), Unassigned), EDivByZero);
}

// MessageOf returns a fixed placeholder when nothing is thrown, so a conversion that wrongly
// succeeds fails the text comparison as well.
TEST(Variant, ConversionErrorsNameBothTypes)
{
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { VarAsType(Variant("abc"), varDouble); }),
              "Could not convert variant of type (String) into type (Double)");
    // Text with a fraction is refused as an integer, not rounded as the number 2.5 would be.
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { Variant("2.5").AsInteger(); }),
              "Could not convert variant of type (String) into type (Integer)");
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { Null.AsString(); }),
              "Could not convert variant of type (Null) into type (String)");
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { Variant("maybe").AsBoolean(); }),
              "Could not convert variant of type (String) into type (Boolean)");
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { VarArrayOf({1}).AsString(); }),
              "Could not convert variant of type (Array Variant) into type (String)");
    // Adding text and a number converts the text to Double, so the message names Double although
    // the other operand is an integer.
    EXPECT_EQ(MessageOf<EVariantError>([] { Variant("abc") + Variant(1); }),
              "Could not convert variant of type (String) into type (Double)");
    EXPECT_EQ(MessageOf<EVariantError>([] { VarArrayOf({1}) + Variant(1); }), "Invalid variant operation");
    // The report engine recognises this text to ignore divisions by zero.
    EXPECT_EQ(MessageOf<EZeroDivide>([] { Variant(1) / Variant(0); }), "Floating point division by zero");
    // Zero divided by zero has its own exception, distinct from a nonzero value divided by zero.
    EXPECT_EQ(MessageOf<EInvalidOp>([] { Variant(0.0) / Variant(0); }), "Invalid floating point operation");
    EXPECT_EQ(MessageOf<EDivByZero>([] { VarMod(Variant(1), Variant(0)); }), "Division by zero");
}

TEST(Variant, TextsFollowTheProcessDecimalSeparator)
{
    // Restored by hand on the last line, so the checks between have to be EXPECT: an ASSERT would
    // return early and leave the comma set for later tests.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(VarToStr(Variant(2.5)), "2,5");
    // Currency counts ten-thousandths, so a scaled -1 is the smallest negative amount.
    EXPECT_EQ(VarToStr(Variant(Currency::FromScaled(-1))), "-0,0001");
    EXPECT_EQ((Variant("2,5") + Variant(1)).AsDouble(), 3.5);
    // The point is no longer accepted once the comma is the separator.
    EXPECT_THROW(Variant("2.5").AsDouble(), EVariantTypeCastError);
    FormatSettings = saved;
}

TEST(Variant, IntegerResultsGrowInsteadOfWrapping)
{
    // 2147483648 is one more than 32 bits hold, so the result type widens to Int64.
    const Variant big = Variant(2147483647) + Variant(1);
    EXPECT_EQ(VarType(big), varInt64);
    EXPECT_EQ(big.AsInt64(), 2147483648LL);
    // There is no wider integer type after Int64, so the sum becomes a Double. It is 2 to the
    // power 63, which a double holds exactly, so comparing for equality is sound.
    const Variant huge = Variant(qint64(9223372036854775807LL)) + Variant(1);
    EXPECT_EQ(VarType(huge), varDouble);
    EXPECT_EQ(huge.AsDouble(), 9223372036854775808.0);
    // The smallest int is written as a subtraction because 2147483648 itself is not an int
    // literal. Its negation does not fit 32 bits either.
    EXPECT_EQ(VarType(-Variant(-2147483647 - 1)), varInt64);
    // Currency does not widen: one step past its largest value throws.
    EXPECT_THROW(Variant(Currency::FromScaled(9223372036854775807LL)) + Variant(Currency::FromScaled(1)),
                 EVariantOverflowError);
    // Floats convert to integers by rounding halves to even.
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant(-2.5).AsInt64(), -2);
}

TEST(Variant, CurrencyKeepsFourDecimalsExactly)
{
    // 1.0000 divided by 3 is 0.3333, a scaled 3333; an integer divisor leaves the result a
    // Currency.
    const Variant third = Variant(Currency::FromScaled(10000)) / Variant(3);
    EXPECT_EQ(VarType(third), varCurrency);
    EXPECT_EQ(third.AsCurrency().Scaled(), 3333);
    // 1.5 times 1.5 is 2.25, so the scaled product 15000 * 15000 has to be divided by 10000 once
    // to give 22500.
    const Variant product = Variant(Currency::FromScaled(15000)) * Variant(Currency::FromScaled(15000));
    EXPECT_EQ(product.AsCurrency().Scaled(), 22500);
    // The fourth decimal is 0 and is not printed. The value has more digits than a double reliably
    // keeps, so the text cannot come from one.
    EXPECT_EQ(Currency::FromScaled(922337203685477580LL).ToString('.'), "92233720368547.758");
    EXPECT_EQ(Currency::FromDouble(0.1).Scaled(), 1000);
    EXPECT_THROW(Currency::FromDouble(1e300), EVariantOverflowError);
}

TEST(Variant, ObjectReferencesTravelAsIntegerHandles)
{
    // An object reference has a type code of its own but converts and prints like its integer
    // handle.
    const Variant obj = Variant::FromObject(42);
    EXPECT_EQ(VarType(obj), varObject);
    EXPECT_TRUE(VarIsObject(obj));
    EXPECT_EQ(obj.AsObject(), 42);
    EXPECT_EQ(obj.AsInteger(), 42);
    EXPECT_EQ(VarToStr(obj), "42");
    EXPECT_TRUE(Variant::FromObject(0) == Variant(0));  // nil is the integer 0
    // It works the other way too: a plain integer can be read as a handle. Null cannot, and throws
    // instead of giving 0.
    EXPECT_EQ(Variant(7).AsObject(), 7);
    EXPECT_THROW(Null.AsObject(), EVariantTypeCastError);
    EXPECT_EQ(VarAsType(Variant(5), varObject).AsObject(), 5);
    EXPECT_EQ(VarTypeName(varObject), "Object");
}

TEST(Variant, ErrorValuesCarryTheirCode)
{
    const Variant e = VarAsError(0x80020004);
    EXPECT_EQ(VarType(e), varError);
    // The code has its top bit set, so it is compared as quint32 to keep a signed reading from
    // mattering.
    EXPECT_EQ(quint32(e.AsError()), 0x80020004u);
    EXPECT_THROW(e.AsDouble(), EVariantTypeCastError);
    // Even VarToStr refuses an error value, while a conversion to varNull is accepted.
    EXPECT_THROW(VarToStr(e), EVariantTypeCastError);
    EXPECT_TRUE(VarIsNull(VarAsType(e, varNull)));
}

TEST(Variant, BooleansConvertByTheLibrarysRules)
{
    EXPECT_EQ(VarToStr(Variant(true)), "True");
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_TRUE(Variant("TRUE").AsBoolean());
    EXPECT_FALSE(Variant("false").AsBoolean());
    EXPECT_FALSE(Variant("0").AsBoolean());
    // Numeric text is true when it is not zero; 0.5 is not rounded to an integer first.
    EXPECT_TRUE(Variant("0.5").AsBoolean());
    EXPECT_FALSE(Variant(5) == Variant(true));  // only True equals True (True is -1)
    EXPECT_TRUE(Variant(-1) == Variant(true));
    // Null is unknown in and/or: it decides nothing unless the other side does.
    EXPECT_EQ(VarType(VarAnd(Null, Variant(false))), varBoolean);
    EXPECT_FALSE(VarAnd(Null, Variant(false)).AsBoolean());
    EXPECT_TRUE(VarOr(Variant(true), Null).AsBoolean());
    EXPECT_TRUE(VarIsNull(VarAnd(Null, Variant(true))));
    // With xor neither value of the other side settles the result, so Null always wins.
    EXPECT_TRUE(VarIsNull(VarXor(Null, Variant(false))));
}

TEST(Variant, ArraysOfUpToThreeDimensions)
{
    // Three pairs of bounds, 1 to 2, 0 to 3 and -1 to 1, make 2 * 4 * 3 = 24 elements.
    Variant cube = VarArrayCreate({1, 2, 0, 3, -1, 1}, varDouble);
    EXPECT_EQ(VarType(cube), varArray | varDouble);
    EXPECT_EQ(VarArrayDimCount(cube), 3);
    EXPECT_EQ(VarArrayLowBound(cube, 3), -1);
    EXPECT_EQ(VarArrayHighBound(cube, 2), 3);
    // A put converts to the element type: the text is stored as 1.25, and the integer 7 below as a
    // Double.
    cube.PutElement({2, 3, -1}, "1.25");
    cube.PutElement({1, 0, 1}, 7);
    EXPECT_EQ(cube.GetElement({2, 3, -1}).AsDouble(), 1.25);
    EXPECT_EQ(VarType(cube.GetElement({1, 0, 1})), varDouble);
    EXPECT_EQ(cube.GetElement({1, 1, 0}).AsDouble(), 0.0);
    // The number of indexes has to equal the number of dimensions; two are too few here.
    EXPECT_THROW(cube.GetElement({1, 1}), EVariantBadIndexError);
    EXPECT_THROW(cube.GetElement({3, 0, 0}), EVariantBadIndexError);
    // Refused are a fourth dimension and, below, a lower bound without its upper one.
    EXPECT_THROW(VarArrayCreate({0, 1, 0, 1, 0, 1, 0, 1}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantArrayCreateError);

    // A failed conversion on put changes neither the array nor the copies sharing it.
    Variant copy = cube;
    EXPECT_THROW(copy.PutElement({1, 0, 1}, "x"), EVariantTypeCastError);
    EXPECT_EQ(copy.GetElement({1, 0, 1}).AsDouble(), 7.0);
    // A put that succeeds separates the copy from the array it was taken from: the copy reads 8
    // and the original still 7.
    copy.PutElement({1, 0, 1}, 8);
    EXPECT_EQ(cube.GetElement({1, 0, 1}).AsDouble(), 7.0);
    EXPECT_EQ(copy.GetElement({1, 0, 1}).AsDouble(), 8.0);

    // Redim changes the last dimension and keeps what remains.
    Variant grid = VarArrayCreate({0, 1, 0, 2}, varVariant);
    grid.PutElement({1, 1}, "b");
    grid.PutElement({1, 2}, "c");
    // The last dimension shrinks from 0 to 2 to 0 to 1, so "b" at column 1 stays and "c" at column
    // 2 is gone.
    VarArrayRedim(grid, 1);
    EXPECT_EQ(VarArrayHighBound(grid, 2), 1);
    EXPECT_EQ(grid.GetElement({1, 1}).AsString(), "b");
    EXPECT_THROW(grid.GetElement({1, 2}), EVariantBadIndexError);

    // Arrays hold arrays; a text array starts with empty texts.
    Variant outer = VarArrayOf({VarArrayOf({1, 2}), "x"});
    EXPECT_TRUE(VarIsArray(outer.GetElement({0})));
    EXPECT_EQ(outer.GetElement({0}).GetElement({1}).AsInteger(), 2);
    // Equal bounds mean one element, not none.
    EXPECT_EQ(VarType(VarArrayCreate({0, 0}, varString).GetElement({0})), varString);
    EXPECT_THROW(VarArrayLowBound(Variant(1), 1), EVariantError);
}

TEST(Variant, HugeBoundsAreRefusedNotAllocated)
{
    EXPECT_THROW(VarArrayCreate({0, 2000000000}, varVariant), EVariantArrayCreateError);
    Variant a = VarArrayOf({1, 2});
    // A refused redim leaves the array as it was, which the next check reads from its upper bound.
    EXPECT_THROW(VarArrayRedim(a, 2000000000), EVariantArrayCreateError);
    EXPECT_EQ(VarArrayHighBound(a, 1), 1);
    VarArrayRedim(a, -1);  // empty, like SetLength(a, 0)
    EXPECT_EQ(VarArrayHighBound(a, 1), -1);
}
