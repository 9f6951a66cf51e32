/*
 * Saves the published and custom properties of an object to a binary stream and reads them back. A
 * value is a type tag of one byte followed by its data, with numbers in little-endian order, while
 * property names are length-prefixed text without a tag. WriteProperties and ReadProperties drive
 * the two directions, and both call the object's DefineProperties, so one declaration there serves
 * saving and loading. References to components travel as names; between BeginReferences and
 * EndReferences they are queued, and FixupReferences sets them once the objects exist. Names with
 * an owner part are looked up in a process-wide list guarded by a mutex.
 */
#include "platform/rtl/Filer.h"

#include <QtEndian>

#include <cmath>
#include <algorithm>
#include <mutex>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Variant.h"

// ---- ten-byte extended ------------------------------------------------------------------------

QByteArray DoubleToExtended80(double value)
{
    // The ten bytes are a 64-bit mantissa, whose top bit is the explicit integer bit, then a
    // 16-bit word with the sign and a 15-bit exponent biased by 16383. For zero both parts stay 0.
    quint64 mantissa = 0;
    quint16 exponent = 0;
    // The sign bit is taken instead of a comparison with 0, so negative zero keeps its sign.
    const bool negative = std::signbit(value);
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ULL;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ULL;
    } else if (value != 0) {
        int e = 0;
        const double fraction = std::frexp(std::fabs(value), &e);  // [0.5, 1)
        // For 1.0 the fraction is 0.5 and e is 1: the mantissa becomes 2^63 and the exponent 1 - 1
        // + 16383 = 16383. A double has 53 significant bits, so the product is a whole number and
        // nothing is lost.
        mantissa = quint64(std::ldexp(fraction, 64));
        exponent = quint16(e - 1 + 16383);
    }
    if (negative)
        exponent |= 0x8000;
    QByteArray bytes(10, '\0');
    qToLittleEndian(mantissa, bytes.data());
    qToLittleEndian(exponent, bytes.data() + 8);
    return bytes;
}

double Extended80ToDouble(const char *bytes)
{
    const quint64 mantissa = qFromLittleEndian<quint64>(bytes);
    const quint16 signExp = qFromLittleEndian<quint16>(bytes + 8);
    const bool negative = signExp & 0x8000;
    const int exponent = signExp & 0x7FFF;
    double value;
    // The shift drops the integer bit; if other mantissa bits remain the value is NaN, otherwise
    // infinity. In the ordinary case the mantissa counts as a whole number, hence the extra 63:
    // 2^63 with exponent 16383 gives 2^63 * 2^-63 = 1.
    if (exponent == 0x7FFF)
        value = (mantissa << 1) ? std::nan("") : INFINITY;
    else if (exponent == 0 && mantissa == 0)
        value = 0;
    else
        value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

// ---- writer -----------------------------------------------------------------------------------

void TWriter::DefineProperty(const QString &name, const TReaderProc &, const TWriterProc &write,
                             bool hasData)
{
    // The reading callback is ignored here, as the writing one is in TReader. Without data not
    // even the name is written, since a name in the stream must be followed by a value.
    if (hasData && write) {
        WritePropName(name);
        write(this);
    }
}

void TWriter::DefineBinaryProperty(const QString &name, const TStreamProc &, const TStreamProc &write,
                                   bool hasData)
{
    if (hasData && write) {
        WritePropName(name);
        // The callback writes to memory first because WriteBinary puts the size in front of the
        // data.
        TMemoryStream data;
        write(&data);
        WriteBinary(data.Bytes());
    }
}

void TWriter::WriteValue(TValueType value)
{
    const quint8 b = value;
    Write(&b, 1);
}

void TWriter::WriteInteger(qint64 value)
{
    // Takes the narrowest form that holds the value: 127 needs one byte, 128 needs two, 40000
    // needs four. ReadInteger accepts the four widths, so the choice does not matter to the
    // reader.
    if (value >= -128 && value <= 127) {
        WriteValue(vaInt8);
        const qint8 v = qint8(value);
        Write(&v, 1);
    } else if (value >= -32768 && value <= 32767) {
        WriteValue(vaInt16);
        char b[2];
        qToLittleEndian(qint16(value), b);
        Write(b, 2);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteValue(vaInt32);
        char b[4];
        qToLittleEndian(qint32(value), b);
        Write(b, 4);
    } else {
        WriteValue(vaInt64);
        char b[8];
        qToLittleEndian(value, b);
        Write(b, 8);
    }
}

void TWriter::WriteChar(QChar value)
{
    // A code below 256 fits a string of length one: 'A' is stored as the tag, 1 and 65. Higher
    // codes need the UTF-16 form.
    if (value.unicode() < 256) {
        WriteValue(vaString);
        const quint8 b[2] = {1, quint8(value.unicode())};
        Write(b, 2);
    } else {
        WriteWideString(QString(value));
    }
}

void TWriter::WriteFloat(double value)
{
    WriteValue(vaExtended);
    Write(DoubleToExtended80(value).constData(), 10);
}

void TWriter::WriteString(const QString &value)
{
    // The limit counts UTF-8 bytes, not characters: 200 Cyrillic letters take 400 bytes and go to
    // the long form with its four-byte length.
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() <= 255) {
        WriteValue(vaString);
        const quint8 len = quint8(bytes.size());
        Write(&len, 1);
        Write(bytes.constData(), bytes.size());
    } else {
        WriteLongString(bytes);
    }
}

