/*
 * Implements a dynamically typed value together with its conversions, arrays, arithmetic and
 * comparisons. Values are sorted into coarse categories by CatOf, and the To... helpers turn one
 * value into a plain C++ type or throw a cast error. The binary operators go through Binary, which
 * refuses arrays, settles Null and Unassigned, and then hands checked operands to Arith, Divide,
 * IntegerOp or Logical. Comparisons take a separate path through VarCompareValue, which orders
 * Unassigned and Null instead of passing them on. Array data sits behind a shared pointer, so an
 * element write must call Detach first to keep other holders of the same data unchanged.
 */
#include "platform/rtl/Variant.h"

#include "platform/rtl/Automation.h"

#include <cmath>
#include <limits>

// Both constants use constinit, so they are set up before any dynamic initialiser runs and can be
// used from static objects in other translation units.
constinit const Variant Unassigned;
constinit const Variant Null{Variant::NullTag{}};

namespace {

// Range of a TDateTime: 0001-01-01 .. 9999-12-31 23:59:59.999.
constexpr double MinDateTime = -693593.0;
// The fraction lies just past 23:59:59.999 and still below 2958466, the midnight that ends the
// last permitted day.
constexpr double MaxDateTime = 2958465.99999999;

// Groups type codes that share conversion and operator rules, so the code below can branch on a
// family rather than on each width. Codes without a family, such as varUnknown, land in Other,
// which CheckOperand rejects.
enum class Cat { Empty, Null, Bool, Int, Float, Curr, Date, Str, Err, Arr, Obj, Disp, Other };

Cat CatOf(TVarType t)
{
    // An array's code is varArray combined with its element type, so the flag has to be tested
    // before the switch; an Integer array would otherwise match no case and become Other.
    if (t & varArray)
        return Cat::Arr;
    switch (t) {
    case varEmpty: return Cat::Empty;
    case varNull: return Cat::Null;
    case varBoolean: return Cat::Bool;
    case varShortInt: case varSmallint: case varInteger: case varInt64:
    case varByte: case varWord: case varLongWord:
        return Cat::Int;
    case varSingle: case varDouble: return Cat::Float;
    case varCurrency: return Cat::Curr;
    case varDate: return Cat::Date;
    case varString: case varOleStr: return Cat::Str;
    case varError: return Cat::Err;
    case varObject: return Cat::Obj;
    case varDispatch: return Cat::Disp;
    default: return Cat::Other;
    }
}

Cat CatOf(const Variant& v) { return CatOf(v.VType()); }

// Int64 and LongWord make integer results 64-bit.
bool IsWide(const Variant& v)
{
    // An object handle counts as wide as well, because it is carried as a 64-bit integer and must
    // not be cut to 32 bits.
    const TVarType t = v.VType();
    return t == varInt64 || t == varLongWord || t == varObject;
}

[[noreturn]] void CastError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(VarTypeName(from), VarTypeName(to)));
}

[[noreturn]] void InvalidOp()
{
    throw EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
}

[[noreturn]] void BadIndex()
{
    throw EVariantBadIndexError(QStringLiteral("Variant or safe array index out of bounds"));
}

[[noreturn]] void Overflow()
{
    throw EVariantOverflowError(QStringLiteral("Variant overflow"));
}

[[noreturn]] void ZeroDivide()
{
    throw EZeroDivide(SZeroDivide);
}

[[noreturn]] void InvalidFloatOp()
{
    throw EInvalidOp(SInvalidOp);
}

[[noreturn]] void DivByZero()
{
    throw EDivByZero(QStringLiteral("Division by zero"));
}

// Turns the silent IEEE results into exceptions: infinity becomes EOverflow and NaN becomes
// EInvalidOp. Arithmetic results pass through here before being stored in a Variant.
double CheckedFloat(double r)
{
    if (std::isinf(r))
        throw EOverflow(SOverflow);
    if (std::isnan(r))
        InvalidFloatOp();
    return r;
}

// The from argument is used just for the error text, naming the type whose value could not become
// a date.
double DateChecked(double d, TVarType from)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(d >= MinDateTime && d <= MaxDateTime))
        CastError(from, varDate);
    return d;
}

// Divides and rounds to the nearest integer, ties going to the even neighbour: 25000 / 10000 gives
// 2 and 35000 / 10000 gives 4. The 128-bit operands let callers multiply two 64-bit values first
// without losing digits. The divisor must not be zero; Divide checks that before calling.
qint64 RoundHalfEven128(__int128 num, __int128 den)
{
    // Moves the sign to the numerator, so the comparisons with den below can assume a positive
    // divisor.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;
    __int128 r = num % den;
    // C++ division truncates toward zero and the remainder takes the numerator's sign, so negative
    // values must round away by decrementing. For -35000 / 10000, q is -3 and r is -5000; the tie
    // with an odd q gives -4.
    if (r < 0) {
        r = -r;
        const __int128 twice = 2 * r;
        if (twice > den || (twice == den && (q & 1)))
            --q;
    } else {
        const __int128 twice = 2 * r;
        if (twice > den || (twice == den && (q & 1)))
            ++q;
    }
    // The range test runs after rounding, since rounding can itself push the quotient past the
    // 64-bit limit.
    if (q > std::numeric_limits<qint64>::max() || q < std::numeric_limits<qint64>::min())
        Overflow();
    return qint64(q);
}

// ---- conversions of one value -----------------------------------------------------------------

double ToDouble(const Variant& v, TVarType target)
{
    // True counts as -1, so numeric code sees the same value as a Boolean with all bits set. Null,
    // errors, arrays and dispatch objects reach the default and throw; target only supplies the
    // type named in that message.
    switch (CatOf(v)) {
    case Cat::Empty: return 0;
    case Cat::Bool: return v.RawBool() ? -1 : 0;
    case Cat::Int:
    case Cat::Obj: return double(v.RawInt());
    case Cat::Float:
    case Cat::Date: return v.RawDouble();
    // The raw integer of a Currency counts ten-thousandths, so it must go through FromScaled;
    // reading it directly would make 1.5 appear as 15000.
    case Cat::Curr: return Currency::FromScaled(v.RawInt()).ToDouble();
    case Cat::Str: {
        double d;
        if (!TryStrToFloat(v.RawString(), d))
            CastError(v.VType(), target);
        return d;
    }
    default: CastError(v.VType(), target);
    }
}

