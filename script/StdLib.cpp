/*
 * Provides the built-in functions and variant type constants of scripts. A table groups the
 * declarations by category and gives each category one callback; fsAddStandardFunctions registers
 * them with a handler that wraps the running call in Args. The callback compares the method name
 * with upper-case literals, reads arguments by position, writes var parameters back through Set
 * and returns a Variant, which is Null for procedures and for names it does not know. A new
 * function therefore needs both a declaration and a branch in the same category's callback. The
 * random generator and the message handler are shared by all scripts of the process.
 */
#include "script/StdLib.h"

#include "platform/rtl/Automation.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/MaskUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "script/HostClasses.h"
#include "script/VarTypes.h"

#include <QDateTime>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

namespace {

// ---- shared pieces ----------------------------------------------------------------------------

// Arguments of one call, read and written by position.
struct Args
{
    // Borrowed for the duration of one call; an Args object must not be kept beyond it.
    TfsMethodHelper* caller;

    // Positions count from 0 in declaration order. Each access asks the helper again, so a value
    // needed several times is better held in a local.
    Variant operator[](int i) const { return caller->GetVParam(i); }
    QString Str(int i) const { return caller->GetVParam(i).AsString(); }
    int Int(int i) const { return caller->GetVParam(i).AsInteger(); }
    double Float(int i) const { return caller->GetVParam(i).AsDouble(); }
    // A TDateTime parameter: a text is read as a date and time, as a date variable would take it.
    TDateTime Date(int i) const { return VarToDateTime(caller->GetVParam(i)); }
    // Writes to the call's parameter, which is how var parameters get their results. It can be
    // const because only the helper changes.
    void Set(int i, const Variant& value) const { caller->SetVParam(i, value); }
};

// A float result: the processor's exceptions are masked here, so a result that left the double
// range or is no number raises as the class library's arithmetic would.
Variant Checked(double value)
{
    // Infinity and not-a-number are told apart because they raise different exceptions, which a
    // script's handler can distinguish by class name.
    if (std::isnan(value))
        throw EInvalidOp(SInvalidOp);
    if (std::isinf(value))
        throw EOverflow(SOverflow);
    return Variant(value);
}

// Round and Trunc give Integers: a value beyond their range raises instead of wrapping.
Variant CheckedInteger(qint64 value)
{
    // The check needs the 64-bit value: narrowed first, 2147483648 would already have become
    // -2147483648 and passed.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw EInvalidOp(SInvalidOp);
    return Variant(qint32(value));
}

// Position arguments of the text procedures count from 1; positions far outside the text are
// clamped before they are used as QString indexes.
qsizetype Clamp(int value, qsizetype low, qsizetype high)
{
    // The callers keep low at or below high, as std::clamp requires; an upper bound of size + 1
    // stands for the place just after the last character.
    return std::clamp<qsizetype>(value, low, high);
}

bool Is(const QString& name, const char* upper)
{
    // The comparison is exact, so the name has to arrive in upper case; a mixed-case name would
    // match no branch.
    return name == QLatin1String(upper);
}

// ---- conversions ------------------------------------------------------------------------------

Variant CallConv(const QString& name, const Args& a)
{
    // Read as a 64-bit value although the declaration says Integer, so nothing is cut off here.
    if (Is(name, "INTTOSTR"))
        return IntToStr(a[0].AsInt64());
    if (Is(name, "FLOATTOSTR"))
        return FloatToStr(a.Float(0));
    if (Is(name, "DATETOSTR"))
        return DateToStr(a.Float(0));
    if (Is(name, "TIMETOSTR"))
        return TimeToStr(a.Float(0));
    if (Is(name, "DATETIMETOSTR"))
        return DateTimeToStr(a.Float(0));
    // Gives the numeric texts -1 and 0, not words.
    if (Is(name, "BOOLTOSTR"))
        return QString::fromLatin1(a[0].AsBoolean() ? "-1" : "0");
    if (Is(name, "VARTOSTR"))
        return VarToStr(a[0]);
    if (Is(name, "STRTOINT"))
        return StrToInt(a.Str(0));
    if (Is(name, "STRTOINT64"))
        return StrToInt64(a.Str(0));
    if (Is(name, "STRTOFLOAT"))
        return StrToFloat(a.Str(0));
    // Wrapped as a date rather than a plain float, so that the result keeps its date type even
    // though the declaration says Extended.
    if (Is(name, "STRTODATE"))
        return Variant::FromDate(StrToDate(a.Str(0)));
    if (Is(name, "STRTOTIME"))
        return Variant::FromDate(StrToTime(a.Str(0)));
    if (Is(name, "STRTODATETIME"))
        return Variant::FromDate(StrToDateTime(a.Str(0)));
    // Relies on the Variant's own conversion to Boolean instead of a separate parsing function.
    if (Is(name, "STRTOBOOL"))
        return a[0].AsBoolean();
    // A declaration in this category without a branch above ends here, silently giving Null.
    return Null;
}

// ---- formatting -------------------------------------------------------------------------------

Variant CallFormat(const QString& name, const Args& a)
{
    if (Is(name, "FORMAT")) {
        TVarRecArray args;
        // Format takes its values as a TVarRecArray, so the script's array is unpacked first.
        VariantToVarRec(a[1], args);
        return Format(a.Str(0), args);
    }
    if (Is(name, "FORMATFLOAT"))
        return FormatFloat(a.Str(0), a.Float(1));
    // Date instead of Float lets a script pass a date written as text.
    if (Is(name, "FORMATDATETIME"))
        return FormatDateTime(a.Str(0), a.Date(1));
    if (Is(name, "FORMATMASKTEXT"))
        return FormatMaskText(a.Str(0), a.Str(1));
    return Null;
}

// ---- dates ------------------------------------------------------------------------------------

int DaysInMonth(int year, int month)
{
    // Lengths for a common year; February is corrected below.
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The check has to precede the table access, since month 0 would read index -1. The year is
    // not checked here.
    if (month < 1 || month > 12)
        throw EConvertError(QStringLiteral("Invalid month: %1").arg(month));
    // February 2024 gives 29 and February 2023 gives 28; other months ignore the year.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

Variant CallDate(const QString& name, const Args& a)
{
    if (Is(name, "ENCODEDATE"))
        return Variant::FromDate(EncodeDate(a.Int(0), a.Int(1), a.Int(2)));
    if (Is(name, "DECODEDATE")) {
        // Decoding goes into locals first, so if it raises, none of the var parameters has been
        // changed. Parameter 0 is the date, and the results start at position 1.
        int y, m, d;
        DecodeDate(a.Date(0), y, m, d);
        a.Set(1, y);
        a.Set(2, m);
        a.Set(3, d);
        return Null;
    }
    if (Is(name, "ENCODETIME"))
        return Variant::FromDate(EncodeTime(a.Int(0), a.Int(1), a.Int(2), a.Int(3)));
    // Follows the same pattern as DECODEDATE, with four results at positions 1 to 4.
    if (Is(name, "DECODETIME")) {
        int h, n, s, ms;
        DecodeTime(a.Date(0), h, n, s, ms);
        a.Set(1, h);
        a.Set(2, n);
        a.Set(3, s);
        a.Set(4, ms);
        return Null;
    }
    // DATE and TIME read the clock separately, so a script that adds the two can straddle
    // midnight; NOW is a single call.
    if (Is(name, "DATE"))
        return Variant::FromDate(Date());
    if (Is(name, "TIME"))
        return Variant::FromDate(Time());
    if (Is(name, "NOW"))
        return Variant::FromDate(Now());
    if (Is(name, "DAYOFWEEK"))
        return DayOfWeek(a.Date(0));
    if (Is(name, "ISLEAPYEAR"))
        return IsLeapYear(a.Int(0));
    if (Is(name, "DAYSINMONTH"))
        return DaysInMonth(a.Int(0), a.Int(1));
    return Null;
}

// ---- texts ------------------------------------------------------------------------------------

QString Copy(const QString& s, int from, int count)
{
    // A start outside the text is moved to its nearest end without shortening count: Copy('abc',
    // 0, 2) gives 'ab', and Copy('abc', 10, 5) starts at index 3 and gives an empty text.
    const qsizetype start = Clamp(from, 1, s.size() + 1) - 1;
    if (count <= 0)
        return QString();
    return s.mid(start, Clamp(count, 0, s.size() - start));
}

void Delete(QString& s, int from, int count)
{
    // Unlike Copy, a start outside the text changes nothing. Without this check, from = 0 would
    // become index -1, which QString counts from the end.
    if (from < 1 || from > s.size() || count <= 0)
        return;
    // Limits the count to what is left: for 'abcdef', from 5 and count 10, it is 6 - 5 + 1 = 2,
    // leaving 'abcd'.
    s.remove(from - 1, Clamp(count, 0, s.size() - from + 1));
}

QString Trim(const QString& s)
{
    // Strips blanks and control characters up to code 32 only; a no-break space stays, which
    // QString::trimmed would remove. For an all-blank text the two ends meet and the result is
    // empty.
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && s[first].unicode() <= ' ')
        ++first;
    while (last > first && s[last - 1].unicode() <= ' ')
        --last;
    return s.mid(first, last - first);
}

QString NameCase(const QString& s)
{
    // Everything is lowered first, so capitals inside a word are lost. Only a space starts a new
    // word: 'new YORK-city' becomes 'New York-city'.
    QString result = s.toLower();
    for (qsizetype i = 0; i < result.size(); ++i)
        if (i == 0 || result[i - 1] == QLatin1Char(' '))
            result[i] = result[i].toUpper();
    return result;
}

Variant CallString(const QString& name, const Args& a)
{
    if (Is(name, "LENGTH")) {
        const Variant v = a[0];
        // For an array the elements of the first dimension are counted: bounds 0 to 4 give 5. Any
        // other value is measured as text, so the number 123 has length 3.
        if (VarIsArray(v))
            return VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
        return int(v.AsString().size());
    }
    if (Is(name, "COPY"))
        return Copy(a.Str(0), a.Int(1), a.Int(2));
    if (Is(name, "POS")) {
        const QString sub = a.Str(0);
        // indexOf gives -1 when nothing is found, which the + 1 turns into 0. An empty search text
        // is handled apart because indexOf would find it at index 0 and the result would be 1.
        return sub.isEmpty() ? 0 : int(a.Str(1).indexOf(sub)) + 1;
    }
    if (Is(name, "DELETE") || Is(name, "DELETESTR")) {
        // The text is edited as a local copy and reaches the script's variable only through Set.
        QString s = a.Str(0);
        Delete(s, a.Int(1), a.Int(2));
        a.Set(0, s);
        return Null;
    }
    if (Is(name, "INSERT")) {
        QString s = a.Str(1);
        // The text to insert is parameter 0 and the target parameter 1. For the target 'abc',
        // position 99 is clamped to 4 and appends, while position 0 inserts at the front.
        s.insert(Clamp(a.Int(2), 1, s.size() + 1) - 1, a.Str(0));
        a.Set(1, s);
        return Null;
    }
    if (Is(name, "UPPERCASE"))
        return a.Str(0).toUpper();
    if (Is(name, "LOWERCASE"))
        return a.Str(0).toLower();
    if (Is(name, "TRIM"))
        return Trim(a.Str(0));
    if (Is(name, "NAMECASE"))
        return NameCase(a.Str(0));
    // Only the sign of the result has a meaning: negative, zero or positive.
    if (Is(name, "COMPARETEXT"))
        return QString::compare(a.Str(0), a.Str(1), Qt::CaseInsensitive);
    // Characters are 8-bit codes of the system ANSI page.
    if (Is(name, "CHR"))
        return AnsiToUnicode(QByteArray(1, char(a.Int(0) & 0xFF)));
    if (Is(name, "ORD")) {
        const QString s = a.Str(0);
        // An empty text has no first character to look at, so it is answered before the indexing
        // below.
        if (s.isEmpty())
            return 0;
        // One character, a surrogate pair whole; one the page cannot hold is '?'.
        const qsizetype length = s[0].isHighSurrogate() && s.size() > 1 && s[1].isLowSurrogate() ? 2 : 1;
        // Through quint8 a code above 127 stays positive: byte 0xE9 gives 233, where a signed char
        // would give -23.
        return int(quint8(UnicodeToAnsi(s.left(length)).at(0)));
    }
    if (Is(name, "SETLENGTH")) {
        Variant v = a[0];
        const int length = a.Int(1);
        // Text is cut or filled up with spaces, so 'abc' set to 5 gains two. Whatever is not text
        // is treated as an array.
        if (VarIsStr(v)) {
            QString s = v.AsString();
            if (length <= 0)
                s.clear();
            else if (length < s.size())
                s.truncate(length);
            else
                s += QString(length - s.size(), QLatin1Char(' '));
            a.Set(0, s);
        } else {
            // The function takes the new upper bound, not a count: length 5 gives the bound 4,
            // which means five elements for an array starting at 0.
            VarArrayRedim(v, length - 1);
            a.Set(0, v);
        }
        return Null;
    }
    return Null;
}

// ---- arithmetic -------------------------------------------------------------------------------

Variant CallMath(const QString& name, const Args& a)
{
    // Answered before parameter 0 is read, because Pi is declared without parameters.
    if (Is(name, "PI"))
        return 3.1415926535897932385;
    const double x = a.Float(0);
    // Rounding yields a 64-bit value first, so CheckedInteger can still see that it exceeds the
    // Integer range.
    if (Is(name, "ROUND"))
        return CheckedInteger(Round(x));
    if (Is(name, "TRUNC"))
        return CheckedInteger(Trunc(x));
    if (Is(name, "INT"))
        return Checked(Int(x));
    if (Is(name, "FRAC"))
        return Checked(Frac(x));
    if (Is(name, "SQRT")) {
        if (x < 0)
            throw EInvalidOp(SInvalidOp);
        return Checked(std::sqrt(x));
    }
    if (Is(name, "ABS"))
        return Checked(std::fabs(x));
    if (Is(name, "SIN"))
        return Checked(std::sin(x));
    if (Is(name, "COS"))
        return Checked(std::cos(x));
    if (Is(name, "ARCTAN"))
        return Checked(std::atan(x));
    if (Is(name, "TAN"))
        return Checked(std::sin(x) / std::cos(x));
    // Exp(1000) becomes infinite and raises EOverflow; Exp(-1000) quietly becomes 0.
    if (Is(name, "EXP"))
        return Checked(std::exp(x));
    if (Is(name, "LN")) {
        if (x < 0)
            throw EInvalidOp(SInvalidOp);
        // Zero needs its own check: std::log(0) is minus infinity, which Checked would report as
        // an overflow instead of a division by zero.
        if (x == 0)
            throw EZeroDivide(SZeroDivide);
        return Checked(std::log(x));
    }
    return Null;
}

// ---- others -----------------------------------------------------------------------------------

struct RandomSource
{
    // Guards the generator in Seed and Next alike, since each number drawn changes its state.
    std::mutex lock;
    // The start value is fixed, so until Randomize is called each run of the program draws the
    // same sequence.
    std::mt19937_64 generator{5489u};