void TWriter::WriteLongString(const QByteArray &bytes)
{
    WriteValue(vaLString);
    char b[4];
    qToLittleEndian(qint32(bytes.size()), b);
    Write(b, 4);
    Write(bytes.constData(), bytes.size());
}

void TWriter::WriteWideString(const QString &value)
{
    // The length that follows counts UTF-16 units, not bytes; ReadString doubles it to find the
    // size of the data.
    WriteValue(vaWString);
    char b[4];
    qToLittleEndian(qint32(value.size()), b);
    Write(b, 4);
    QByteArray data(value.size() * 2, '\0');
    qToLittleEndian<quint16>(value.utf16(), value.size(), data.data());
    Write(data.constData(), data.size());
}

void TWriter::WriteIdent(const QString &ident)
{
    // These four words have tags of their own and carry no text. ReadIdent turns the tags back
    // into words, so a Boolean enumeration passes through the same calls as other enumerations.
    // The case is not kept: "TRUE" comes back as "True".
    if (ident.compare(u"False", Qt::CaseInsensitive) == 0)
        WriteValue(vaFalse);
    else if (ident.compare(u"True", Qt::CaseInsensitive) == 0)
        WriteValue(vaTrue);
    else if (ident.compare(u"nil", Qt::CaseInsensitive) == 0)
        WriteValue(vaNil);
    else if (ident.compare(u"Null", Qt::CaseInsensitive) == 0)
        WriteValue(vaNull);
    else {
        WriteValue(vaIdent);
        WriteStr(ident);
    }
}

void TWriter::WriteSet(quint32 bits, const TTypeInfo *setType)
{
    WriteValue(vaSet);
    // Members are stored by name, in order of their ordinals: bits 5 writes the names of elements
    // 0 and 2. The empty name at the end is what ReadSet stops at.
    const TTypeInfo *element = setType ? setType->CompType : nullptr;
    for (int i = 0; i < 32; ++i)
        if (bits & (quint32(1) << i))
            WriteStr(element ? GetEnumName(element, i) : QString::number(i));
    WriteStr(QString());
}

void TWriter::WriteBinary(const QByteArray &bytes)
{
    WriteValue(vaBinary);
    char b[4];
    qToLittleEndian(qint32(bytes.size()), b);
    Write(b, 4);
    Write(bytes.constData(), bytes.size());
}

void TWriter::WriteVariant(const Variant &value)
{
    switch (value.VType()) {
    // Empty and Null are different states and get different tags, which ReadVariant maps back to
    // the same two states.
    case varEmpty:
        WriteValue(vaNil);
        break;
    case varNull:
        WriteValue(vaNull);
        break;
    case varBoolean:
        WriteBoolean(value.AsBoolean());
        break;
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        WriteInteger(value.AsInt64());
        break;
    // These types share the extended form, so a date or currency value comes back as a plain
    // floating-point number.
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
        WriteFloat(value.AsDouble());
        break;
    // Other types are saved as their text and are read back as strings.
    default:
        WriteString(VarToStr(value));
        break;
    }
}

void TWriter::WritePropName(const QString &name)
{
    // While a sub-object is being written the prefix holds its path, such as "Font.", so its Size
    // goes out as "Font.Size". Names from DefineProperty get the same prefix.
    WriteStr(FPropPath + name);
}