qint64 ToInt64(const Variant& v, TVarType target)
{
    switch (CatOf(v)) {
    case Cat::Empty: return 0;
    case Cat::Bool: return v.RawBool() ? -1 : 0;
    case Cat::Int:
    case Cat::Obj: return v.RawInt();
    case Cat::Float:
    case Cat::Date: return Round(v.RawDouble());
    // Rounds the scaled integer directly instead of going through double, which could lose low
    // digits of a large amount. A Currency of 2.5 is stored as 25000 and becomes 2.
    case Cat::Curr: return RoundHalfEven128(v.RawInt(), 10000);
    case Cat::Str: {
        qint64 i;
        if (!TryStrToInt64(v.RawString(), i))
            CastError(v.VType(), target);
        return i;
    }
    default: CastError(v.VType(), target);
    }
}

// Narrowing wraps, as the library's ordinal conversions do.
Variant IntAs(qint64 i, TVarType target)
{
    // The casts keep the low bits without a range check: 300 as Byte becomes 44, and -1 as Word
    // becomes 65535. varInt64 takes the default and is stored unchanged.
    switch (target) {
    case varShortInt: return Variant::FromShortInt(qint8(i));
    case varSmallint: return Variant::FromSmallint(qint16(i));
    case varInteger: return Variant(qint32(i));
    case varByte: return Variant::FromByte(quint8(i));
    case varWord: return Variant::FromWord(quint16(i));
    case varLongWord: return Variant::FromLongWord(quint32(i));
    default: return Variant(i);
    }
}

bool ToBool(const Variant& v)
{
    switch (CatOf(v)) {
    case Cat::Empty: return false;
    case Cat::Bool:
    case Cat::Int:
    case Cat::Obj:
    // The scaled integer of a Currency is zero exactly when the amount is zero, so no division is
    // needed; 0.0001 is stored as 1 and counts as True.
    case Cat::Curr: return v.RawInt() != 0;
    case Cat::Float:
    case Cat::Date: return v.RawDouble() != 0;
    // The words are tried first, in any letter case, and other text must be a number: "0" is False
    // and "2" is True. Text that is neither throws, as does empty text if it does not parse as a
    // number.
    case Cat::Str: {
        const QString& s = v.RawString();
        if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (!TryStrToFloat(s, d))
            CastError(v.VType(), varBoolean);
        return d != 0;
    }
    default: CastError(v.VType(), varBoolean);
    }
}

// Produces the scaled form without going through double where the source is already exact. Floats,
// dates and text take the default path and are rounded to four decimals by FromDouble.
Currency ToCurrency(const Variant& v)
{
    switch (CatOf(v)) {
    case Cat::Curr: return Currency::FromScaled(v.RawInt());
    case Cat::Empty: return Currency();
    // True is -1, which is -10000 in ten-thousandths.
    case Cat::Bool: return Currency::FromScaled(v.RawBool() ? -10000 : 0);
    case Cat::Int:
    case Cat::Obj: {
        qint64 scaled;
        // Scaling leaves 64 bits for whole numbers beyond 922337203685477, and the checked
        // multiplication reports that as an invalid operation instead of wrapping.
        if (__builtin_mul_overflow(v.RawInt(), qint64(10000), &scaled))
            InvalidFloatOp();
        return Currency::FromScaled(scaled);
    }
    default: return Currency::FromDouble(ToDouble(v, varCurrency));
    }
}

// A value already tagged as Date is returned unchanged and text is parsed as a date and time.
// Everything else is read as a day number and must fall within the TDateTime range.
double ToDate(const Variant& v)
{
    switch (CatOf(v)) {
    case Cat::Date: return v.RawDouble();
    case Cat::Str: {
        TDateTime d;
        if (!TryStrToDateTime(v.RawString(), d))
            CastError(v.VType(), varDate);
        return d;
    }
    default: return DateChecked(ToDouble(v, varDate), v.VType());
    }
}

// Produces the text form used by AsString, VarToStr and casts to a text type. Null has no text
// here and throws, which is why VarToStr and VarToStrDef test for Null before calling. Currency
// and dates depend on locale settings, so the text can differ between configurations.
QString ToText(const Variant& v)
{
    switch (v.VType()) {
    case varEmpty: return QString();
    case varBoolean: return v.RawBool() ? QStringLiteral("True") : QStringLiteral("False");
    case varShortInt: case varSmallint: case varInteger: case varInt64:
    case varByte: case varWord: case varLongWord: case varObject:
        return IntToStr(v.RawInt());
    case varSingle:
    case varDouble: return FloatToStr(v.RawDouble());
    case varCurrency: return Currency::FromScaled(v.RawInt()).ToString(FormatSettings.DecimalSeparator);
    case varDate: return DateTimeToStr(v.RawDouble());
    case varString: case varOleStr: return v.RawString();
    default: CastError(v.VType(), varString);
    }
}

}  // namespace

// ---- Currency ---------------------------------------------------------------------------------

Currency Currency::FromDouble(double value)
{
    const double scaled = value * 10000.0;
    // The limit is 2^63, the first double that no longer fits in qint64. The negated form also
    // refuses NaN, and the test must come before Round because converting an unrepresentable
    // double to an integer is not defined.
    if (!(std::fabs(scaled) < 9.2233720368547758e18))
        Overflow();
    return FromScaled(Round(scaled));
}

