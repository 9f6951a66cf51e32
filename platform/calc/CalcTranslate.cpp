/*
 * Turns the values of automation calls into the numbers, texts and JSON of the bridge's requests,
 * and lengths back into points. Address text goes from ParseCalcAddress through ParseOne to
 * ParseCell and comes out as 0-based blocks, which RectsToJson writes for a request. Number
 * formats and number texts are read with the global FormatSettings, so the same input can give
 * another result once its separators change. Bad addresses and unknown constants are told by the
 * return value.
 */
#include "platform/calc/CalcTranslate.h"

#include <QRegularExpression>

#include <cmath>

#include "platform/rtl/SysUtils.h"

namespace {

// col and row are written only on success. A0 and XFE1 match the pattern but fail at the limits
// below.
bool ParseCell(const QString &text, int &col, int &row)
{
    static const QRegularExpression cell(QStringLiteral("^([A-Za-z]{1,3})([0-9]{1,7})$"));
    const QRegularExpressionMatch m = cell.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    int c = 0;
    // The letters are digits from 1 to 26 with no zero: IU is 9 * 26 + 21 = 255, so column 254
    // once made 0-based.
    for (QChar ch : m.captured(1))
        c = c * 26 + (ch.toUpper().unicode() - 'A' + 1);
    const int r = m.captured(2).toInt();
    if (c < 1 || c - 1 > CalcMaxCol || r < 1 || r - 1 > CalcMaxRow)
        return false;
    col = c - 1;
    row = r - 1;
    return true;
}

bool ParseOne(const QString &text, TCalcRect &rect)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return false;
    int c0, r0;
    if (!ParseCell(parts[0], c0, r0))
        return false;
    int c1 = c0, r1 = r0;
    if (parts.size() == 2 && !ParseCell(parts[1], c1, r1))
        return false;
    // Sorted corners make C3:A1 equal A1:C3 and keep Col1 from being negative, which would mean
    // the whole sheet.
    rect = {std::min(c0, c1), std::min(r0, r1), std::max(c0, c1), std::max(r0, r1)};
    return true;
}

} // namespace

bool ParseCalcAddress(const QString &text, TCalcRects &rects)
{
    rects.clear();
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    // split() keeps empty parts, so A1;;A2 and an empty text fail in ParseOne.
    for (const QString &part : text.split(separators)) {
        TCalcRect r;
        if (!ParseOne(part, r)) {
            rects.clear();
            return false;
        }
        rects << r;
    }
    return !rects.isEmpty();
}

bool ParseCalcAddressPair(const QString &first, const QString &second, TCalcRects &rects)
{
    TCalcRects a, b;
    if (!ParseCalcAddress(first, a) || !ParseCalcAddress(second, b) || a.size() != 1 || b.size() != 1)
        return false;
    rects = {TCalcRect{std::min(a[0].Col0, b[0].Col0), std::min(a[0].Row0, b[0].Row0),
                       std::max(a[0].Col1, b[0].Col1), std::max(a[0].Row1, b[0].Row1)}};
    return true;
}

int PointsTo100thMm(double points)
{
    return int(std::lround(points * 2540.0 / 72.0));
}

double HundredthMmToPoints(int mm100)
{
    return mm100 * 72.0 / 2540.0;
}

int HundredthMmToPointsRounded(int mm100)
{
    return int(std::lround(HundredthMmToPoints(mm100)));
}

int ColumnWidthTo100thMm(double chars)
{
    const double pixels = 7.0 * chars + 5.0;
    return int(std::lround(pixels * 2540.0 / 96.0));
}

qint32 ColorToCalc(qint32 color)
{
    // The top byte is dropped: 0x1FFFFFFF would come out as white, 0xFFFFFF.
    const quint32 c = quint32(color);
    return qint32(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

QString HoriJustifyName(int constant)
{
    switch (constant) {
    case -4131: return QStringLiteral("LEFT");
    case -4152: return QStringLiteral("RIGHT");
    case -4108: return QStringLiteral("CENTER");
    case -4130: return QStringLiteral("BLOCK");
    default: return QString();
    }
}

int VertJustifyValue(int constant)
{
    switch (constant) {
    case -4160: return 1;
    case -4108: return 2;
    case -4107: return 3;
    default: return -1;
    }
}

int RotateAngle(int degrees)
{
    // The remainder keeps the sign: -60 gives -6000, lifted to 30000, while 360 gives 0.
    int a = (degrees * 100) % 36000;
    if (a < 0)
        a += 36000;
    return a;
}

QString NumberFormatToCalc(const QString &format)
{
    const QChar dec = FormatSettings.DecimalSeparator;
    const QChar thousand = FormatSettings.ThousandSeparator;
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    // One pass, so separators that trade roles are not replaced twice: with a dot for thousands
    // and a comma for decimals, #.##0,00 becomes #,##0.00.
    for (QChar c : format) {
        if (c == u'"')
            quoted = !quoted;
        if (quoted)
            out += c;
        else if (c == dec)
            out += u'.';
        else if (!thousand.isNull() && c == thousand)
            out += u',';
        else
            out += c;
    }
    return out;
}

QJsonValue CellValueToCalc(const Variant &value)
{
    if (VarIsClear(value) || VarIsNull(value))
        return QJsonValue::Null;
    if (VarIsNumeric(value) || VarType(value) == varDate)
        return value.AsDouble();
    if (!VarIsStr(value))
        return VarToStr(value).isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(VarToStr(value));
    const QString text = value.AsString();
    if (text.isEmpty())
        return QJsonValue::Null;
    // A leading apostrophe marks text and must be seen before the number test: '0012 keeps its
    // zeros as 0012.
    if (text.startsWith(QLatin1Char('\'')))
        return text.size() > 1 ? QJsonValue(text.mid(1)) : QJsonValue(QJsonValue::Null);
    double number = 0;
    // Text with outer blanks stays text, and so does an infinity or NaN, which JSON cannot hold as
    // a number.
    if (text.trimmed() == text && TryStrToFloat(text, number) && std::isfinite(number))
        return number;
    return text;
}

QJsonArray ValueArrayToCalc(const Variant &array, int rows, int cols)
{
    QJsonArray out;
    const bool isArray = VarIsArray(array) && VarArrayDimCount(array) == 2;
    const int lo1 = isArray ? VarArrayLowBound(array, 1) : 0, hi1 = isArray ? VarArrayHighBound(array, 1) : -1;
    const int lo2 = isArray ? VarArrayLowBound(array, 2) : 0, hi2 = isArray ? VarArrayHighBound(array, 2) : -1;
    for (int r = 0; r < rows; ++r) {
        QJsonArray row;
        for (int c = 0; c < cols; ++c) {
            // A single value fills every cell of the block.
            if (!isArray) {
                row.append(CellValueToCalc(array));
                continue;
            }
            // The array's bounds need not start at 0; its first element lands in the block's top
            // left cell.
            const int i = lo1 + r, j = lo2 + c;
            row.append(i <= hi1 && j <= hi2 ? CellValueToCalc(array.GetElement({i, j})) : QJsonValue(QJsonValue::Null));
        }
        out.append(row);
    }
    return out;
}

QJsonArray RectsToJson(const TCalcRects &rects)
{
    QJsonArray out;
    for (const TCalcRect &r : rects)
        out.append(QJsonArray{r.Col0, r.Row0, r.Col1, r.Row1});
    return out;
}