void TWriter::WriteStr(const QString &shortString)
{
    // No type tag is written here, unlike in WriteString; ReadStr is the counterpart. The length
    // has one byte, so bytes past 255 are dropped.
    QByteArray bytes = shortString.toUtf8();
    if (bytes.size() > 255)
        bytes.truncate(255);
    const quint8 len = quint8(bytes.size());
    Write(&len, 1);
    Write(bytes.constData(), bytes.size());
}

void TWriter::WriteCollection(TCollection *collection)
{
    // The items are property lists with their own begin and end marks, and a final end mark closes
    // the collection. A null collection is written like an empty one.
    WriteValue(vaCollection);
    if (collection)
        for (int i = 0; i < collection->Count(); ++i) {
            WriteListBegin();
            WriteProperties(collection->Items(i));
            WriteListEnd();
        }
    WriteListEnd();
}

void TWriter::WriteProperties(TPersistent *instance)
{
    // The end mark is left to the caller, because the properties of a sub-object belong to the
    // list of the object that holds it.
    for (const TPropInfo *prop : GetPropList(instance))
        if (prop->IsReadable() && prop->IsStored(instance))
            WriteProperty(instance, prop);
    instance->DefineProperties(this);
}

void TWriter::WriteProperty(TPersistent *instance, const TPropInfo *prop)
{
    switch (prop->Kind()) {
    case tkInteger:
    case tkChar:
    case tkEnumeration:
    case tkSet: {
        const qint64 value = GetOrdProp(instance, prop);
        // A default value is left out, and the reader then does not touch the property. The
        // declared default must therefore equal what a newly built object holds, or the value
        // changes on loading.
        if (prop->HasDefault && value == prop->Default)
            return;
        WritePropName(prop->Name);
        if (prop->Kind() == tkInteger)
            WriteInteger(value);
        else if (prop->Kind() == tkChar)
            WriteChar(QChar(char16_t(value)));
        else if (prop->Kind() == tkEnumeration)
            WriteIdent(GetEnumName(prop->Type(), int(value)));
        else
            WriteSet(quint32(value), prop->Type());
        return;
    }
    case tkFloat: {
        const double value = GetFloatProp(instance, prop);
        // Zero is left out without looking at the declared default, as are the empty string and
        // the Empty variant below. On loading the object keeps what it already has.
        if (value == 0)
            return;
        WritePropName(prop->Name);
        WriteFloat(value);
        return;
    }
    case tkString: {
        const QString value = GetStrProp(instance, prop);
        if (value.isEmpty())
            return;
        WritePropName(prop->Name);
        WriteString(value);
        return;
    }
    case tkVariant: {
        const Variant value = GetVariantProp(instance, prop);
        if (value.VType() == varEmpty)
            return;
        WritePropName(prop->Name);
        WriteVariant(value);
        return;
    }
    case tkClass: {
        TObject *value = GetObjectProp(instance, prop);
        // A reference is saved as a name, not as the object's contents; a null one is left out.
        if (prop->IsComponentReference()) {
            auto *component = static_cast<TComponent *>(value);
            if (!component)
                return;
            WritePropName(prop->Name);
            // A component owned by something other than Root gets a dotted name, such as
            // "Module1.Query1". FindReference splits it at the dot and searches the owner among
            // the global components.
            if (Root && component->Owner() && component->Owner() != Root)
                WriteIdent(component->Owner()->Name() + u'.' + component->Name());
            else
                WriteIdent(component->Name());
            return;
        }
        if (auto *collection = dynamic_cast<TCollection *>(value)) {
            WritePropName(prop->Name);
            WriteCollection(collection);
            return;
        }
        if (auto *sub = dynamic_cast<TPersistent *>(value)) {
            // The path grows by one part per level and is restored afterwards, so the next
            // property of the outer object does not inherit it.
            const QString saved = FPropPath;
            FPropPath += prop->Name + u'.';
            WriteProperties(sub);
            FPropPath = saved;
        }
        return;
    }
    // Kinds without a case, tkMethod among them, are not saved.
    default:
        return;
    }
}

// ---- reader -----------------------------------------------------------------------------------