// Prints the whole part and up to four decimals with trailing zeros removed, working on integers
// so that no binary rounding appears. A scaled value of -12500 gives "-1.25", and 20000 gives "2"
// without a separator.
QString Currency::ToString(QChar decimalSeparator) const
{
    const bool negative = scaled_ < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest qint64,
    // whose positive counterpart does not fit in the signed type.
    const quint64 magnitude = negative ? quint64(0) - quint64(scaled_) : quint64(scaled_);
    QString text = QString::number(magnitude / 10000);
    quint64 frac = magnitude % 10000;
    if (frac != 0) {
        // Padding restores leading zeros of the fraction: a scaled value of 500 has frac 500,
        // becomes "0500" and then "05", so the result is 0.05 rather than 0.5.
        QString digits = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += decimalSeparator + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

// ---- Variant ----------------------------------------------------------------------------------

Variant Variant::MakeNull() { return Variant(varNull, 0); }
Variant Variant::FromShortInt(qint8 value) { return Variant(varShortInt, value); }
Variant Variant::FromSmallint(qint16 value) { return Variant(varSmallint, value); }
Variant Variant::FromByte(quint8 value) { return Variant(varByte, value); }
Variant Variant::FromWord(quint16 value) { return Variant(varWord, value); }
// The payload is a signed 64-bit integer, so LongWord values above 2147483647 stay positive.
Variant Variant::FromLongWord(quint32 value) { return Variant(varLongWord, qint64(value)); }
Variant Variant::FromObject(qint64 handle) { return Variant(varObject, handle); }
Variant Variant::FromError(qint32 code) { return Variant(varError, code); }

// Tags the day number as a Date without checking its range; code that computes a date passes it
// through DateChecked beforehand.
Variant Variant::FromDate(TDateTime value)
{
    Variant v;
    v.type_ = varDate;
    v.v_.d = value;
    return v;
}

TVarType Variant::VType() const { return type_; }

bool Variant::AsBoolean() const { return ToBool(*this); }
// Conversion happens in 64 bits and the cast then keeps the low 32, so 4294967297 yields 1 instead
// of an error.
qint32 Variant::AsInteger() const { return qint32(ToInt64(*this, varInteger)); }
qint64 Variant::AsInt64() const { return ToInt64(*this, varInt64); }
double Variant::AsDouble() const { return ToDouble(*this, varDouble); }
Currency Variant::AsCurrency() const { return ToCurrency(*this); }
TDateTime Variant::AsDate() const { return ToDate(*this); }
QString Variant::AsString() const { return ToText(*this); }

// Integers are accepted as handles and Unassigned becomes handle 0. Floats, Booleans and text are
// refused rather than converted.
qint64 Variant::AsObject() const
{
    switch (CatOf(*this)) {
    case Cat::Obj:
    case Cat::Int: return v_.i;
    case Cat::Empty: return 0;
    default: CastError(type_, varObject);
    }
}

// Stores an object in two parts: its address in the integer payload, used for identity comparison,
// and its ownership in arr_. A null pointer yields the Null variant, so a varDispatch value holds
// a non-null address.
Variant Variant::FromDispatch(std::shared_ptr<IDispatch> object)
{
    if (!object)
        return Null;
    // The address must be read before object is moved from on the next line.
    Variant v(varDispatch, qint64(reinterpret_cast<quintptr>(object.get())));
    // The aliasing constructor shares the object's reference count but stores a null pointer. arr_
    // therefore keeps the object alive while still testing as false, so Detach does not mistake it
    // for array data.
    v.arr_ = std::shared_ptr<ArrayData>(std::move(object), nullptr);
    return v;
}

std::shared_ptr<IDispatch> Variant::AsDispatch() const
{
    if (type_ != varDispatch)
        CastError(type_, varDispatch);
    // Aliasing the other way round: the result shares the ownership held in arr_ and points at the
    // saved address, so the object outlives this Variant if the caller keeps the pointer.
    return std::shared_ptr<IDispatch>(arr_, reinterpret_cast<IDispatch*>(quintptr(v_.i)));
}

// Accepts an error value and nothing else; an Integer is not taken as a code, and that also
// applies to casts through VarAsType.
qint32 Variant::AsError() const
{
    if (type_ != varError)
        CastError(type_, varError);
    return qint32(v_.i);
}

// ---- arrays -----------------------------------------------------------------------------------

namespace {

// A bound from a script must not exhaust memory: refuse arrays beyond 64 Mi elements.
constexpr qint64 MaxArrayElements = 64 * 1024 * 1024;

// Maps one index per dimension to a position in the flat element list, with the last index varying
// fastest. With low bounds {1, 0} and counts {2, 3}, indices {2, 1} have offsets 1 and 1 and give
// 1 * 3 + 1 = 4. A wrong number of indices throws just like an index out of range.
qsizetype FlatIndex(const Variant::ArrayData& a, const QList<int>& indices)
{
    if (indices.size() != a.counts.size())
        BadIndex();
    qsizetype flat = 0;
    for (qsizetype d = 0; d < a.counts.size(); ++d) {
        // Widening before the subtraction prevents int overflow when the index and the low bound
        // lie at opposite ends of the range.
        const qint64 offset = qint64(indices[d]) - a.lowBounds[d];
        if (offset < 0 || offset >= a.counts[d])
            BadIndex();
        flat = flat * a.counts[d] + offset;
    }
    return flat;
}

Variant ZeroOf(TVarType elementType)
{
    switch (elementType) {
    case varVariant: return Variant();
    case varString: case varOleStr: return Variant(QString());
    case varBoolean: return Variant(false);
    // Error needs its own case because VarAsType cannot turn the integer 0 into an error value.
    case varError: return Variant::FromError(0);
    default: return VarAsType(Variant(0), elementType);
    }
}

}  // namespace

// Takes bounds as low/high pairs, one pair per dimension and at most three dimensions. Both bounds
// are inclusive, so {1, 5} makes five elements. A high bound one below the low bound gives an
// empty dimension, and anything lower is refused.
Variant VarArrayCreate(const QList<int>& bounds, TVarType elementType)
{
    const auto createError = [] {
        throw EVariantArrayCreateError(QStringLiteral("Variant array cannot be created"));
    };
    if (bounds.isEmpty() || bounds.size() % 2 != 0 || bounds.size() > 6)
        createError();
    // Element types outside this list, including varEmpty, varNull and varDispatch, are refused
    // before anything is allocated.
    switch (elementType) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varDate: case varOleStr: case varError: case varBoolean: case varVariant:
    case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
    case varString: case varObject:
        break;
    default:
        createError();
    }
    auto data = std::make_shared<Variant::ArrayData>();
    data->elementType = elementType;
    qint64 total = 1;
    for (qsizetype i = 0; i < bounds.size(); i += 2) {
        const qint64 count = qint64(bounds[i + 1]) - bounds[i] + 1;
        if (count < 0)
            createError();
        total *= count;
        // Checked after each dimension, so the running product cannot overflow: it is at most 2^26
        // before being multiplied by a count of at most 2^32.
        if (total > MaxArrayElements)
            createError();
        data->lowBounds.append(bounds[i]);
        data->counts.append(int(count));
    }
    data->elements.fill(ZeroOf(elementType), total);
    Variant v;
    // The flag and the element type are both stored in the tag, which lets VarIsArray and
    // VarTypeName work without looking at the array data.
    v.type_ = TVarType(varArray | elementType);
    v.arr_ = std::move(data);
    return v;
}

// Builds a zero-based, one-dimensional array whose elements keep their own types. An empty list
// gives bounds {0, -1}, which VarArrayCreate accepts as an array with no elements.
Variant VarArrayOf(const QList<Variant>& values)
{
    Variant v = VarArrayCreate({0, int(values.size()) - 1}, varVariant);
    for (qsizetype i = 0; i < values.size(); ++i)
        v.PutElement({int(i)}, values[i]);
    return v;
}

int VarArrayDimCount(const Variant& array)
{
    return array.Array() ? int(array.Array()->counts.size()) : 0;
}

namespace {

const Variant::ArrayData& ArrayOf(const Variant& array)
{
    if (!array.Array())
        throw EVariantError(QStringLiteral("Variant doesn't contain an array"));
    return *array.Array();
}

// Dimensions are numbered from 1, which is why the callers subtract 1 before indexing the bounds
// lists.
void CheckDim(const Variant::ArrayData& a, int dim)
{
    if (dim < 1 || dim > a.counts.size())
        throw EVariantBadIndexError(QStringLiteral("Variant array bounds error"));
}

}  // namespace

int VarArrayLowBound(const Variant& array, int dim)
{
    const auto& a = ArrayOf(array);
    CheckDim(a, dim);
    return a.lowBounds[dim - 1];
}

int VarArrayHighBound(const Variant& array, int dim)
{
    const auto& a = ArrayOf(array);
    CheckDim(a, dim);
    // For an empty dimension this is the low bound minus one, so a loop from low to high runs zero
    // times.
    return a.lowBounds[dim - 1] + a.counts[dim - 1] - 1;
}

// Changes the high bound of the last dimension and keeps the other dimensions and all low bounds.
// Existing elements stay at their indices, those beyond the new bound are dropped, and new ones
// get the zero of the element type.
void VarArrayRedim(Variant& array, int highBound)
{
    const auto& old = ArrayOf(array);
    const qsizetype last = old.counts.size() - 1;
    const qint64 newCount = qint64(highBound) - old.lowBounds[last] + 1;
    // Number of rows formed by the leading dimensions; it stays 1 for a one-dimensional array.
    qint64 outerCount = 1;
    for (qsizetype d = 0; d < last; ++d)
        outerCount *= old.counts[d];
    if (newCount < 0 || outerCount * newCount > MaxArrayElements)
        throw EVariantArrayCreateError(QStringLiteral("Variant array cannot be created"));
    // The resized data is built as a new object, so other variants sharing the old data do not see
    // the change. It replaces arr_ at the very end because old still refers to the previous data
    // during the copy.
    auto data = std::make_shared<Variant::ArrayData>();
    data->elementType = old.elementType;
    data->lowBounds = old.lowBounds;
    data->counts = old.counts;
    data->counts[last] = int(newCount);
    const Variant zero = ZeroOf(old.elementType);
    data->elements.reserve(outerCount * newCount);
    // Copies row by row, since a new last count moves the start of every row but the first. Going
    // from counts {2, 3} to {2, 4}, element {1, 0} moves from position 3 to position 4, and
    // positions 3 and 7 receive the zero value.
    for (qint64 o = 0; o < outerCount; ++o)
        for (qint64 i = 0; i < newCount; ++i)
            data->elements.append(i < old.counts[last] ? old.elements[o * old.counts[last] + i] : zero);
    array.arr_ = std::move(data);
}

// Gives this Variant its own copy of the array data when someone else also holds it. It must run
// before elements are modified in place, or the write would show through in the other holders.
void Variant::Detach()
{
    if (arr_ && arr_.use_count() > 1)
        arr_ = std::make_shared<ArrayData>(*arr_);
}

Variant Variant::GetElement(std::initializer_list<int> indices) const
{
    return GetElement(QList<int>(indices));
}

Variant Variant::GetElement(const QList<int>& indices) const
{
    const auto& a = ArrayOf(*this);
    return a.elements[FlatIndex(a, indices)];
}

void Variant::PutElement(std::initializer_list<int> indices, const Variant& value)
{
    PutElement(QList<int>(indices), value);
}

void Variant::PutElement(const QList<int>& indices, const Variant& value)
{
    const auto& a = ArrayOf(*this);
    // The position is computed before Detach, which may replace arr_; after that the reference a
    // must no longer be used.
    const qsizetype flat = FlatIndex(a, indices);
    // Convert before detaching so a failed conversion leaves the array as it was.
    Variant stored = a.elementType == varVariant ? value : VarAsType(value, a.elementType);
    Detach();
    arr_->elements[flat] = std::move(stored);
}

// ---- type tests -------------------------------------------------------------------------------

TVarType VarType(const Variant& v) { return v.VType(); }
bool VarIsEmpty(const Variant& v) { return v.VType() == varEmpty; }
bool VarIsNull(const Variant& v) { return v.VType() == varNull; }
bool VarIsClear(const Variant& v) { return v.VType() == varEmpty; }
bool VarIsArray(const Variant& v) { return (v.VType() & varArray) != 0; }
bool VarIsStr(const Variant& v) { return CatOf(v) == Cat::Str; }
bool VarIsObject(const Variant& v) { return v.VType() == varObject; }

// Booleans count as ordinal, but object handles do not, although both are converted to integers
// elsewhere.
bool VarIsOrdinal(const Variant& v)
{
    const Cat c = CatOf(v);
    return c == Cat::Int || c == Cat::Bool;
}

// Currency and Date belong here even though Currency is stored as a scaled integer.
bool VarIsFloat(const Variant& v)
{
    const Cat c = CatOf(v);
    return c == Cat::Float || c == Cat::Curr || c == Cat::Date;
}

// Date is left out although VarIsFloat accepts it, while Boolean is included.
bool VarIsNumeric(const Variant& v)
{
    const Cat c = CatOf(v);
    return c == Cat::Int || c == Cat::Bool || c == Cat::Float || c == Cat::Curr;
}

QString VarTypeName(TVarType type)
{
    // Strips the flag and names the element type, so an Integer array reads "Array Integer".
    if (type & varArray)
        return QStringLiteral("Array ") + VarTypeName(type & varTypeMask);
    switch (type) {
    case varEmpty: return QStringLiteral("Empty");
    case varNull: return QStringLiteral("Null");
    case varSmallint: return QStringLiteral("Smallint");
    case varInteger: return QStringLiteral("Integer");
    case varSingle: return QStringLiteral("Single");
    case varDouble: return QStringLiteral("Double");
    case varCurrency: return QStringLiteral("Currency");
    case varDate: return QStringLiteral("Date");
    case varOleStr: return QStringLiteral("OleStr");
    case varDispatch: return QStringLiteral("Dispatch");
    case varError: return QStringLiteral("Error");
    case varBoolean: return QStringLiteral("Boolean");
    case varVariant: return QStringLiteral("Variant");
    case varUnknown: return QStringLiteral("Unknown");
    case varShortInt: return QStringLiteral("ShortInt");
    case varByte: return QStringLiteral("Byte");
    case varWord: return QStringLiteral("Word");
    case varLongWord: return QStringLiteral("LongWord");
    case varInt64: return QStringLiteral("Int64");
    case varString: return QStringLiteral("String");
    case varObject: return QStringLiteral("Object");
    // Unlisted codes print as at least four hexadecimal digits, so 31 becomes "$001F".
    default: return QStringLiteral("$%1").arg(type, 4, 16, QLatin1Char('0')).toUpper();
    }
}

// ---- conversions ------------------------------------------------------------------------------

Variant VarAsType(const Variant& v, TVarType type)
{
    if (type == v.VType() || type == varVariant)
        return v;
    // Any value can be turned into Null, arrays included, so this comes before the refusals below.
    if (type == varNull)
        return Null;
    // Null converts to nothing but itself, arrays have no element-wise conversion, and targets
    // with bits outside the type mask are refused.
    if (VarIsNull(v) || VarIsArray(v) || (type & ~varTypeMask) != 0)
        CastError(v.VType(), type);
    switch (type) {
    case varEmpty: return Unassigned;
    case varShortInt: case varSmallint: case varInteger: case varInt64:
    case varByte: case varWord: case varLongWord:
        return IntAs(ToInt64(v, type), type);
    case varSingle: {
        const double d = ToDouble(v, type);
        // Refuses finite values too large for a float, which would otherwise not survive the
        // narrowing. An infinity that is already present passes through as it is.
        if (std::fabs(d) > double(std::numeric_limits<float>::max()) && !std::isinf(d))
            InvalidFloatOp();
        return Variant(float(d));
    }
    case varDouble: return Variant(ToDouble(v, type));
    case varCurrency: return Variant(ToCurrency(v));
    case varDate: return Variant::FromDate(ToDate(v));
    case varBoolean: return Variant(ToBool(v));
    case varString: case varOleStr: return Variant(ToText(v));
    case varObject: return Variant::FromObject(v.AsObject());
    case varError: return Variant::FromError(v.AsError());
    default: CastError(v.VType(), type);
    }
}

QString VarToStr(const Variant& v)
{
    return VarIsNull(v) ? QString() : ToText(v);
}

QString VarToStrDef(const Variant& v, const QString& defaultText)
{
    return VarIsNull(v) ? defaultText : ToText(v);
}

Variant VarFromDateTime(TDateTime value) { return Variant::FromDate(value); }
TDateTime VarToDateTime(const Variant& v) { return ToDate(v); }
Variant VarAsError(qint32 code) { return Variant::FromError(code); }

// ---- operators --------------------------------------------------------------------------------

namespace {

enum class Op { Add, Sub, Mul, Dvd, IntDiv, Mod, Shl, Shr, And, Or, Xor };

// Unassigned takes part as the Integer 0, or as the empty text when "+" meets a text.
Variant Substitute(const Variant& v, const Variant& other, Op op)
{
    // Values other than Unassigned pass through untouched. Unassigned + "abc" therefore gives
    // "abc", while Unassigned + 5 is computed as 0 + 5.
    if (!VarIsEmpty(v))
        return v;
    if (op == Op::Add && VarIsStr(other))
        return Variant(QString());
    return Variant(0);
}

// Rejects operands that have no value to compute with, using an invalid-operation error for arrays
// and unknown types and a cast error for error values and objects. Null passes, so callers must
// deal with it themselves.
void CheckOperand(const Variant& v)
{
    switch (CatOf(v)) {
    case Cat::Arr:
    case Cat::Other: InvalidOp();
    case Cat::Err:
    case Cat::Disp: CastError(v.VType(), varDouble);
    default: break;
    }
}

// Returns an Integer when the result fits in 32 bits and wide is false, otherwise an Int64.
// 2147483648 becomes Int64, and with wide set even 5 stays Int64.
Variant FromInt64(qint64 r, bool wide)
{
    if (!wide && r >= std::numeric_limits<qint32>::min() && r <= std::numeric_limits<qint32>::max())
        return Variant(qint32(r));
    return Variant(r);
}

// CheckedFloat runs first so that infinity or NaN is reported as a floating-point error rather
// than as a failed cast to Date.
Variant DateResult(double d)
{
    return Variant::FromDate(DateChecked(CheckedFloat(d), varDouble));
}

// Handles +, - and * once Null and Unassigned are settled. The result type is chosen by
// precedence: Date, then Currency, then floating point, then integers, so the order of the
// branches is part of the rules.
Variant Arith(Op op, const Variant& a, const Variant& b)
{
    Cat ca = CatOf(a), cb = CatOf(b);
    if (ca == Cat::Str && cb == Cat::Str) {
        // Two texts are joined by + even when both look numeric, so "1" + "2" is "12", whereas "3"
        // - "2" is the Double 1.
        if (op == Op::Add)
            return Variant(a.RawString() + b.RawString());
        const double x = ToDouble(a, varDouble), y = ToDouble(b, varDouble);
        return Variant(CheckedFloat(op == Op::Sub ? x - y : x * y));
    }
    // A text added to or taken from a date is read as a date, otherwise as a number.
    const auto readText = [op](const Variant& text, Cat other) {
        return other == Cat::Date && op != Op::Mul ? Variant::FromDate(ToDate(text))
                                                   : Variant(ToDouble(text, varDouble));
    };
    // Both conversions look at the original categories; they are recomputed afterwards because a
    // text has by then become a Date or a Double.
    const Variant x = ca == Cat::Str ? readText(a, cb) : a;
    const Variant y = cb == Cat::Str ? readText(b, ca) : b;
    ca = CatOf(x);
    cb = CatOf(y);

    if (ca == Cat::Date || cb == Cat::Date) {
        const double p = ToDouble(x, varDate), q = ToDouble(y, varDate);
        switch (op) {
        case Op::Add: return DateResult(p + q);
        case Op::Sub:
            // The difference of two dates is a number of days, so it is a plain Double and skips
            // the date range check. A text beside a date was read as a date above and is treated
            // the same way.
            if (ca == Cat::Date && cb == Cat::Date)
                return Variant(CheckedFloat(p - q));
            return DateResult(p - q);
        default: return Variant(CheckedFloat(p * q));
        }
    }
    if (ca == Cat::Curr || cb == Cat::Curr) {
        // The other operand is brought to four decimals before the calculation, so a Double factor
        // loses any finer digits.
        const qint64 p = ToCurrency(x).Scaled(), q = ToCurrency(y).Scaled();
        qint64 r;
        switch (op) {
        case Op::Add:
            if (__builtin_add_overflow(p, q, &r))
                Overflow();
            break;
        case Op::Sub:
            if (__builtin_sub_overflow(p, q, &r))
                Overflow();
            break;
        // The product of two scaled values carries the factor 10000 twice, so one is divided out:
        // 1.5 * 2.5 is 15000 * 25000 / 10000 = 37500, or 3.75. The 128-bit product holds the full
        // intermediate value.
        default: r = RoundHalfEven128(__int128(p) * q, 10000); break;
        }
        return Variant(Currency::FromScaled(r));
    }
    // Two Booleans are calculated as Double, so True + True is -2.0. A Boolean beside an integer
    // goes on to the integer path.
    if (ca == Cat::Float || cb == Cat::Float || (ca == Cat::Bool && cb == Cat::Bool)) {
        const double p = ToDouble(x, varDouble), q = ToDouble(y, varDouble);
        return Variant(CheckedFloat(op == Op::Add ? p + q : op == Op::Sub ? p - q : p * q));
    }
    // Integers (Booleans as -1 and 0): 32-bit unless an operand is 64-bit or LongWord; a result
    // that leaves its range moves to Int64, one that leaves Int64 to Double.
    const qint64 p = ToInt64(x, varInt64), q = ToInt64(y, varInt64);
    qint64 r;
    bool overflow;
    switch (op) {
    case Op::Add: overflow = __builtin_add_overflow(p, q, &r); break;
    case Op::Sub: overflow = __builtin_sub_overflow(p, q, &r); break;
    default: overflow = __builtin_mul_overflow(p, q, &r); break;
    }
    if (overflow) {
        // When r has overflowed it is unusable, so the result is calculated again from the
        // operands in double.
        const double dp = double(p), dq = double(q);
        return Variant(op == Op::Add ? dp + dq : op == Op::Sub ? dp - dq : dp * dq);
    }
    return FromInt64(r, IsWide(x) || IsWide(y));
}

// Division yields a Double even for two integers, so 7 / 2 is 3.5. A Currency dividend keeps its
// type unless the divisor is a Date.
Variant Divide(const Variant& a, const Variant& b)
{
    const Variant x = CatOf(a) == Cat::Str ? Variant(ToDouble(a, varDouble)) : a;
    const Variant y = CatOf(b) == Cat::Str ? Variant(ToDouble(b, varDouble)) : b;
    if (CatOf(x) == Cat::Curr && CatOf(y) != Cat::Date) {
        const qint64 p = x.RawInt(), q = ToCurrency(y).Scaled();
        // A zero divisor has two outcomes, here and in the Double path: 0 / 0 is an invalid
        // operation, and any other dividend is a division by zero.
        if (q == 0) {
            if (p == 0)
                InvalidFloatOp();
            ZeroDivide();
        }
        // Both scaled values carry the factor 10000, which cancels in the quotient, so the
        // dividend is scaled once more: 1 / 3 is 10000 * 10000 / 30000, rounded to 3333, or
        // 0.3333.
        return Variant(Currency::FromScaled(RoundHalfEven128(__int128(p) * 10000, q)));
    }
    const double p = ToDouble(x, varDouble), q = ToDouble(y, varDouble);
    if (q == 0) {
        if (p == 0 || std::isnan(p))
            InvalidFloatOp();
        ZeroDivide();
    }
    return Variant(CheckedFloat(p / q));
}

// An operand of the integer operators: Booleans as -1/0, floats rounded, texts read as integers.
struct IntOperand
{
    qint64 value;
    bool wide;        // Int64 or LongWord
    bool nonOrdinal;  // float, Currency, Date or text: the result is sized by its value
};

IntOperand ToIntOperand(const Variant& v)
{
    // The target passed for text affects the error message alone; the value is still read as a
    // 64-bit integer.
    const Cat c = CatOf(v);
    return {ToInt64(v, c == Cat::Str ? varInteger : varInt64), IsWide(v),
            c != Cat::Int && c != Cat::Bool && c != Cat::Obj};
}

// Performs integer division, remainder, shifts and bitwise operations. If an operand was a float,
// date, Currency or text, the work is done in 64 bits and the result shrinks to Integer when it
// fits, so 7.0 div 2 gives the Integer 3.
Variant IntegerOp(Op op, const Variant& a, const Variant& b)
{
    const IntOperand x = ToIntOperand(a), y = ToIntOperand(b);
    const bool sized = x.nonOrdinal || y.nonOrdinal;
    const bool wide = sized || x.wide || y.wide;
    qint64 r = 0;
    switch (op) {
    case Op::IntDiv:
    case Op::Mod:
        if (y.value == 0)
            DivByZero();
        // The smallest Int64 divided by -1 has no 64-bit result and is undefined in C++ for both /
        // and %, so it is caught before the division. The 32-bit counterpart needs no test, since
        // it is calculated in 64 bits.
        if (x.value == std::numeric_limits<qint64>::min() && y.value == -1)
            throw EIntOverflow(QStringLiteral("Arithmetic overflow"));
        // Both truncate toward zero, so the remainder takes the dividend's sign: -7 div 3 is -2
        // and -7 mod 3 is -1.
        r = op == Op::IntDiv ? x.value / y.value : x.value % y.value;
        break;
    case Op::Shl:
        // The mask keeps the shift count below the operand width, as C++ requires. A 32-bit shift
        // by 33 therefore shifts by 1, so 1 shl 33 gives 2, while a wide operand is shifted by the
        // full 33.
        r = wide ? qint64(quint64(x.value) << (y.value & 63))
                 : qint64(qint32(quint32(x.value) << (y.value & 31)));
        break;
    case Op::Shr:
        // Shifting the unsigned form fills with zeros instead of copying the sign, so the Integer
        // -1 shr 28 is 15.
        r = wide ? qint64(quint64(x.value) >> (y.value & 63))
                 : qint64(qint32(quint32(x.value) >> (y.value & 31)));
        break;
    case Op::And: r = x.value & y.value; break;
    case Op::Or: r = x.value | y.value; break;
    default: r = x.value ^ y.value; break;
    }
    return FromInt64(r, wide && !sized);
}

Variant Logical(Op op, const Variant& a, const Variant& b)
{
    // Null in and/or is "unknown": False and Null is False, True or Null is True.
    if (VarIsNull(a) || VarIsNull(b)) {
        // Xor depends on both operands, so one Null already makes the result Null, and two Nulls
        // stay Null for every operator.
        if (op == Op::Xor || (VarIsNull(a) && VarIsNull(b)))
            return Null;
        const Variant& other = VarIsNull(a) ? b : a;
        CheckOperand(other);
        const bool truth = ToBool(other);
        // The deciding operand is returned as itself rather than as a Boolean, so 5 or Null gives
        // 5. A Single is widened to Double first.
        const Variant kept = other.VType() == varSingle ? Variant(other.RawDouble()) : other;
        if (op == Op::And)
            return truth ? Null : kept;
        return truth ? kept : Null;
    }
    CheckOperand(a);
    CheckOperand(b);
    const Cat ca = CatOf(a), cb = CatOf(b);
    // The result is a Boolean if both operands are, or if a Boolean meets a text. A Boolean beside
    // a number falls through to the bitwise path, where True is -1, so True and 6 gives 6.
    const bool boolean = (ca == Cat::Bool && (cb == Cat::Bool || cb == Cat::Str)) ||
                         (cb == Cat::Bool && ca == Cat::Str);
    if (boolean) {
        const bool p = ToBool(a), q = ToBool(b);
        return Variant(op == Op::And ? p && q : op == Op::Or ? p || q : p != q);
    }
    return IntegerOp(op, a, b);
}

// Common entry of the two-operand operators. The order of the checks decides the outcome: an array
// is refused even beside Null, and in arithmetic Null wins before the other operand is checked, so
// Null plus an error value is Null.
Variant Binary(Op op, const Variant& a0, const Variant& b0)
{
    if (VarIsArray(a0) || VarIsArray(b0))
        InvalidOp();
    // The logical operators branch off before the Null test because a Null operand does not always
    // make their result Null.
    if (op == Op::And || op == Op::Or || op == Op::Xor)
        return Logical(op, Substitute(a0, b0, op), Substitute(b0, a0, op));
    if (VarIsNull(a0) || VarIsNull(b0))
        return Null;
    // Both calls receive the original operands, so neither substitution can influence the other.
    const Variant a = Substitute(a0, b0, op), b = Substitute(b0, a0, op);
    CheckOperand(a);
    CheckOperand(b);
    switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul: return Arith(op, a, b);
    case Op::Dvd: return Divide(a, b);
    default: return IntegerOp(op, a, b);
    }
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) { return Binary(Op::Add, a, b); }
Variant operator-(const Variant& a, const Variant& b) { return Binary(Op::Sub, a, b); }
Variant operator*(const Variant& a, const Variant& b) { return Binary(Op::Mul, a, b); }
Variant operator/(const Variant& a, const Variant& b) { return Binary(Op::Dvd, a, b); }
Variant VarIntDiv(const Variant& a, const Variant& b) { return Binary(Op::IntDiv, a, b); }
Variant VarMod(const Variant& a, const Variant& b) { return Binary(Op::Mod, a, b); }
Variant VarShl(const Variant& a, const Variant& b) { return Binary(Op::Shl, a, b); }
Variant VarShr(const Variant& a, const Variant& b) { return Binary(Op::Shr, a, b); }
Variant VarAnd(const Variant& a, const Variant& b) { return Binary(Op::And, a, b); }
Variant VarOr(const Variant& a, const Variant& b) { return Binary(Op::Or, a, b); }
Variant VarXor(const Variant& a, const Variant& b) { return Binary(Op::Xor, a, b); }

// Negation keeps the type where the result fits and moves to a larger one at the edges, so it is
// not simply zero minus the value. Byte goes to Smallint because its negatives have no Byte form:
// 200 becomes -200.
Variant operator-(const Variant& a)
{
    const qint64 i = a.RawInt();
    switch (a.VType()) {
    case varNull: return Null;
    case varEmpty: return Variant::FromSmallint(0);
    case varBoolean: return Variant::FromSmallint(a.RawBool() ? 1 : 0);  // True is -1
    case varShortInt:
        // The smallest value of a signed type has no positive counterpart in that type, so -128
        // turns into the Smallint 128.
        return i == -128 ? Variant::FromSmallint(128) : Variant::FromShortInt(qint8(-i));
    case varSmallint:
        return i == -32768 ? Variant(32768) : Variant::FromSmallint(qint16(-i));
    case varByte: return Variant::FromSmallint(qint16(-i));
    case varInteger:
    // Negating in 64 bits is exact for these types; the smallest Integer becomes 2147483648 and is
    // returned as Int64.
    case varWord: return FromInt64(-i, false);
    case varLongWord: return FromInt64(-i, false);
    case varInt64:
        // No wider integer type is left, so this one value becomes the Double 2^63.
        if (i == std::numeric_limits<qint64>::min())
            return Variant(-double(i));
        return Variant(-i);
    case varSingle:
    case varDouble: return Variant(-a.RawDouble());
    case varCurrency: {
        if (i == std::numeric_limits<qint64>::min())
            Overflow();
        return Variant(Currency::FromScaled(-i));
    }
    case varDate: return DateResult(-a.RawDouble());
    case varString: case varOleStr: return Variant(-ToDouble(a, varDouble));
    // CheckOperand throws the cast error for error values and objects; whatever it lets through,
    // such as an object handle, ends as an invalid operation.
    default: CheckOperand(a); InvalidOp();
    }
}

// Integers are complemented at their own width and keep their type, so a Byte 5 becomes 250 and an
// Integer 5 becomes -6. Booleans are inverted logically.
Variant VarNot(const Variant& a)
{
    const qint64 i = a.RawInt();
    switch (a.VType()) {
    case varNull: return Null;
    case varEmpty: return Variant::FromShortInt(-1);
    case varBoolean: return Variant(!a.RawBool());
    case varShortInt: return Variant::FromShortInt(qint8(~i));
    case varSmallint: return Variant::FromSmallint(qint16(~i));
    case varInteger: return Variant(qint32(~i));
    case varInt64: return Variant(qint64(~i));
    case varByte: return Variant::FromByte(quint8(~i));
    case varWord: return Variant::FromWord(quint16(~i));
    case varLongWord: return Variant::FromLongWord(quint32(~i));
    case varSingle: case varDouble: case varDate: case varCurrency:
        // Non-integers are rounded first and the result is sized by value, so 2.0 gives the
        // Integer -3.
        return FromInt64(~ToInt64(a, varInteger), false);
    case varString: case varOleStr: {
        qint64 n;
        // Integer text is complemented bitwise, so "5" gives -6. Other text is read as a Boolean
        // and inverted, so "True" gives False, and unreadable text throws from ToBool.
        if (TryStrToInt64(a.RawString(), n))
            return FromInt64(~n, false);
        return Variant(!ToBool(a));
    }
    default: CheckOperand(a); InvalidOp();
    }
}

// ---- comparisons ------------------------------------------------------------------------------

namespace {

TVariantRelationship Sign(double d)
{
    return d < 0 ? vrLessThan : d > 0 ? vrGreaterThan : vrEqual;
}

template <typename T>
TVariantRelationship Order(T p, T q)
{
    if (p < q)
        return vrLessThan;
    if (q < p)
        return vrGreaterThan;
    // If neither value is smaller and they are not equal, one of them is NaN. vrNotEqual then
    // makes every ordering operator return False.
    return p == q ? vrEqual : vrNotEqual;  // NaN
}

}  // namespace

// Returns the relation of a to b, on which all six comparison operators rest. Mixed types are
// brought to a common one, and this can throw: comparing "abc" with 1 fails as a cast instead of
// reporting inequality.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b)
{
    if (VarIsArray(a) || VarIsArray(b))
        InvalidOp();
    // Unassigned orders before Null, Null before every value.
    for (TVarType low : {varEmpty, varNull}) {
        // The loop tries varEmpty before varNull, which yields the order stated above: Unassigned
        // against Null is settled in the first pass as less, and two values of the same kind are
        // equal.
        const bool la = a.VType() == low, lb = b.VType() == low;
        if (la || lb)
            return la && lb ? vrEqual : la ? vrLessThan : vrGreaterThan;
    }
    const Cat ca = CatOf(a), cb = CatOf(b);
    if (ca == Cat::Disp && cb == Cat::Disp)  // the same object, or not
        return a.RawInt() == b.RawInt() ? vrEqual : vrNotEqual;
    // Error values are compared by code before CheckOperand, which would reject them. An error
    // beside any other value still throws there.
    if (ca == Cat::Err && cb == Cat::Err)
        return Order(a.RawInt(), b.RawInt());
    CheckOperand(a);
    CheckOperand(b);
    if (ca == Cat::Str && cb == Cat::Str)
        return Sign(a.RawString().compare(b.RawString(), Qt::CaseSensitive));
    if (ca == Cat::Str || cb == Cat::Str) {
        const Variant& text = ca == Cat::Str ? a : b;
        const Variant& other = ca == Cat::Str ? b : a;
        const Cat co = CatOf(other);
        TVariantRelationship r;
        // The comparison is case-sensitive, so "True" equals True but "true" does not, although
        // ToBool accepts both.
        if (co == Cat::Bool)  // a Boolean beside a text compares as its text
            r = Sign(text.RawString().compare(ToText(other), Qt::CaseSensitive));
        else if (co == Cat::Date)
            r = Order(ToDate(text), other.RawDouble());
        else
            r = Order(ToDouble(text, varDouble), ToDouble(other, varDouble));
        // The relation was worked out with the text on the left, so it is mirrored when the text
        // was the right operand. vrEqual and vrNotEqual are the same either way.
        if (ca != Cat::Str)
            r = r == vrLessThan ? vrGreaterThan : r == vrGreaterThan ? vrLessThan : r;
        return r;
    }
    // Compares 0 with 1, so False sorts before True. The numeric value -1 for True would reverse
    // that order.
    if (ca == Cat::Bool && cb == Cat::Bool)
        return Order(int(a.RawBool()), int(b.RawBool()));
    if (ca == Cat::Date || cb == Cat::Date)
        return Order(ToDate(a), ToDate(b));
    // Comparing the scaled integers is exact, whereas a Currency beside another number is compared
    // as double below.
    if (ca == Cat::Curr && cb == Cat::Curr)
        return Order(a.RawInt(), b.RawInt());
    // Whole numbers are compared in 64 bits because double cannot tell all integers above 2^53
    // apart.
    const bool integral = (ca == Cat::Int || ca == Cat::Bool || ca == Cat::Obj) &&
                          (cb == Cat::Int || cb == Cat::Bool || cb == Cat::Obj);
    if (integral)
        return Order(ToInt64(a, varInt64), ToInt64(b, varInt64));
    return Order(ToDouble(a, varDouble), ToDouble(b, varDouble));
}

bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }
bool operator!=(const Variant& a, const Variant& b) { return VarCompareValue(a, b) != vrEqual; }
bool operator<(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrLessThan; }
bool operator>(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrGreaterThan; }

bool operator<=(const Variant& a, const Variant& b)
{
    const auto r = VarCompareValue(a, b);
    // Tests for the two accepted outcomes rather than negating >, since vrNotEqual must give False
    // here.
    return r == vrLessThan || r == vrEqual;
}

bool operator>=(const Variant& a, const Variant& b)
{
    const auto r = VarCompareValue(a, b);
    return r == vrGreaterThan || r == vrEqual;
}
