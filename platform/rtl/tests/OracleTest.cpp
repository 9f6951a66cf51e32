// Compares our run-time routines with the table printed by tools/rtl-oracle (Free Pascal).
// A row whose last columns read "DIFF <ours> <reason>" is one where we deliberately differ.

#include "platform/rtl/MaskUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTextStream>
#include <charconv>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Undoes Escape. An unknown escape yields the character itself, which is also how a doubled
// backslash becomes one, and a lone backslash at the end of the text is kept.
QString Unescape(const QString& s)
{
    QString r;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            // Stepping over the escaped character here keeps it from being read again: two
            // backslashes followed by "t" give a backslash and the letter t, not a tab.
            const QChar c = s[++i];
            r += c == QLatin1Char('t') ? QChar('\t') : c == QLatin1Char('n') ? QChar('\n')
                                                   : c == QLatin1Char('r') ? QChar('\r') : c;
        } else {
            r += s[i];
        }
    }
    return r;
}

// Keeps a result on one line and in one column when a failure is printed. No two texts escape to
// the same string, so comparing escaped results is as strict as comparing the raw ones.
QString Escape(const QString& s)
{
    QString r;
    for (QChar c : s) {
        if (c == QLatin1Char('\\'))
            r += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            r += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            r += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            r += QLatin1String("\\r");
        else
            r += c;
    }
    return r;
}