namespace {

[[noreturn]] void InvalidValue()
{
    throw EReadError(QStringLiteral("Invalid property value"));
}

[[noreturn]] void PropertyError(const QString &name)
{
    throw EReadError(QStringLiteral("Property %1 does not exist").arg(name));
}

} // namespace

TReader::~TReader() = default;

void TReader::DefineProperty(const QString &name, const TReaderProc &read, const TWriterProc &,
                             bool)
{
    // ReadProperty puts the wanted name in FPropName before calling DefineProperties. Clearing it
    // reports that the value was taken, and it also makes later definitions in the same call pass
    // by, so the first match wins.
    if (!FPropName.isEmpty() && read && name.compare(FPropName, Qt::CaseInsensitive) == 0) {
        FPropName.clear();
        read(this);
    }
}

void TReader::DefineBinaryProperty(const QString &name, const TStreamProc &read, const TStreamProc &,
                                   bool)
{
    if (!FPropName.isEmpty() && read && name.compare(FPropName, Qt::CaseInsensitive) == 0) {
        FPropName.clear();
        if (ReadValue() != vaBinary)
            InvalidValue();
        char b[4];
        Read(b, 4);
        const qint32 size = qFromLittleEndian<qint32>(b);
        // A negative size, or one larger than the rest of the stream, is refused before anything
        // is copied.
        if (size < 0 || size > FStream->Size() - FStream->Position())
            InvalidValue();
        TMemoryStream data;
        data.CopyFrom(FStream, size);
        // Copying leaves the position at the end, and the callback expects to read from the start.
        data.SetPosition(0);
        read(&data);
    }
}

TValueType TReader::ReadValue()
{
    quint8 b;
    Read(&b, 1);
    return TValueType(b);
}

TValueType TReader::NextValue()
{
    const TValueType v = ReadValue();
    // Peeking works by stepping back over the one-byte tag, so the stream must be able to seek.
    FStream->Seek(-1, soCurrent);
    return v;
}

void TReader::ReadListBegin()
{
    if (ReadValue() != vaList)
        InvalidValue();
}

void TReader::ReadListEnd()
{
    if (ReadValue() != vaNull)
        InvalidValue();
}

qint64 TReader::ReadInteger()
{
    char b[8];
    switch (ReadValue()) {
    case vaInt8:
        Read(b, 1);
        // The signed type matters: byte 0xFF is -1 here, not 255.
        return qint8(b[0]);
    case vaInt16:
        Read(b, 2);
        return qFromLittleEndian<qint16>(b);
    case vaInt32:
        Read(b, 4);
        return qFromLittleEndian<qint32>(b);
    case vaInt64:
        Read(b, 8);
        return qFromLittleEndian<qint64>(b);
    default:
        InvalidValue();
    }
}

bool TReader::ReadBoolean()
{
    switch (ReadValue()) {
    case vaTrue:
        return true;
    case vaFalse:
        return false;
    default:
        InvalidValue();
    }
}

QChar TReader::ReadChar()
{
    const QString s = ReadString();
    // Exactly one UTF-16 unit is accepted. An empty string is refused, and so is a character that
    // needs a surrogate pair.
    if (s.size() != 1)
        InvalidValue();
    return s[0];
}

double TReader::ReadFloat()
{
    // The tag is only peeked at, because ReadInteger needs to read it itself. Whole numbers stored
    // as integers are thus accepted for floating-point properties.
    const TValueType type = NextValue();
    if (type != vaExtended && type != vaSingle && type != vaCurrency && type != vaDate)
        return double(ReadInteger());
    ReadValue();
    char b[10];
    switch (type) {
    case vaExtended:
        Read(b, 10);
        return Extended80ToDouble(b);
    case vaDate:
        Read(b, 8);
        return qFromLittleEndian<double>(b);
    case vaSingle:
        Read(b, 4);
        return qFromLittleEndian<float>(b);
    // What remains is vaCurrency, a 64-bit integer counting ten-thousandths: 12500 gives 1.25.
    default:
        Read(b, 8);
        return double(qFromLittleEndian<qint64>(b)) / 10000.0;
    }
}

