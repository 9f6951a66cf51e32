#include "report/export/NumberLayout.h"

#include "platform/rtl/PictureLayout.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/MemoView.h"

namespace {

bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Digits from i on; -1 when there are none.
int Digits(const QString &f, qsizetype &i)
{
    if (i >= f.size() || !IsAsciiDigit(f[i]))
        return -1;
    int n = 0;
    while (i < f.size() && IsAsciiDigit(f[i])) {
        n = std::min(n * 10 + (f[i].unicode() - '0'), 1 << 20);
        ++i;
    }
    return n;
}

// The first pattern of a format string ("%[index:][-][width][.precision]type"): its type in lower
// case and its precision (-1 when it has none). False when there is none, or when its width or
// precision comes from an argument.
bool FirstPattern(const QString &f, QChar &type, int &precision)
{
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] != u'%')
            continue;
        if (i + 1 < f.size() && f[i + 1] == u'%') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int width = Digits(f, j);
        if (j < f.size() && f[j] == u':') {
            ++j;
            width = -1;
        }
        if (width < 0 && j < f.size() && f[j] == u'-')
            ++j;
        if (width < 0)
            Digits(f, j);
        precision = -1;
        if (j < f.size() && f[j] == u'.') {
            ++j;
            precision = std::max(0, Digits(f, j));
        }
        if (j >= f.size() || f[j] == u'*')
            return false;
        type = f[j].toLower();
        return true;
    }
    return false;
}

} // namespace

bool frxNumberLayout(const QString &formatStr, TfrxNumberLayout &layout)
{
    layout = TfrxNumberLayout();
    if (formatStr.isEmpty())
        return false;
    // The memo formats with a picture when the string has a '#' or starts with '0'.
    if (formatStr.contains(u'#') || formatStr.startsWith(u'0')) {
        const TPictureLayout picture = PictureLayout(formatStr);
        if (picture.Scientific)
            return false;
        layout.Decimals = picture.MinDecimals;
        layout.MaxDecimals = picture.MaxDecimals;
        layout.Grouping = picture.Thousands;
        return true;
    }
    QChar type;
    int precision = -1;
    if (!FirstPattern(formatStr, type, precision))
        return false;
    switch (type.unicode()) {
    case u'd':
    case u'u':
        // An integer's precision is its least count of digits, not decimals.
        return true;
    case u'f':
    case u'n':
    case u'm':
        layout.Decimals = precision >= 0 ? precision
                          : type == u'm' ? int(FormatSettings.CurrencyDecimals)
                                         : 2;
        layout.MaxDecimals = layout.Decimals;
        layout.Grouping = type != u'f';
        layout.Currency = type == u'm';
        return true;
    default:
        return false;
    }
}

QString frxNumberLayoutFormat(const TfrxNumberLayout &layout, QChar decimal, QChar thousand)
{
    QString out = layout.Grouping ? QStringLiteral("#") + thousand + QStringLiteral("##0") : QStringLiteral("0");
    if (layout.MaxDecimals > 0)
        out += decimal + QString(layout.Decimals, u'0') + QString(layout.MaxDecimals - layout.Decimals, u'#');
    return out;
}

bool frxShownNumber(const QString &text, const TfrxFormat &format, double &value)
{
    const QChar decimal = format.DecimalSeparator.isEmpty() ? FormatSettings.DecimalSeparator : format.DecimalSeparator[0];
    TfrxNumberLayout layout;
    const bool known = frxNumberLayout(format.FormatStr, layout);
    // The thousands separator the format names; else the process's, where the format groups.
    QChar thousand;
    if (!format.ThousandSeparator.isEmpty())
        thousand = format.ThousandSeparator[0];
    else if (!known || layout.Grouping)
        thousand = FormatSettings.ThousandSeparator;
    if (thousand == decimal)
        thousand = QChar();

    // The number runs from its first digit to its last (a separator just before a first digit
    // after it, ",5", is the number's too).
    qsizetype first = 0;
    while (first < text.size() && !IsAsciiDigit(text[first]))
        ++first;
    if (first == text.size())
        return false;
    qsizetype last = text.size() - 1;
    while (!IsAsciiDigit(text[last]))
        --last;
    if (first > 0 && text[first - 1] == decimal)
        --first;

    QString number;
    bool point = false, grouped = false;
    int run = 0;  // integer digits since the start or the last thousands separator
    for (qsizetype i = first; i <= last; ++i) {
        const QChar c = text[i];
        if (IsAsciiDigit(c)) {
            number += c;
            ++run;
        } else if (c == decimal && !point) {
            if (grouped && run != 3)
                return false;
            point = true;
            number += u'.';
        } else if (!thousand.isNull() && c == thousand && !point && run > 0 && run <= 3 && (!grouped || run == 3)) {
            grouped = true;
            run = 0;
        } else {
            return false;
        }
    }
    if (grouped && !point && run != 3)
        return false;

    // A minus sign, or the opening parenthesis of a negative amount, next to the number or to the
    // currency beside it.
    const QString currency = FormatSettings.CurrencyString;
    auto signOf = [&](QStringView side, bool before) {
        side = side.trimmed();
        if (!currency.isEmpty() && (before ? side.endsWith(currency) : side.startsWith(currency)))
            side = (before ? side.chopped(currency.size()) : side.mid(currency.size())).trimmed();
        if (side.isEmpty())
            return false;
        const QChar c = before ? side.back() : side.front();
        return c == u'-' || (before && c == u'(');
    };
    if (signOf(QStringView(text).left(first), true) || signOf(QStringView(text).mid(last + 1), false))
        number.prepend(u'-');
    TFormatSettings plain;
    plain.DecimalSeparator = u'.';
    return TryStrToFloat(number, value, plain);
}
