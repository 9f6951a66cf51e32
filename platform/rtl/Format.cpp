/*
 * Expands a format string by copying plain text and replacing each % specifier with an argument
 * turned into text. One pass moves a single position through the string, while a separate cursor
 * walks the argument list, and both carry over from one specifier to the next. A specifier is read
 * as index, left mark, width, precision and type letter, in that order. The argument's kind must
 * suit the letter, and a mismatch or a missing argument raises EConvertError, so no partial text
 * is returned.
 */
#include "platform/rtl/FloatFormat.h"

#include <algorithm>
#include <cmath>

namespace {

[[noreturn]] void InvalidFormat(const QString& format)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

[[noreturn]] void NoArgument(const QString& format)
{
    throw EConvertError(QStringLiteral("No argument for format '%1'").arg(format));
}

class Formatter
{
public:
    Formatter(const QString& format, const std::vector<FormatArg>& args, const TFormatSettings& fs)
        : f_(format), args_(args), fs_(fs) {}

    QString Run()
    {
        QString out;
        const int n = f_.size();
        int i = 0;
        while (i < n) {
            const QChar c = f_[i++];
            if (c != QLatin1Char('%')) {
                out += c;
                continue;
            }
            if (i >= n)
                break;  // a lone '%' at the end is dropped
            if (f_[i] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            out += Spec(i);
        }
        return out;
    }

private:
    // Hands out the argument at the cursor and moves on. An index in the format may have put the
    // cursor past the end, so the range is checked here, at the moment of use.
    const FormatArg& Next()
    {
        if (next_ < 0 || next_ >= int(args_.size()))
            NoArgument(f_);
        return args_[next_++];
    }

    // Digits or '*' (an integer argument); -1 when neither is there.
    int Number(int& i)
    {
        const int n = f_.size();
        if (i < n && f_[i] == QLatin1Char('*')) {
            ++i;
            const FormatArg& a = Next();
            if (a.kind != FormatArg::Integer && a.kind != FormatArg::Int64)
                InvalidFormat(f_);
            return int(std::clamp<qint64>(a.i, 0, 1 << 20));  // a negative width or precision counts as 0
        }
        if (i >= n || !f_[i].isDigit() || f_[i].unicode() > '9')
            return -1;
        qint64 v = 0;
        while (i < n && f_[i].unicode() >= '0' && f_[i].unicode() <= '9') {
            // Capping at every step keeps the product small however many digits follow: 99999999
            // ends as 1048576.
            v = std::min<qint64>(v * 10 + (f_[i].unicode() - '0'), 1 << 20);
            ++i;
        }
        return int(v);
    }

    // Starts just after the '%' and leaves i after the type letter. Each '*' takes its argument as
    // it is met, so "%*.*f" uses up width, precision and value in that order.
    QString Spec(int& i)
    {
        const int n = f_.size();
        // This number may be an index or a width; only a following ':' tells. In "%1:-8.3f" the 1
        // is the index and 8 the width.
        int width = Number(i);
        if (i < n && f_[i] == QLatin1Char(':')) {
            if (width < 0)
                InvalidFormat(f_);
            // Later specifiers go on from here: "%1:s %s" shows arguments 1 and 2, counted from 0.
            next_ = width;
            ++i;
            width = -1;
        }
        bool left = false;
        if (width < 0 && i < n && f_[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        if (width < 0)
            width = Number(i);
        int precision = -1;
        if (i < n && f_[i] == QLatin1Char('.')) {
            ++i;
            // A '.' with no number after it means precision 0, not the type's default.
            precision = std::max(0, Number(i));
        }
        // Text that ends inside a specifier, such as "%5", is an error, unlike a lone '%'.
        if (i >= n)
            InvalidFormat(f_);
        const QChar type = f_[i++].toLower();
        QString s = Convert(type.unicode() < 128 ? char(type.unicode()) : '?', precision);
        // Width only pads; longer text is kept whole.
        if (width > s.size()) {
            const QString pad(width - s.size(), QLatin1Char(' '));
            s = left ? s + pad : pad + s;
        }
        return s;
    }

    static QString PadDigits(QString digits, int precision)
    {
        if (precision > digits.size())
            digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
        return digits;
    }

    QString Convert(char type, int precision)
    {
        switch (type) {
        case 'd':
        case 'u':
        case 'x': {
            const FormatArg& a = Next();
            if (a.kind != FormatArg::Integer && a.kind != FormatArg::Int64)
                InvalidFormat(f_);
            if (type == 'd') {
                // Negating in unsigned arithmetic also works for the lowest 64-bit value. The sign
                // goes on after the zeros, so -5 with precision 3 gives "-005".
                const QString digits = PadDigits(QString::number(a.i < 0 ? 0 - quint64(a.i) : quint64(a.i)), precision);
                return a.i < 0 ? QLatin1Char('-') + digits : digits;
            }
            // A 32-bit argument keeps its own width: -1 in 'x' gives FFFFFFFF as Integer but
            // sixteen F's as Int64.
            const quint64 u = a.kind == FormatArg::Integer ? quint64(quint32(qint32(a.i))) : quint64(a.i);
            return PadDigits(type == 'u' ? QString::number(u) : QString::number(u, 16).toUpper(), precision);
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            const FormatArg& a = Next();
            if (a.kind != FormatArg::Extended && a.kind != FormatArg::Currency)
                InvalidFormat(f_);
            const double v = a.d;
            // Precision counts significant digits for 'e' and 'g', but decimals for 'f', 'n' and
            // 'm'.
            switch (type) {
            case 'e': return FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, fs_);
            case 'f': return FloatToStrF(v, ffFixed, MaxFloatPrecision, precision < 0 ? 2 : precision, fs_);
            case 'g': return FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 0, fs_);
            case 'n': return FloatToStrF(v, ffNumber, MaxFloatPrecision, precision < 0 ? 2 : precision, fs_);
            default:
                return FloatToStrF(v, ffCurrency, MaxFloatPrecision, precision < 0 ? fs_.CurrencyDecimals : precision,
                                   fs_);
            }
        }
        case 'p': {
            const FormatArg& a = Next();
            if (a.kind != FormatArg::Pointer)
                InvalidFormat(f_);
            // Zero-filled to the full pointer size, 16 digits where pointers take 8 bytes; a
            // precision in the format is ignored.
            return PadDigits(QString::number(quintptr(a.p), 16).toUpper(), int(sizeof(void*) * 2));
        }
        case 's': {
            const FormatArg& a = Next();
            if (a.kind != FormatArg::String)
                InvalidFormat(f_);
            // For strings precision is a maximum length: "%.3s" cuts "abcdef" to "abc".
            return precision >= 0 ? a.s.left(precision) : a.s;
        }
        default:
            InvalidFormat(f_);
        }
    }

    // These are references, so a Formatter must not outlive the call that supplied them.
    const QString& f_;
    const std::vector<FormatArg>& args_;
    const TFormatSettings& fs_;
    int next_ = 0;
};

} // namespace

QString Format(const QString& format, const std::vector<FormatArg>& args, const TFormatSettings& fs)
{
    return Formatter(format, args, fs).Run();
}

QString Format(const QString& format, const std::vector<FormatArg>& args)
{
    return Format(format, args, FormatSettings);
}