QString TReader::ReadString()
{
    const TValueType type = ReadValue();
    qint64 length;
    char b[4];
    if (type == vaString || type == vaIdent) {
        quint8 len;
        Read(&len, 1);
        length = len;
    } else if (type == vaLString || type == vaWString || type == vaUTF8String) {
        Read(b, 4);
        length = qFromLittleEndian<qint32>(b);
    } else {
        InvalidValue();
    }
    // The length is held in 64 bits, so doubling the largest 32-bit count does not overflow. The
    // comparison with the rest of the stream comes before the buffer is allocated, so a damaged
    // length ends in an error instead of a huge allocation.
    const qint64 bytes = type == vaWString ? length * 2 : length;
    if (length < 0 || bytes > FStream->Size() - FStream->Position())
        InvalidValue();
    QByteArray data(bytes, '\0');
    Read(data.data(), bytes);
    if (type == vaWString) {
        QString s(length, Qt::Uninitialized);
        qFromLittleEndian<quint16>(data.constData(), length, s.data());
        return s;
    }
    if (type == vaUTF8String)
        return QString::fromUtf8(data);
    // The remaining tags do not tell the encoding; WriteString itself puts UTF-8 under them.
    return Utf8OrAnsiToUnicode(data);
}

QString TReader::ReadIdent()
{
    switch (ReadValue()) {
    case vaIdent: {
        return ReadStr();
    }
    case vaFalse:
        return QStringLiteral("False");
    case vaTrue:
        return QStringLiteral("True");
    case vaNil:
        return QStringLiteral("nil");
    case vaNull:
        return QStringLiteral("Null");
    default:
        InvalidValue();
    }
}

quint32 TReader::ReadSet(const TTypeInfo *setType)
{
    if (ReadValue() != vaSet)
        InvalidValue();
    const TTypeInfo *element = setType ? setType->CompType : nullptr;
    quint32 bits = 0;
    for (;;) {
        const QString name = ReadStr();
        if (name.isEmpty())
            return bits;
        const int ordinal = element ? GetEnumValue(element, name) : -1;
        // An unknown name gives a negative ordinal and fails the whole read. The upper limit keeps
        // the shift below within the 32 bits of the result.
        if (ordinal < 0 || ordinal >= 32)
            InvalidValue();
        bits |= quint32(1) << ordinal;
    }
}

Variant TReader::ReadVariant()
{
    switch (NextValue()) {
    case vaNil:
        ReadValue();
        return Variant();
    case vaNull:
        ReadValue();
        return Variant::MakeNull();
    case vaInt8:
    case vaInt16:
    case vaInt32:
        // The three narrow forms become int. Since the writer picks the width by value, a 64-bit
        // variant holding 5 comes back as int.
        return Variant(int(ReadInteger()));
    case vaInt64:
        return Variant(ReadInteger());
    case vaExtended:
    case vaSingle:
    case vaCurrency:
    case vaDate:
        return Variant(ReadFloat());
    case vaFalse:
    case vaTrue:
        return Variant(ReadBoolean());
    // ReadString reads the tag again and refuses those that are not text.
    default:
        return Variant(ReadString());
    }
}

void TReader::ReadCollection(TCollection *collection)
{
    if (ReadValue() != vaCollection)
        InvalidValue();
    collection->BeginUpdate();
    // The update count must be balanced even when an item fails to read, otherwise the collection
    // would stay in its updating state.
    try {
        // Loading replaces the existing items instead of adding to them.
        collection->Clear();
        while (!EndOfList()) {
            const TValueType next = NextValue();
            if (next == vaInt8 || next == vaInt16 || next == vaInt32)
                ReadInteger();  // the item's order, not needed: items are added in turn
            TCollectionItem *item = collection->Add();
            ReadListBegin();
            ReadProperties(item);
        }
        ReadListEnd();
    } catch (...) {
        collection->EndUpdate();
        throw;
    }
    collection->EndUpdate();
}

