#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

// The settings the oracle table was printed with.
class OracleSettings
{
public:
    OracleSettings() : saved_(FormatSettings)
    {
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
    if (kind == QLatin1String("String"))
        return Variant(lit.mid(1, lit.size() - 2));
    if (kind == QLatin1String("Error"))
        return VarAsError(lit.toInt());
    ADD_FAILURE() << "unknown sample " << text.toStdString();
    return Unassigned;
}

TVarType TypeCode(const QString& name)
{
    for (TVarType t : {varEmpty, varNull, varSmallint, varInteger, varSingle, varDouble, varCurrency,
                       varDate, varBoolean, varShortInt, varByte, varWord, varLongWord, varInt64,
                       varString, varError})
        if (VarTypeName(t) == name)
            return t;
    ADD_FAILURE() << "unknown type " << name.toStdString();
    return varEmpty;
}

QString Show(const Variant& v)
{
    return QString::number(VarType(v)) + QLatin1Char(' ') + VarToStr(v);
}

// Our answer for one row, in the oracle's notation.
QString Evaluate(const QString& op, const QString& left, const QString& right)
{
    try {
        const Variant a = Sample(left);
        if (op == QLatin1String("as"))
            return Show(VarAsType(a, TypeCode(right)));
        if (op == QLatin1String("str"))
            return VarToStr(a);
        if (op == QLatin1String("neg"))
            return Show(-a);
        if (op == QLatin1String("not"))
            return Show(VarNot(a));
        const Variant b = Sample(right);
        if (op == QLatin1String("add")) return Show(a + b);
        if (op == QLatin1String("sub")) return Show(a - b);
        if (op == QLatin1String("mul")) return Show(a * b);
        if (op == QLatin1String("dvd")) return Show(a / b);
        if (op == QLatin1String("div")) return Show(VarIntDiv(a, b));
        if (op == QLatin1String("mod")) return Show(VarMod(a, b));
        if (op == QLatin1String("shl")) return Show(VarShl(a, b));
        if (op == QLatin1String("shr")) return Show(VarShr(a, b));
        if (op == QLatin1String("and")) return Show(VarAnd(a, b));
        if (op == QLatin1String("or")) return Show(VarOr(a, b));
        if (op == QLatin1String("xor")) return Show(VarXor(a, b));
        if (op == QLatin1String("eq")) return Show(Variant(a == b));
        if (op == QLatin1String("ne")) return Show(Variant(a != b));
        if (op == QLatin1String("lt")) return Show(Variant(a < b));
        if (op == QLatin1String("gt")) return Show(Variant(a > b));
        if (op == QLatin1String("le")) return Show(Variant(a <= b));
        if (op == QLatin1String("ge")) return Show(Variant(a >= b));
        ADD_FAILURE() << "unknown op " << op.toStdString();
        return QString();
    } catch (const EVariantError&) {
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
    OracleSettings settings;
    QFile file(QStringLiteral(KILNAR_TEST_DIR "/fixtures/variant_table.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    // KILNAR_VARIANT_DUMP names a file that receives our answer for every row, for
    // tools/rtl-oracle/variant_oracle.sh to mark the rows where we differ.
    QFile dump(qEnvironmentVariable("KILNAR_VARIANT_DUMP"));
    if (!dump.fileName().isEmpty())
        ASSERT_TRUE(dump.open(QIODevice::WriteOnly | QIODevice::Text));
    int rows = 0, marked = 0, failures = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        ASSERT_GE(f.size(), 4) << line.toStdString();
        ++rows;
        const QString ours = Evaluate(f[0], f[1], f[2]);
        if (dump.isOpen())
            dump.write((ours + QLatin1Char('\n')).toUtf8());
        // A marked row holds our answer after "ours: " and the reason we differ.
        QString expected = f[3];
        if (f.size() > 4) {
            ++marked;
            expected = f[4].mid(6);
        }
        if (ours != expected && ++failures <= 40)
            ADD_FAILURE() << line.toStdString() << "   ours: " << ours.toStdString();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(rows, 0);
    RecordProperty("marked_rows", marked);
}
