#pragma once

// The run-time library's variant: a value that carries its own type code and converts and
// combines by the library's rules. The script engine and the report library pass every value as
// one of these.
//
// Kinds: Unassigned (varEmpty) and Null kept apart; Boolean; ShortInt, Smallint, Integer, Int64,
// Byte, Word, LongWord; Single, Double, Currency; Date; String (QString); Error (a 32-bit code);
// arrays of one to three dimensions; and varObject, our own code for an object reference held
// as an integer handle (0 for none) that the script engine maps to its objects.
//
// Conversions: to integers floats round half to even and ordinal narrowing wraps; texts are read
// with the process FormatSettings (integers also in "$" hexadecimal); a Boolean is -1 or 0 as a
// number and "True" or "False" as a text; a text is a Boolean when it reads "True"/"False" in any
// case or as a number (nonzero is True). Dates are written with DateTimeToStr.
//
// Conversions and operators raise EVariantError (or a descendant) for what cannot be converted,
// EZeroDivide / EInvalidOp for "/" by zero, EDivByZero for div and mod by zero.
//
// tools/rtl-oracle/variant_oracle.pas prints these rules as Free Pascal's variants unit applies
// them; platform/rtl/tests/fixtures/variant_table.txt lists every case and where we differ, why.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QList>
#include <QString>
#include <initializer_list>
#include <memory>

using TVarType = quint16;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varStrArg = 0x0048;
constexpr TVarType varString = 0x0100;
constexpr TVarType varAny = 0x0101;
// Object reference held as an integer handle. Deliberately outside the library's codes (and
// below varTypeMask, so an array of them is varArray | varObject).
constexpr TVarType varObject = 0x0800;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

// Fixed point with four decimals in a 64-bit integer, as the library's Currency.
class Currency
{
public:
    constexpr Currency() = default;
    static constexpr Currency FromScaled(qint64 scaled)
    {
        Currency c;
        c.scaled_ = scaled;
        return c;
    }
    // Rounds to four decimals, halves to even; EVariantOverflowError outside the range.
    static Currency FromDouble(double value);
    constexpr qint64 Scaled() const { return scaled_; }
    double ToDouble() const { return double(scaled_) / 10000.0; }
    // Shortest exact decimal text with the given separator ("1.5", "-0.0001", "12").
    QString ToString(QChar decimalSeparator) const;

    friend constexpr bool operator==(Currency a, Currency b) { return a.scaled_ == b.scaled_; }
    friend constexpr bool operator<(Currency a, Currency b) { return a.scaled_ < b.scaled_; }

private:
    qint64 scaled_ = 0;
};

class IDispatch;
class Variant;
using VariantList = QList<Variant>;

class Variant
{
public:
    constexpr Variant() noexcept {}  // Unassigned
    Variant(bool value) : type_(varBoolean) { v_.i = value ? 1 : 0; }
    Variant(int value) : type_(varInteger) { v_.i = value; }
    Variant(qint64 value) : type_(varInt64) { v_.i = value; }
    Variant(long value) : type_(varInt64) { v_.i = value; }
    Variant(unsigned int value) : type_(varLongWord) { v_.i = value; }
    Variant(double value) : type_(varDouble) { v_.d = value; }
    Variant(float value) : type_(varSingle) { v_.d = value; }
    Variant(Currency value) : type_(varCurrency) { v_.i = value.Scaled(); }
    Variant(const QString& value) : type_(varString), str_(value) {}
    Variant(const char* value) : type_(varString), str_(QString::fromUtf8(value)) {}

    static Variant MakeNull();
    struct NullTag {};
    constexpr explicit Variant(NullTag) noexcept : type_(varNull) {}
    static Variant FromShortInt(qint8 value);
    static Variant FromSmallint(qint16 value);
    static Variant FromByte(quint8 value);
    static Variant FromWord(quint16 value);
    static Variant FromLongWord(quint32 value);
    static Variant FromDate(TDateTime value);
    static Variant FromObject(qint64 handle);
    static Variant FromError(qint32 code);
    // A varDispatch sharing the object; Null for none.
    static Variant FromDispatch(std::shared_ptr<IDispatch> object);

    TVarType VType() const;