void TReader::SkipValue(int depth)
{
    // Lists and collections nest by recursion, so the depth is limited and a damaged stream ends
    // in a read error before the stack runs out.
    if (depth > MaxDepth)
        InvalidValue();
    char b[10];
    switch (ReadValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
        return;
    case vaList:
        while (!EndOfList())
            SkipValue(depth + 1);
        ReadListEnd();
        return;
    case vaInt8:
        Read(b, 1);
        return;
    case vaInt16:
        Read(b, 2);
        return;
    case vaInt32:
    case vaSingle:
        Read(b, 4);
        return;
    case vaInt64:
    case vaCurrency:
    case vaDate:
        Read(b, 8);
        return;
    case vaExtended:
        Read(b, 10);
        return;
    case vaString:
    case vaIdent:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        // ReadString expects the tag, so the position goes back by one byte. The text is decoded
        // and thrown away.
        FStream->Seek(-1, soCurrent);
        ReadString();
        return;
    case vaBinary: {
        Read(b, 4);
        const qint32 size = qFromLittleEndian<qint32>(b);
        if (size < 0 || size > FStream->Size() - FStream->Position())
            InvalidValue();
        FStream->Seek(size, soCurrent);
        return;
    }
    case vaSet:
        // A set ends with an empty name, so the loop consumes the terminator as well.
        while (!ReadStr().isEmpty()) {
        }
        return;
    case vaCollection:
        while (!EndOfList()) {
            const TValueType next = NextValue();
            if (next == vaInt8 || next == vaInt16 || next == vaInt32)
                ReadInteger();
            ReadListBegin();
            while (!EndOfList()) {
                // Within an item a name without a tag comes before the value, unlike in a plain
                // list, where values follow one another directly.
                ReadStr();
                SkipValue(depth + 1);
            }
            ReadListEnd();
        }
        ReadListEnd();
        return;
    default:
        InvalidValue();
    }
}

QString TReader::ReadStr()
{
    quint8 len;
    Read(&len, 1);
    QByteArray data(len, '\0');
    Read(data.data(), len);
    // A length of 0 gives an empty string, which ends a set.
    return Utf8OrAnsiToUnicode(data);
}

void TReader::ReadProperties(TPersistent *instance)
{
    while (!EndOfList())
        ReadProperty(instance);
    ReadListEnd();
}

void TReader::ReadProperty(TPersistent *instance)
{
    const QString path = ReadStr();
    // For "Font.Size" the loop fetches the Font object of the instance and leaves Size as the name
    // to read from it. A part that is missing, is not a class property or holds no TPersistent is
    // an error, since sub-objects are not created here.
    const QStringList parts = path.split(u'.');
    TPersistent *target = instance;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const TPropInfo *prop = GetPropInfo(target, parts[i]);
        if (!prop || prop->Kind() != tkClass)
            PropertyError(path);
        target = dynamic_cast<TPersistent *>(GetObjectProp(target, prop));
        if (!target)
            PropertyError(path);
    }
    const QString name = parts.last();
    // Custom properties are tried before published ones. If a DefineProperty call takes the value
    // it empties FPropName; if the name is still there, nothing has been read and the published
    // property is looked up.
    FPropName = name;
    try {
        target->DefineProperties(this);
    } catch (...) {
        // A name left behind could match a later DefineProperties call made outside this method.
        FPropName.clear();
        throw;
    }
    if (FPropName.isEmpty())
        return;
    FPropName.clear();
    const TPropInfo *prop = GetPropInfo(target, name);
    if (!prop)
        PropertyError(path);
    ReadPropValue(target, prop);
}

void TReader::ReadPropValue(TPersistent *instance, const TPropInfo *prop)
{
    // The cases below read the value before they look at this flag. The stream has to move past
    // the value even if the property cannot be set, or the next name would be read from the wrong
    // place.
    const bool writable = prop->IsWritable();
    switch (prop->Kind()) {
    case tkInteger: {
        const qint64 v = ReadInteger();
        if (writable)
            SetOrdProp(instance, prop, v);
        return;
    }
    case tkChar: {
        const QChar c = ReadChar();
        if (writable)
            SetOrdProp(instance, prop, c.unicode());
        return;
    }
    case tkEnumeration: {
        const QString ident = ReadIdent();
        const int v = GetEnumValue(prop->Type(), ident);
        // An unknown identifier is an error even for a property that cannot be written.
        if (v < 0)
            InvalidValue();
        if (writable)
            SetOrdProp(instance, prop, v);
        return;
    }
    case tkSet: {
        const quint32 bits = ReadSet(prop->Type());
        if (writable)
            SetOrdProp(instance, prop, bits);
        return;
    }
    case tkFloat: {
        const double v = ReadFloat();
        if (writable)
            SetFloatProp(instance, prop, v);
        return;
    }
    case tkString: {
        const QString v = ReadString();
        if (writable)
            SetStrProp(instance, prop, v);
        return;
    }
    case tkVariant: {
        const Variant v = ReadVariant();
        if (writable)
            SetVariantProp(instance, prop, v);
        return;
    }
    case tkClass: {
        if (prop->IsComponentReference()) {
            const QString name = ReadIdent();
            if (!writable)
                return;
            // "nil" clears the reference at once. During collecting, other names wait, because the
            // component may come later in the stream; the queued instance must stay alive until
            // FixupReferences. Otherwise the name is resolved now, and if nothing is found the
            // property keeps its value.
            if (name == u"nil")
                SetObjectProp(instance, prop, nullptr);
            else if (FCollecting)
                FFixups.push_back({instance, prop, name});
            else if (TComponent *c = FindReference(name))
                SetObjectProp(instance, prop, c);
            return;
        }
        // The collection is filled in place, so the object must already have created it. Other
        // sub-objects arrive as dotted names and have no value of their own, which makes reaching
        // the end of this case an error.
        if (auto *collection = dynamic_cast<TCollection *>(GetObjectProp(instance, prop))) {
            ReadCollection(collection);
            return;
        }
        InvalidValue();
    }
    case tkMethod:
        ReadIdent();  // handlers are not bound from streams
        return;
    default:
        // The value is passed over by its tag, so reading can go on with the next property.
        SkipValue();
        return;
    }
}