    void Seed()
    {
        std::lock_guard<std::mutex> guard(lock);
        // The clock alone would give equal seeds to two calls within one millisecond; the device
        // value is mixed in with it.
        std::seed_seq seq{quint64(QDateTime::currentMSecsSinceEpoch()), quint64(std::random_device()())};
        generator.seed(seq);
    }
    // 53 random bits scaled below 1.
    double Next()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Dropping 11 of 64 bits leaves 53, which a double holds exactly. The divisor is 2 to the
        // power 53, so the largest result is just below 1 and cannot round up to it.
        return double(generator() >> 11) * (1.0 / 9007199254740992.0);
    }
};

RandomSource& Randoms()
{
    // Built on first use, which the language makes thread-safe; every later call returns the same
    // object.
    static RandomSource source;
    return source;
}

TfsShowMessageHandler& ShowMessageHandler()
{
    // Empty until fsSetShowMessageHandler fills it. Access is not locked, so it must not be
    // replaced while another thread may be using it.
    static TfsShowMessageHandler handler;
    return handler;
}

// Whether reading the text raises; any other fault (a value with no text) counts as failure too.
template <class Read>
bool Succeeds(Read read)
{
    try {
        // The value read is dropped; only whether the reader returns normally matters.
        read();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

QString ExtractFilePath(const QString& fileName)
{
    // Searches backwards for the last separator and keeps it: 'C:\dir\a.txt' gives 'C:\dir\' and
    // 'C:a.txt' gives 'C:'. A bare file name gives an empty text.
    qsizetype i = fileName.size();
    while (i > 0) {
        const QChar c = fileName[i - 1];
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('/'))
            break;
        --i;
    }
    return fileName.left(i);
}

Variant CallOther(const QString& name, const Args& a)
{
    if (Is(name, "INC")) {
        // The amount can be left out in a script because the declaration gives it the default 1.
        // The addition follows the Variant operators.
        a.Set(0, a[0] + a[1]);
        return Null;
    }
    if (Is(name, "DEC")) {
        a.Set(0, a[0] - a[1]);
        return Null;
    }
    // In a script, an except block can catch this and finds the text in ExceptionMessage.
    if (Is(name, "RAISEEXCEPTION"))
        throw Exception(a.Str(0));
    if (Is(name, "SHOWMESSAGE")) {
        // The copy ensures that the handler tested is the one called, and that it stays alive even
        // if it installs another one while running.
        const TfsShowMessageHandler handler = ShowMessageHandler();
        if (!handler)
            throw Exception(QStringLiteral("ShowMessage: no message handler is installed"));
        handler(VarToStr(a[0]));
        return Null;
    }
    if (Is(name, "RANDOMIZE")) {
        Randoms().Seed();
        return Null;
    }
    if (Is(name, "RANDOM"))
        return Randoms().Next();
    // The argument is read inside the lambda, so a conversion that raises there also yields false
    // instead of leaving the function.
    if (Is(name, "VALIDINT"))
        return Succeeds([&] { StrToInt(a.Str(0)); });
    if (Is(name, "VALIDFLOAT"))
        return Succeeds([&] { StrToFloat(a.Str(0)); });
    if (Is(name, "VALIDDATE"))
        return Succeeds([&] {
            // A date value is turned into text first and then parsed like any other, so both kinds
            // take the same test.
            const Variant v = a[0];
            StrToDate(VarType(v) == varDate ? DateToStr(v.AsDate()) : v.AsString());
        });
    if (Is(name, "EXTRACTFILEPATH"))
        return ExtractFilePath(a.Str(0));
    if (Is(name, "CREATEOLEOBJECT"))
        return CreateOleObject(a.Str(0));
    if (Is(name, "VARARRAYCREATE")) {
        const Variant bounds = a[0];
        // The bounds are passed on as a flat list of low and high values, so [0, 4] describes one
        // dimension of five elements. Something that is not an array leaves the list empty.
        QList<int> list;
        if (VarIsArray(bounds))
            for (int i = VarArrayLowBound(bounds, 1); i <= VarArrayHighBound(bounds, 1); ++i)
                list << bounds.GetElement({i}).AsInteger();
        return VarArrayCreate(list, TVarType(a.Int(1)));
    }
    // The code can be compared with the constants registered from variantTypeCodes.
    if (Is(name, "VARTYPE"))
        return int(VarType(a[0]));
    return Null;
}

// ---- registration -----------------------------------------------------------------------------

using Callback = Variant (*)(const QString& name, const Args& a);

struct Category
{
    const char* name;
    Callback callback;
    // The list only refers to its elements. They live as long as the table because Category is an
    // aggregate initialized in place; with a constructor taking the list they would be gone after
    // initialization.
    std::initializer_list<const char*> declarations;
};

// The parameter order in a declaration fixes the positions the callback reads, and the declared
// name in upper case must equal the literal it compares with. Change both sides together.
const Category categories[] = {
    {"ctConv", CallConv,
     {"function IntToStr(i: Integer): String",
      "function FloatToStr(e: Extended): String",
      "function DateToStr(e: Extended): String",
      "function TimeToStr(e: Extended): String",
      "function DateTimeToStr(e: Extended): String",
      "function BoolToStr(B: Boolean): string;",
      "function VarToStr(v: Variant): String",
      "function StrToInt(s: String): Integer",
      "function StrToInt64(s: String): Int64",
      "function StrToFloat(s: String): Extended",
      "function StrToDate(s: String): Extended",
      "function StrToTime(s: String): Extended",
      "function StrToDateTime(s: String): Extended",
      "function StrToBool(const S: string): Boolean;"}},
    {"ctFormat", CallFormat,
     {"function Format(Fmt: String; Args: array): String",
      "function FormatFloat(Fmt: String; Value: Extended): String",
      "function FormatDateTime(Fmt: String; DateTime: TDateTime): String",
      "function FormatMaskText(EditMask: string; Value: string): string"}},
    {"ctDate", CallDate,
     {"function EncodeDate(Year, Month, Day: Word): TDateTime",
      "procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)",
      "function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime",
      "procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)",
      "function Date: TDateTime",
      "function Time: TDateTime",
      "function Now: TDateTime",
      "function DayOfWeek(aDate: TDateTime): Integer",
      "function IsLeapYear(Year: Word): Boolean",
      "function DaysInMonth(nYear, nMonth: Integer): Integer"}},
    {"ctString", CallString,
     {"function Length(s: Variant): Integer",
      "function Copy(s: String; from, count: Integer): String",
      "function Pos(substr, s: String): Integer",
      "procedure Delete(var s: String; from, count: Integer)",
      "procedure DeleteStr(var s: String; from, count: Integer)",
      "procedure Insert(s: String; var s2: String; pos: Integer)",
      "function Uppercase(s: String): String",
      "function Lowercase(s: String): String",
      "function Trim(s: String): String",
      "function NameCase(s: String): String",
      "function CompareText(s, s1: String): Integer",
      "function Chr(i: Integer): Char",
      "function Ord(ch: Char): Integer",
      "procedure SetLength(var S: Variant; L: Integer)"}},
    {"ctMath", CallMath,
     {"function Round(e: Extended): Integer",
      "function Trunc(e: Extended): Integer",
      "function Int(e: Extended): Integer",
      "function Frac(X: Extended): Extended",
      "function Sqrt(e: Extended): Extended",
      "function Abs(e: Extended): Extended",
      "function Sin(e: Extended): Extended",
      "function Cos(e: Extended): Extended",
      "function ArcTan(X: Extended): Extended",
      "function Tan(X: Extended): Extended",
      "function Exp(X: Extended): Extended",
      "function Ln(X: Extended): Extended",
      "function Pi: Extended"}},
    {"ctOther", CallOther,
     {"procedure Inc(var i: Integer; incr: Integer = 1)",
      "procedure Dec(var i: Integer; decr: Integer = 1)",
      "procedure RaiseException(Param: String)",
      "procedure ShowMessage(Msg: Variant)",
      "procedure Randomize",
      "function Random: Extended",
      "function ValidInt(cInt: String): Boolean",
      "function ValidFloat(cFlt: String): Boolean",
      "function ValidDate(cDate: String): Boolean",
      "function ExtractFilePath(const FileName: string): string;",
      "function CreateOleObject(ClassName: String): Variant",
      "function VarArrayCreate(Bounds: Array; Typ: Integer): Variant",
      "function VarType(V: Variant): Integer"}},
};

// Names for the codes used by VarType and VarArrayCreate. varTypeMask, varArray and varByRef are
// bits combined with a type rather than types of their own.
const struct
{
    const char* name;
    int value;
} variantTypeCodes[] = {
    {"varEmpty", varEmpty},       {"varNull", varNull},         {"varSmallint", varSmallint},
    {"varInteger", varInteger},   {"varSingle", varSingle},     {"varDouble", varDouble},
    {"varCurrency", varCurrency}, {"varDate", varDate},         {"varOleStr", varOleStr},
    {"varDispatch", varDispatch}, {"varError", varError},       {"varBoolean", varBoolean},
    {"varVariant", varVariant},   {"varUnknown", varUnknown},   {"varShortInt", varShortInt},
    {"varByte", varByte},         {"varWord", varWord},         {"varLongWord", varLongWord},
    {"varInt64", varInt64},       {"varStrArg", varStrArg},     {"varString", varString},
    {"varAny", varAny},           {"varTypeMask", varTypeMask}, {"varArray", varArray},
    {"varByRef", varByRef},
};

} // namespace

// Call once for each script that is to have these functions; what is registered belongs to that
// script.
void fsAddStandardFunctions(TfsScript* script)
{
    for (const Category& category : categories) {
        const Callback callback = category.callback;
        // Captures the plain function pointer by value, so the stored handlers do not depend on
        // the loop. Object and class are ignored because these functions belong to no class.
        const TfsCallMethodNewEvent handler = [callback](TObject*, TClass, const QString& methodName,
                                                         TfsMethodHelper* caller) {
            return callback(methodName, Args{caller});
        };
        for (const char* declaration : category.declarations)
            script->AddMethod(QString::fromLatin1(declaration), handler,
                              QString::fromLatin1(category.name));
    }
    for (const auto& code : variantTypeCodes)
        script->AddConst(QString::fromLatin1(code.name), QStringLiteral("Integer"), code.value);
}

void fsSetShowMessageHandler(TfsShowMessageHandler handler)
{
    // Replaces the handler for all scripts at once. Passing an empty one makes ShowMessage raise
    // again.
    ShowMessageHandler() = std::move(handler);
}