// Numbers in the cases are written with '.', independent of any settings.
double Num(const QString& s)
{
    if (s == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (s == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (s == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    const QByteArray b = s.toLatin1();
    double v = 0;
    auto r = std::from_chars(b.data(), b.data() + b.size(), v);
    // The whole text has to be consumed, so "1.5x" is rejected, and so is a value out of range for
    // a double. The std::runtime_error passes the handler in Ours, which takes Exception: a
    // malformed case stops the test instead of counting as a result.
    if (r.ec != std::errc() || r.ptr != b.data() + b.size())
        throw std::runtime_error("bad number in cases: " + b.toStdString());
    return v;
}

QString Bits(double d)
{
    quint64 u;
    std::memcpy(&u, &d, sizeof u);
    return QStringLiteral("%1").arg(u, 16, 16, QLatin1Char('0')).toUpper();
}

// An id other than "de" gives the English settings, without an error for an unknown one.
TFormatSettings Settings(const QString& id)
{
    TFormatSettings fs = TFormatSettings::English();
    if (id == QLatin1String("de")) {
        fs.DecimalSeparator = QLatin1Char(',');
        fs.ThousandSeparator = QLatin1Char('.');
        fs.DateSeparator = QLatin1Char('.');
        fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        fs.LongDateFormat = QStringLiteral("d. mmmm yyyy");
        fs.ShortTimeFormat = QStringLiteral("hh:nn");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        fs.CurrencyString = QStringLiteral("EUR");
        fs.CurrencyFormat = 3;
        fs.NegCurrFormat = 8;
    }
    return fs;
}

// An argument is a type letter, a colon and the value: "f:1.5" is the double 1.5, and "s:" is an
// empty string. The letters have to match the list in CaseColumns, or the column is taken for the
// result.
FormatArg Arg(const QString& spec)
{
    const QString v = spec.mid(2);
    switch (spec[0].unicode()) {
    case 'i': return FormatArg(v.toInt());
    case 'I': return FormatArg(v.toLongLong());
    case 'f': return FormatArg(Num(v));
    case 'c': return FormatArg::FromCurrency(Num(v));
    case 's': return FormatArg(v);
    case 'b': return FormatArg(v == QLatin1String("1"));
    default: throw std::runtime_error("bad argument in cases");
    }
}

// Runs one case, given as the table name, the settings id and then the inputs, and returns the
// result as text in the form the fixture uses.
QString Ours(const QStringList& f)
{
    const QString& t = f[0];
    const TFormatSettings fs = Settings(f[1]);
    try {
        if (t == QLatin1String("FloatToStr"))
            return FloatToStr(Num(f[2]), fs);
        if (t == QLatin1String("FloatToStrF")) {
            // A letter not listed here selects ffGeneral.
            const TFloatFormat ff = f[3] == QLatin1String("E") ? ffExponent
                                    : f[3] == QLatin1String("F") ? ffFixed
                                    : f[3] == QLatin1String("N") ? ffNumber
                                    : f[3] == QLatin1String("C") ? ffCurrency
                                                                 : ffGeneral;
            return FloatToStrF(Num(f[2]), ff, f[4].toInt(), f[5].toInt(), fs);
        }
        if (t == QLatin1String("FormatFloat"))
            return FormatFloat(f[2], Num(f[3]), fs);
        if (t == QLatin1String("FormatDateTime")) {
            // Four columns hold the date as a number; otherwise seven columns from year to
            // millisecond are encoded and added up. CaseColumns has already decided which form the
            // row has.
            const double d = f.size() == 4 ? Num(f[3])
                                           : EncodeDate(f[3].toInt(), f[4].toInt(), f[5].toInt())
                                                 + EncodeTime(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt());
            return FormatDateTime(f[2], d, fs);
        }
        if (t == QLatin1String("Format")) {
            std::vector<FormatArg> args;
            for (int i = 3; i < f.size(); ++i)
                args.push_back(Arg(f[i]));
            return Format(f[2], args, fs);
        }
        if (t == QLatin1String("StrToFloat"))
            return Bits(StrToFloat(f[2], fs));
        if (t == QLatin1String("StrToInt"))
            return IntToStr(StrToInt(f[2]));
        if (t == QLatin1String("StrToInt64"))
            return IntToStr(StrToInt64(f[2]));
        if (t == QLatin1String("StrToDate"))
            return Bits(StrToDate(f[2], fs));
        if (t == QLatin1String("StrToTime"))
            return Bits(StrToTime(f[2], fs));
        if (t == QLatin1String("StrToDateTime"))
            return Bits(StrToDateTime(f[2], fs));
        if (t == QLatin1String("Round"))
            return IntToStr(Round(Num(f[2])));
        if (t == QLatin1String("Trunc"))
            return IntToStr(Trunc(Num(f[2])));
        if (t == QLatin1String("IntToHex"))
            return IntToHex(f[2].toLongLong(), f[3].toInt());
        if (t == QLatin1String("EncodeDate"))
            return Bits(EncodeDate(f[2].toInt(), f[3].toInt(), f[4].toInt()));
        if (t == QLatin1String("EncodeTime"))
            return Bits(EncodeTime(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()));
        if (t == QLatin1String("FormatMaskText"))
            return FormatMaskText(f[2], f[3], fs);
        if (t == QLatin1String("DecodeDateTime")) {
            const double d = Num(f[2]);
            int y, m, dd, h, n, s, ms;
            DecodeDate(d, y, m, dd);
            DecodeTime(d, h, n, s, ms);
            return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 dow %8")
                .arg(y).arg(m).arg(dd).arg(h).arg(n).arg(s).arg(ms).arg(DayOfWeek(d));
        }
    } catch (const Exception& e) {
        // An exception is a result like any other: it becomes "!" and the class name, and so can
        // be compared with the fixture's column.
        return QLatin1Char('!') + e.ClassName();
    }
    throw std::runtime_error("unknown table " + t.toStdString());
}

// Number of columns of each table's case (table and settings included).
int CaseColumns(const QStringList& f)
{
    // Each count is one more than the highest index Ours reads for that table: FloatToStrF reads
    // up to f[5], hence 6. A new table needs an entry here as well as a branch in Ours, since a
    // name not found falls through to the scan for Format arguments.
    static const QHash<QString, int> fixed = {
        {"FloatToStr", 3}, {"FloatToStrF", 6}, {"FormatFloat", 4}, {"StrToFloat", 3}, {"StrToInt", 3},
        {"StrToInt64", 3}, {"StrToDate", 3}, {"StrToTime", 3}, {"StrToDateTime", 3}, {"Round", 3},
        {"Trunc", 3}, {"IntToHex", 4}, {"EncodeDate", 5}, {"EncodeTime", 6}, {"DecodeDateTime", 3},
        {"FormatMaskText", 4}};
    if (fixed.contains(f[0]))
        return fixed[f[0]];
    // The short form has 4 case columns, so a plain row has 5 in all, and a marked one has DIFF at
    // index 5, right after the result. In the long form index 5 is the day.
    if (f[0] == QLatin1String("FormatDateTime"))
        return f.size() == 5 || (f.size() > 5 && f[5] == QLatin1String("DIFF")) ? 4 : 10;
    // Format: arguments look like "x:..."; the result follows them.
    int n = 3;
    // Stopping before the last column leaves one for the result, even if it looks like an argument
    // itself. With "Format", "en", "%d", "i:5", "5" the count goes from 3 to 4 and ends there.
    while (n < f.size() - 1 && f[n].size() >= 2 && f[n][1] == QLatin1Char(':')
           && QStringLiteral("iIfcsb").contains(f[n][0]))
        ++n;
    return n;
}

} // namespace

TEST(RtlOracle, FixtureRowsAgreeWithFreePascalOrAreMarked)
{
    QFile file(QStringLiteral(KILNAR_TEST_DIR "/fixtures/rtl-oracle.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    int rows = 0, marked = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList f = line.split(QLatin1Char('\t'));
        // Unescaping comes after the split, so that a tab written as an escape stays inside its
        // column.
        for (QString& s : f)
            s = Unescape(s);
        const int n = CaseColumns(f);
        // Checked before f[n] is read and before Ours indexes the case columns.
        ASSERT_LT(n, f.size()) << line.toStdString();
        const QStringList key = f.mid(0, n);
        const QString theirs = f[n];
        const QString ours = Ours(key);
        ++rows;
        if (f.size() > n + 1) {
            // The case and the Free Pascal result are followed by exactly three more columns; a
            // marked FloatToStr row thus has 3 + 4 = 7.
            ASSERT_EQ(f.size(), n + 4) << "a mark needs DIFF, our result and a reason: " << line.toStdString();
            ASSERT_EQ(f[n + 1], QLatin1String("DIFF")) << line.toStdString();
            ++marked;
            // A marked row is still checked, against the result recorded for our routine, so a
            // further change in it is noticed.
            EXPECT_EQ(Escape(ours).toStdString(), Escape(f[n + 2]).toStdString()) << "marked row: " << line.toStdString();
            // Fails once both results agree, so that outdated marks get removed.
            EXPECT_NE(ours, theirs) << "mark no longer needed: " << line.toStdString();
        } else {
            // On failure the row is printed as a mark would read, for tools/rtl-oracle/marks.tsv.
            EXPECT_EQ(Escape(ours).toStdString(), Escape(theirs).toStdString())
                << "row: " << QStringList(line.split(QLatin1Char('\t')).mid(0, n)).join(QLatin1Char('\t')).toStdString()
                << "\tDIFF\t" << Escape(ours).toStdString() << "\t";
        }
    }
    // Without a lower limit, an empty or cut-off fixture would pass with hardly a comparison made.
    // Marked rows count too; blank and "#" lines do not.
    EXPECT_GT(rows, 300);
    RecordProperty("marked", marked);
}
