/*
 * Turns workbook parts such as strings, fonts, cell formats, rows, cells and sheet settings into
 * Excel BIFF records. An object holds plain fields, and its Flush packs them into a record on the
 * stream it is given. Strings, fonts and formats also have a content hash and an equality test;
 * the hash is worked out on first use and kept, so fonts and formats must have their final fields
 * by then. A row keeps simple cells by value and other cells as objects it owns, and writes both
 * in list order. The hash function is one setting shared by the whole program.
 */
#include "report/excel/Biff.h"

#include <QtEndian>
#include <atomic>
#include <cstring>
#include <typeinfo>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/GraphicsObjects.h"

// ---- hashing ----------------------------------------------------------------------------------

namespace {

// Jenkins's one-at-a-time hash, run over the bytes padded as the digest pads them: 0x80, zeros up
// to 32 bytes before a 64-byte boundary, then a 32-byte field whose first nine bytes hold the
// length in bits. Computed here byte by byte, without the digest's block buffer.
class TJenkins
{
public:
    // The sums wrap modulo 2^32 in unsigned arithmetic, so the result is the same on every
    // platform.
    void Add(quint8 byte)
    {
        h_ += byte;
        h_ += h_ << 10;
        h_ ^= h_ >> 6;
    }
    void AddUtf16(const ushort* units, qsizetype count)
    {
        // Low byte first, the order Utf16Bytes also produces, so hashing a text directly gives the
        // same value as hashing its bytes.
        for (qsizetype i = 0; i < count; ++i) {
            Add(quint8(units[i]));
            Add(quint8(units[i] >> 8));
        }
    }
    // Length must be the number of bytes added so far, as both the padding and the length field
    // are worked out from it.
    quint32 Finish(quint64 length)
    {
        Add(0x80);
        // The count starts past the 0x80 byte. For 10 bytes it starts at 11 and 21 zeros bring it
        // to 32; for 32 bytes it starts at 33 and runs on to 96.
        for (quint64 count = length + 1; count % 64 != 32; ++count)
            Add(0);
        const quint64 bits = length << 3;
        for (int k = 0; k < 8; ++k)
            Add(quint8(bits >> (8 * k)));
        // The shift to bits pushes the top three bits of the length out of the 64-bit value, and
        // this ninth byte carries them.
        Add(quint8(length >> 61));
        for (int k = 9; k < 32; ++k)
            Add(0);
        quint32 h = h_;
        h += h << 3;
        h ^= h >> 11;
        h += h << 15;
        return h;
    }

private:
    quint32 h_ = 0;
};

quint32 JenkinsHash(const QByteArray& bytes)
{
    TJenkins hash;
    for (const char c : bytes)
        hash.Add(quint8(c));
    return hash.Finish(quint64(bytes.size()));
}

std::atomic<TBiffHashFunction> hashFunction{&JenkinsHash};

// Writes the low size bytes of value, 4 at most, and moves at past them. The block must already
// reach that far: replacing a piece by one of equal length keeps its size.
void Put(QByteArray& block, int& at, quint32 value, int size)
{
    uchar bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    block.replace(at, size, reinterpret_cast<const char*>(bytes), size);
    at += size;
}

QByteArray Utf16Bytes(const QString& text)
{
    QByteArray bytes(text.size() * 2, '\0');
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

} // namespace

// Null brings back the built-in hash. Hashes already kept in objects are not worked out again, and
// equal objects hashed by different functions compare as different, so the function has to be set
// before any object is hashed.
void SetBiffHashFunction(TBiffHashFunction function)
{
    hashFunction.store(function ? function : &JenkinsHash);
}

quint32 BiffHash(const QByteArray& bytes)
{
    return hashFunction.load()(bytes);
}

quint32 BiffHashUtf16(const QString& text)
{
    const TBiffHashFunction function = hashFunction.load();
    // A replacement takes a byte array, so the text is converted for it; the built-in hash reads
    // the text in place and saves that copy.
    if (function != &JenkinsHash)
        return function(Utf16Bytes(text));
    TJenkins hash;
    hash.AddUtf16(text.utf16(), text.size());
    // The length counts bytes, two for each UTF-16 unit, so 3 units give 6.
    return hash.Finish(quint64(text.size()) * 2);
}

void TBiffObject::FlushList(TList* list, TBiffStream* stream)
{
    // The list holds untyped pointers, which must have been stored as TObject pointers for this
    // pair of casts to be right.
    for (int i = 0; i < list->Count(); ++i)
        static_cast<TBiffObject*>(static_cast<TObject*>(list->Get(i)))->Flush(stream);
}

// ---- strings ----------------------------------------------------------------------------------

void TBiffUCS::SetData(const QString& text)
{
    Text = text;
    // The kept hash belonged to the old text.
    HashCode = 0;
}

// A run is the character position and then the font index, 16 bits each. The hash covers the text
// alone, so adding a run does not have to clear it.
void TBiffUCS::AddFormat(int position, int fontIndex)
{
    uchar run[4];
    qToLittleEndian<quint16>(quint16(position), run);
    qToLittleEndian<quint16>(quint16(fontIndex), run + 2);
    Runs.append(reinterpret_cast<const char*>(run), 4);
}

bool TBiffUCS::IsCompressible() const
{
    if (!MayCompress)
        return false;
    // The option byte speaks for the whole string, so a single character above 0xFF makes all of
    // it 16-bit.
    for (QChar c : Text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

quint32 TBiffUCS::GetHashCode()
{
    // 0 stands for "not worked out yet". A text whose hash really is 0 is hashed again on each
    // call, with the same result.
    if (HashCode == 0 && !Text.isEmpty())
        HashCode = BiffHashUtf16(Text);
    return HashCode;
}

bool TBiffUCS::Equals(TBiffObject* other)
{
    auto* s = dynamic_cast<TBiffUCS*>(other);
    // Different hashes settle the matter cheaply, but equal ones prove nothing, so the contents
    // are compared as well. Equal texts with different runs are not equal.
    return s && s->GetHashCode() == GetHashCode() && s->Text == Text && s->Runs == Runs;
}

// The header (count, option byte, run count) and the first character are never split: when they
// do not fit, they start a CONTINUE record. Further characters fill records with whole characters;
// each CONTINUE record they start begins with the option byte's compression bit. Each 4-byte run
// is kept whole as well: a run that does not fit starts a CONTINUE record (without option byte).
void TBiffUCS::Flush(TBiffStream* stream)
{
    TBiffRecord* record = stream->Current();
    const int maxCount = LongLength ? 0xFFFF : BIFF_MAX_NAME;
    // Cut to what the count field may hold. IsCompressible still looks at the full text, so a wide
    // character beyond the cut makes the written part 16-bit too.
    const QString text = Text.left(maxCount);
    const bool compressed = IsCompressible();
    const int charSize = compressed ? 1 : 2;
    // An empty text is written without runs, and so without a run count.
    const bool runs = !Runs.isEmpty() && !text.isEmpty();

    QByteArray header;
    int at = 0;
    header.resize((LongLength ? 2 : 1) + 1 + (runs ? 2 : 0));
    Put(header, at, quint32(text.size()), LongLength ? 2 : 1);
    // Bit 0 marks 16-bit characters and bit 3 says that a run count follows.
    Put(header, at, (compressed ? 0 : 1) | (runs ? 8 : 0), 1);
    if (runs)
        Put(header, at, quint32(RunsCount()), 2);
    const int first = text.isEmpty() ? 0 : charSize;
    if (stream->GetLastFree() < header.size() + first)
        stream->Add(BIFF_CONTINUE);
    record->Write(header.constData(), header.size());
    if (text.isEmpty())
        return;

    QByteArray chars;
    if (compressed) {
        chars.resize(text.size());
        for (int i = 0; i < text.size(); ++i)
            chars[i] = char(text.at(i).unicode() & 0xFF);
    } else {
        chars = Utf16Bytes(text);
    }
    int done = 0;
    while (done < chars.size()) {
        // Rounded down to whole characters: with 5 bytes free and 16-bit characters the room is 4,
        // and with 1 byte free it is 0.
        const int room = stream->GetLastFree() / charSize * charSize;
        if (room == 0) {
            stream->Add(BIFF_CONTINUE);
            const char option = compressed ? 0 : 1;
            record->Write(&option, 1);
            // Nothing of the text was written on this pass; the room is measured again in the new
            // record.
            continue;
        }
        const int piece = std::min<int>(room, chars.size() - done);
        record->Write(chars.constData() + done, piece);
        done += piece;
    }
    if (!runs)
        return;
    for (int i = 0; i + 4 <= Runs.size(); i += 4) {
        if (stream->GetLastFree() < 4)
            stream->Add(BIFF_CONTINUE);
        record->Write(Runs.constData() + i, 4);
    }
}

// ---- styles and cells -------------------------------------------------------------------------

void TBiffStyle::Flush(TBiffStream* stream)
{
    TBiffRecord* record = stream->Add(0x0293);
    if (Name.isEmpty()) {
        // Bit 15 marks a built-in style, which is known by its id and outline level instead of a
        // name.
        record->WriteConst(quint32(XFIndex) | 0x8000, 2);
        record->WriteConst(BuiltinId, 1);
        record->WriteConst(OutlineLevel, 1);
    } else {
        record->WriteConst(quint32(XFIndex), 2);
        TBiffUCS(Name, true).Flush(stream);
    }
}

namespace {

// Row, column and XF, then size bytes of value: one record.
TBiffRecord* AddCellRecordAt(TBiffStream* stream, quint16 id, int row, int col, int xf, const void* value, int size)
{
    // Six bytes of cell position and format, then at most 8 bytes of value, enough for a double. A
    // caller with a longer value needs a larger array here.
    uchar bytes[6 + 8];
    qToLittleEndian<quint16>(quint16(row), bytes);
    qToLittleEndian<quint16>(quint16(col), bytes + 2);
    qToLittleEndian<quint16>(quint16(xf), bytes + 4);
    // Blank cells pass a null value with size 0, and memcpy must not be given a null pointer.
    if (size > 0)
        std::memcpy(bytes + 6, value, size_t(size));
    return stream->AddRecord(id, bytes, 6 + size);
}

void FlushBlank(TBiffStream* stream, int row, int col, int xf)
{
    AddCellRecordAt(stream, 0x0201, row, col, xf, nullptr, 0);
}

// The record refers to the text by its index in the shared string table and does not hold the text
// itself.
void FlushText(TBiffStream* stream, int row, int col, int xf, quint32 sstIndex)
{
    uchar sst[4];
    qToLittleEndian<quint32>(sstIndex, sst);
    AddCellRecordAt(stream, 0x00FD, row, col, xf, sst, 4);
}

void FlushNumber(TBiffStream* stream, int row, int col, int xf, double number)
{
    uchar value[8];
    qToLittleEndian<double>(number, value);
    AddCellRecordAt(stream, 0x0203, row, col, xf, value, 8);
}

} // namespace

TBiffRecord* TBiffCell::AddCellRecord(TBiffStream* stream, quint16 id, const void* value, int size)
{
    return AddCellRecordAt(stream, id, Row, Col, XF, value, size);
}

void TBiffCell::Flush(TBiffStream* stream)
{
    FlushBlank(stream, Row, Col, XF);
}

void TBiffTextCell::Flush(TBiffStream* stream)
{
    FlushText(stream, Row, Col, XF, quint32(SstIndex));
}

void TBiffNumberCell::Flush(TBiffStream* stream)
{
    FlushNumber(stream, Row, Col, XF, Value);
}

// ---- cells kept by value ----------------------------------------------------------------------

TBiffCellValue TBiffCellValue::MakeBlank(int col, int xf)
{
    // No row number is kept in the value; FlushCells supplies it from the row that holds the cell.
    TBiffCellValue cell;
    cell.Col = col;
    cell.XF = quint16(xf);
    return cell;
}

TBiffCellValue TBiffCellValue::MakeText(int col, int sstIndex, int xf)
{
    TBiffCellValue cell = MakeBlank(col, xf);
    cell.Kind = Text;
    cell.SstIndex = quint32(sstIndex);
    return cell;
}

TBiffCellValue TBiffCellValue::MakeNumber(int col, double value, int xf)
{
    TBiffCellValue cell = MakeBlank(col, xf);
    cell.Kind = Number;
    cell.Value = value;
    return cell;
}

TBiffCellValue TBiffCellValue::MakeObject(TBiffCell* object)
{
    TBiffCellValue cell = MakeBlank(object->Col, object->XF);
    cell.Kind = Object;
    // The object is not copied. The row that takes this value deletes it.
    cell.Cell = object;
    return cell;
}

TBiffCellValue TBiffCellValue::From(TBiffCell* object)
{
    // The dynamic type itself: a class derived without class information of its own answers its
    // parent's ClassType, and may write otherwise.
    TBiffCellValue cell;
    const std::type_info& type = typeid(*object);
    if (type == typeid(TBiffCell))
        cell = MakeBlank(object->Col, object->XF);
    else if (type == typeid(TBiffTextCell))
        cell = MakeText(object->Col, static_cast<TBiffTextCell*>(object)->SstIndex, object->XF);
    else if (type == typeid(TBiffNumberCell))
        cell = MakeNumber(object->Col, static_cast<TBiffNumberCell*>(object)->Value, object->XF);
    else
        return MakeObject(object);
    // The value now holds all that the object's Flush would write apart from the row number. After
    // From the caller may use the old pointer only if the result is of kind Object.
    delete object;
    return cell;
}

// ---- fonts ------------------------------------------------------------------------------------

QByteArray TBiffFont::AttributeBlock() const
{
    // The fields take 14 bytes and the rest stay zero. One fixed layout serves both the hash and
    // the comparison, so a new attribute has to be added here to count in either.
    QByteArray block(20, '\0');
    int at = 0;
    Put(block, at, quint32(Height), 4);
    Put(block, at, Options, 2);
    Put(block, at, Color, 2);
    Put(block, at, Weight, 2);
    Put(block, at, Escapement, 1);
    Put(block, at, Underline, 1);
    Put(block, at, Family, 1);
    Put(block, at, Charset, 1);
    return block;
}

quint32 TBiffFont::GetHashCode()
{
    // The name follows the fixed block, so fonts that differ only in name get separate input to
    // the hash.
    if (HashCode == 0)
        HashCode = BiffHash(AttributeBlock() + Utf16Bytes(Name));
    return HashCode;
}

bool TBiffFont::Equals(TBiffObject* other)
{
    auto* f = dynamic_cast<TBiffFont*>(other);
    return f && f->GetHashCode() == GetHashCode() && f->AttributeBlock() == AttributeBlock() && f->Name == Name;
}

void TBiffFont::Flush(TBiffStream* stream)
{
    TBiffRecord* record = stream->Add(0x0031);
    // The record takes a height of 0 or of 20 to 8191, so 19 is written as 0 and 9000 as 8191.
    record->WriteConst(quint32(Height < 20 ? 0 : Height > 8191 ? 8191 : Height), 2);
    record->WriteConst(Options, 2);
    record->WriteConst(Color, 2);
    record->WriteConst(Weight, 2);
    record->WriteConst(Escapement, 2);
    record->WriteConst(Underline, 1);
    record->WriteConst(Family, 1);
    record->WriteConst(Charset, 1);
    record->WriteConst(0, 1);
    TBiffUCS name(Name, false);
    // The name is written with 16-bit characters here, even when each would fit in one byte.
    name.MayCompress = false;
    name.Flush(stream);
}

int TBiffFont::StrWidth(const QString& text) const
{
    try {
        TFont font;
        font.SetPixelsPerInch(96);
        font.SetName(Name);
        font.SetHeight(Height / 10);
        TFontStyles style;
        // On the usual weight scale 400 is normal and 700 bold; anything from 600 up is measured
        // as bold.
        if (Weight >= 600)
            style.Include(fsBold);
        // The style bits are those written to the font record: bit 1 is italic and bit 3 is
        // strike-out.
        if (Options & 2)
            style.Include(fsItalic);
        if (Underline)
            style.Include(fsUnderline);
        if (Options & 8)
            style.Include(fsStrikeOut);
        font.SetStyle(style);
        font.SetCharset(Charset);
        return FontInstance(font).Width(text);
    } catch (const Exception&) {
        // A font that cannot be set up or measured gives width 0, so callers must be ready for 0
        // with a text that is not empty.
        return 0;
    }
}

// ---- XF records -------------------------------------------------------------------------------

QByteArray TBiffXF::FieldBlock() const
{
    // Uses 11 bytes, then 22 single-byte fields, then 4 bytes of pattern colours, 37 in all; the
    // rest stay zero. A field left out here would let two formats that differ only in it pass as
    // equal.
    QByteArray block(44, '\0');
    int at = 0;
    Put(block, at, quint32(Font), 4);
    Put(block, at, quint32(Format), 4);
    Put(block, at, Data, 1);
    Put(block, at, Parent, 2);
    for (quint32 v : {quint32(HAlign), quint32(WordWrap), quint32(VAlign), quint32(JustLast), quint32(Rotation),
                      quint32(Indent), quint32(Shrink), quint32(TextDir), quint32(UsedAttrs), quint32(L),
                      quint32(LColor), quint32(T), quint32(TColor_), quint32(R), quint32(RColor), quint32(B),
                      quint32(BColor), quint32(D), quint32(DColor), quint32(DiagDown), quint32(DiagUp),
                      quint32(Pattern)})
        Put(block, at, v, 1);
    Put(block, at, PatternColor, 2);
    Put(block, at, PatternBgColor, 2);
    return block;
}

quint32 TBiffXF::GetHashCode()
{
    if (HashCode == 0)
        HashCode = BiffHash(FieldBlock());
    return HashCode;
}

bool TBiffXF::Equals(TBiffObject* other)
{
    auto* x = dynamic_cast<TBiffXF*>(other);
    return x && x->GetHashCode() == GetHashCode() && x->FieldBlock() == FieldBlock();
}

void TBiffXF::Flush(TBiffStream* stream)
{
    TBiffRecord* record = stream->Add(0x00E0);
    record->WriteConst(quint32(Font), 2);
    record->WriteConst(quint32(Format), 2);
    // The low three bits are flags and the parent index takes the 12 bits from bit 4 up: flags 1
    // with parent 0xFFF give 0xFFF1.
    record->WriteConst((Data & 7u) | (quint32(Parent & 0xFFF) << 4), 2);
    record->WriteConst((HAlign & 7u) | (WordWrap ? 8u : 0u) | ((VAlign & 7u) << 4) | (JustLast ? 0x80u : 0u), 1);
    record->WriteConst(Rotation, 1);
    record->WriteConst((Indent & 15u) | (Shrink ? 0x10u : 0u) | ((TextDir & 3u) << 6), 1);
    // The flags sit in bits 2 to 7. In a style format, marked by bit 2 of Data, a clear bit is the
    // one that says the attribute applies, so the byte is inverted. UsedAttrs 1 gives 0x04 for a
    // cell format and 0xFB for a style.
    quint32 used = (quint32(UsedAttrs) << 2) & 0xFF;
    if (Data & 4)
        used = ~used & 0xFF;
    record->WriteConst(used, 1);
    // Four line styles of 4 bits, two colours of 7 bits and two diagonal flags fill the 32 bits
    // exactly. The masks keep an oversized value from spilling into its neighbour.
    record->WriteConst((L & 15u) | ((R & 15u) << 4) | ((T & 15u) << 8) | ((B & 15u) << 12)
                           | ((LColor & 0x7Fu) << 16) | ((RColor & 0x7Fu) << 23) | (DiagDown ? 1u << 30 : 0u)
                           | (DiagUp ? 1u << 31 : 0u),
                       4);
    // The diagonal style ends at bit 24 and the pattern starts at bit 26; bit 25 stays clear.
    record->WriteConst((TColor_ & 0x7Fu) | ((BColor & 0x7Fu) << 7) | ((DColor & 0x7Fu) << 14) | ((D & 15u) << 21)
                           | ((Pattern & 0x3Fu) << 26),
                       4);
    record->WriteConst((PatternColor & 0x7Fu) | ((PatternBgColor & 0x7Fu) << 7), 2);
}

// ---- sheet items ------------------------------------------------------------------------------

void TBiffColInfo::Flush(TBiffStream* stream)
{
    TBiffRecord* record = stream->Add(0x007D);
    record->WriteConst(quint32(First), 2);
    record->WriteConst(quint32(Last), 2);
    record->WriteConst(quint32(Width), 2);
    record->WriteConst(quint32(XF), 2);
    // The option word is 0, so the columns are written as visible and without an outline level.
    record->WriteConst(0, 2);
    record->WriteConst(0, 2);
}

TBiffRow::~TBiffRow()
{
    // Cells held by value need no clean-up; the row owns just those of kind Object.
    for (const TBiffCellValue& cell : Cells)
        if (cell.Kind == TBiffCellValue::Object)
            delete cell.Cell;
}

void TBiffRow::FlushCells(TBiffStream* stream)
{
    for (const TBiffCellValue& cell : Cells) {
        switch (cell.Kind) {
        case TBiffCellValue::Blank:
            FlushBlank(stream, Row, cell.Col, cell.XF);
            break;
        case TBiffCellValue::Text:
            FlushText(stream, Row, cell.Col, cell.XF, cell.SstIndex);
            break;
        case TBiffCellValue::Number:
            FlushNumber(stream, Row, cell.Col, cell.XF, cell.Value);
            break;
        case TBiffCellValue::Object:
            // An object writes its own row number, while the kinds above take it from this row, so
            // the two have to agree.
            cell.Cell->Flush(stream);
            break;
        }
    }
}

void TBiffRow::Flush(TBiffStream* stream)
{
    uchar bytes[16];
    qToLittleEndian<quint16>(quint16(Row), bytes);
    qToLittleEndian<quint16>(quint16(FirstCol), bytes + 2);
    // The end column is stored as one past the last: columns 0 to 4 are written as 0 and 5.
    qToLittleEndian<quint16>(quint16(LastCol + 1), bytes + 4);
    // A height of 0 or less asks for the default height, marked by bit 15. A positive one keeps
    // its low 15 bits, and option bit 0x40 below marks it as set explicitly.
    qToLittleEndian<quint16>(quint16(Height <= 0 ? 0x8000u : quint32(Height) & 0x7FFF), bytes + 6);
    qToLittleEndian<quint32>(0, bytes + 8);
    // Bit 4 is "collapsed"; bit 5 would hide the row.
    qToLittleEndian<quint32>((quint32(OutlineLevel) & 7) | (Collapsed ? 0x10u : 0u) | (Height > 0 ? 0x40u : 0u) | 0x100u
                                 | ((quint32(XF) & 0xFFF) << 16),
                             bytes + 12);
    stream->AddRecord(0x0208, bytes, 16);
}

void TBiffWindow2::Flush(TBiffStream* stream)
{
    TBiffRecord* record = stream->Add(0x023E);
    record->WriteConst(Options, 2);
    record->WriteConst(quint32(TopRow), 2);
    record->WriteConst(quint32(LeftCol), 2);
    record->WriteConst(GridColor, 4);
    record->WriteConst(quint32(PageBreakZoom), 2);
    record->WriteConst(quint32(NormalZoom), 2);
    // These unused bytes bring the record to its 18 bytes.
    record->WriteZeros(4);
}

void TBiffPageSetup::Flush(TBiffStream* stream)
{
    TBiffRecord* record = stream->Add(0x00A1);
    record->WriteConst(Size, 2);
    record->WriteConst(100, 2);  // scale
    record->WriteConst(0, 2);    // page start
    record->WriteConst(1, 2);    // fit width
    record->WriteConst(1, 2);    // fit height
    // These two bits are set in every record and the rest follow the fields. Portrait without
    // colour, and nothing else, gives 0x480 + 2 + 8 = 0x48A.
    quint32 options = 0x80 | 0x400;
    if (LeftToRight)
        options |= 1;
    if (Orientation == bpoPortrait)
        options |= 2;
    // The bit means black and white, hence the negation.
    if (!Colored)
        options |= 8;
    if (Draft)
        options |= 0x10;
    if (Notes)
        options |= 0x20;
    if (EndNotes)
        options |= 0x200;
    record->WriteConst(options, 2);
    record->WriteConst(HRes, 2);
    record->WriteConst(VRes, 2);
    // The header and footer margins, both written as 0.
    record->WriteDouble(0.0);
    record->WriteDouble(0.0);
    record->WriteConst(Copies, 2);
}

// ---- functions --------------------------------------------------------------------------------

int NearestColor(const quint32* table, int count, quint32 color)
{
    // An empty table gives 0 as well, so a caller must not take the result as proof that an entry
    // exists.
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < count; ++i) {
        const quint32 x = table[i] ^ color;
        // The distance adds up the four bytes of the XOR, the top one included: 0x00FF0000 against
        // 0x00F00000 gives 15. It is at most 1020, so the first entry is always taken.
        const int distance = int((x & 0xFF) + ((x >> 8) & 0xFF) + ((x >> 16) & 0xFF) + (x >> 24));
        // Strictly less, so the lowest index wins a tie.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QString ValidateLineBreaks(const QString& text)
{
    // Text without a carriage return is handed back as it is. Otherwise each one is dropped,
    // paired with a line feed or not: CR LF becomes LF, and a lone CR disappears without leaving a
    // break.
    if (!text.contains(QChar(13)))
        return text;
    QString result = text;
    result.remove(QChar(13));
    return result;
}