    // Conversions by the library's rules; EVariantError family when impossible.
    bool AsBoolean() const;
    qint32 AsInteger() const;
    qint64 AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDate() const;
    QString AsString() const;     // Null raises; see VarToStr for the lenient form
    qint64 AsObject() const;      // the handle; integers pass, Null raises
    qint32 AsError() const;
    // The object of a varDispatch, never nullptr; any other value raises EVariantTypeCastError.
    std::shared_ptr<IDispatch> AsDispatch() const;

    // Element access for arrays (one index per dimension). Put copies the array first when it
    // is shared with another variant, and converts the value to the element type.
    Variant GetElement(std::initializer_list<int> indices) const;
    Variant GetElement(const QList<int>& indices) const;
    void PutElement(std::initializer_list<int> indices, const Variant& value);
    void PutElement(const QList<int>& indices, const Variant& value);

    // Raw stored integer, for the converters in Variant.cpp.
    qint64 RawInt() const { return v_.i; }
    double RawDouble() const { return v_.d; }
    bool RawBool() const { return v_.i != 0; }
    const QString& RawString() const { return str_; }

    struct ArrayData;
    const ArrayData* Array() const { return arr_.get(); }

    friend Variant VarArrayCreate(const QList<int>& bounds, TVarType elementType);
    friend void VarArrayRedim(Variant& array, int highBound);

private:
    constexpr Variant(TVarType type, qint64 i) noexcept : type_(type), v_{.i = i} {}
    void Detach();

    TVarType type_ = varEmpty;
    union
    {
        qint64 i;   // Boolean (1/0), integers, Currency (scaled), Error, object handles
        double d;   // Single (widened), Double, Date
    } v_{};
    QString str_;
    // The elements of an array. A varDispatch keeps its object alive here instead (a pointer that
    // shares the object's ownership but points at no array), and the object's address in v_.i.
    std::shared_ptr<ArrayData> arr_;
};

// Unassigned and Null, as the library's constants (constant-initialised, so usable from other
// files' static initialisers).
extern const Variant Unassigned;
extern const Variant Null;

struct Variant::ArrayData
{
    TVarType elementType = varVariant;
    QList<int> lowBounds;
    QList<int> counts;
    QList<Variant> elements;  // last index varies fastest
};

// ---- type tests -------------------------------------------------------------------------------
TVarType VarType(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsClear(const Variant& v);       // Unassigned
bool VarIsArray(const Variant& v);
bool VarIsNumeric(const Variant& v);     // integers, floats, Currency, Boolean
bool VarIsOrdinal(const Variant& v);     // integers and Boolean
bool VarIsFloat(const Variant& v);       // Single, Double, Currency, Date
bool VarIsStr(const Variant& v);
bool VarIsObject(const Variant& v);
QString VarTypeName(TVarType type);      // "Integer", "String", "Array Variant" ...

// ---- conversions ------------------------------------------------------------------------------
Variant VarAsType(const Variant& v, TVarType type);
// The value as text; Null (and Unassigned) give the empty text.
QString VarToStr(const Variant& v);
QString VarToStrDef(const Variant& v, const QString& defaultText);  // the default for Null
Variant VarFromDateTime(TDateTime value);
TDateTime VarToDateTime(const Variant& v);
Variant VarAsError(qint32 code);

// ---- arrays -----------------------------------------------------------------------------------
// bounds holds a low and a high bound per dimension (one to three dimensions). Elements start as
// Unassigned for varVariant and as the element type's zero otherwise.
Variant VarArrayCreate(const QList<int>& bounds, TVarType elementType);
// A one-dimensional array of Variants indexed from 0.
Variant VarArrayOf(const QList<Variant>& values);
int VarArrayDimCount(const Variant& array);
int VarArrayLowBound(const Variant& array, int dim);    // dim from 1
int VarArrayHighBound(const Variant& array, int dim);
// Changes the high bound of the last dimension, keeping the elements that remain.
void VarArrayRedim(Variant& array, int highBound);

// ---- operators --------------------------------------------------------------------------------
// Null propagates (and/or follow three-valued logic); Unassigned counts as 0, or as the empty
// text beside a text; "+" on two texts joins them; a text beside a number is read as a number.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);  // always floating (Currency stays)
Variant operator-(const Variant& a);
Variant VarIntDiv(const Variant& a, const Variant& b);  // div
Variant VarMod(const Variant& a, const Variant& b);
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);

// Comparisons give Booleans, never Null: Null equals only Null and orders below every value but
// Unassigned, which orders below everything else.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
bool operator!=(const Variant& a, const Variant& b);
bool operator<(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);