void TReader::BeginReferences()
{
    // Call this before reading, then FixupReferences, then EndReferences. Entries left from an
    // earlier round are dropped, as their instances may no longer exist.
    FCollecting = true;
    FFixups.clear();
}

TComponent *TReader::FindReference(const QString &name)
{
    TComponent *found = nullptr;
    // A plain name is searched in Root. For "Module1.Query1" the part before the first dot selects
    // a global component and the rest is searched within it.
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0) {
        if (Root)
            found = Root->FindComponent(name);
    } else if (TComponent *owner = FindGlobalComponent(name.left(dot))) {
        found = owner->FindComponent(name.mid(dot + 1));
    }
    // The handler is called when the search failed. The result may still be null, and the callers
    // then leave the property unchanged.
    if (!found && OnAncestorNotFound)
        OnAncestorNotFound(this, name, found);
    return found;
}

void TReader::FixupReferences()
{
    // Taken first: a handler may read again.
    std::vector<Fixup> fixups;
    // The member is empty after the swap, so references queued by a handler do not disturb the
    // loop, and a second call does not set the same ones again.
    fixups.swap(FFixups);
    for (const Fixup &f : fixups)
        if (TComponent *c = FindReference(f.Name))
            SetObjectProp(f.Instance, f.Prop, c);
}

void TReader::EndReferences()
{
    // Entries still queued are discarded without being set, so FixupReferences has to come first.
    FCollecting = false;
    FFixups.clear();
}

// ---- global components ------------------------------------------------------------------------

namespace {

std::mutex &GlobalMutex()
{
    // Built on first use, like the list below, so components can register while static objects of
    // other source files are still being initialised. The mutex is not recursive: code running
    // under it must not call the functions below.
    static std::mutex m;
    return m;
}

std::vector<TComponent *> &GlobalList()
{
    static std::vector<TComponent *> list;
    return list;
}

} // namespace

void RegisterGlobalComponent(TComponent *component)
{
    std::lock_guard lock(GlobalMutex());
    auto &list = GlobalList();
    // Null and repeated registrations are ignored. The list keeps bare pointers and does not own
    // them, so a component must be unregistered before it is destroyed; the search by name reads
    // every entry up to the match.
    if (component && std::find(list.begin(), list.end(), component) == list.end())
        list.push_back(component);
}

void UnregisterGlobalComponent(TComponent *component)
{
    std::lock_guard lock(GlobalMutex());
    auto &list = GlobalList();
    // A component that is not in the list is simply not found, so unregistering twice does no
    // harm.
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

TComponent *FindGlobalComponent(const QString &name)
{
    std::lock_guard lock(GlobalMutex());
    // With equal names the one registered first wins, ignoring case, and an empty name matches
    // nothing. The lock covers the search but does not keep the returned component alive.
    for (TComponent *c : GlobalList())
        if (!name.isEmpty() && c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

std::vector<TComponent *> GlobalComponents()
{
    std::lock_guard lock(GlobalMutex());
    // The result is a copy made under the lock, so the caller can walk it while the list changes.
    // Its pointers may go stale if components are destroyed meanwhile.
    return GlobalList();
}
