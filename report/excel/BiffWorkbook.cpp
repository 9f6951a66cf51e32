/*
 * Collects sheets and the tables they share (fonts, cell formats, strings, colours, pictures,
 * sheet names) and writes them as one stream of records. Sheets refer to shared entries by the
 * number an Add method answers, and the tables have locks of their own so that several threads can
 * add at once. Once filling is done, TBiffWorkbook::Flush writes the workbook's own records, with
 * a zero position for each sheet, and then the sheets, patching the position as each begins. A
 * finished sheet can be turned into bytes earlier, which frees its rows. Encryption runs last,
 * over the complete stream.
 */
#include "report/excel/BiffWorkbook.h"

#include <QtEndian>
#include <memory>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "report/excel/BiffRC4.h"
#include "report/export/PictureOutput.h"

// ---- link table -------------------------------------------------------------------------------

int TBiffLinkTable::Find(const QString& name) const
{
    // The caller holds *lock_ already; std::mutex cannot be locked twice by one thread, so no lock
    // is taken here.
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TBiffLinkTable::GetInternalSheetRef(const QString& name)
{
    const std::lock_guard<std::mutex> guard(*lock_);
    const int found = Find(name);
    if (found >= 0)
        return found;
    names_.push_back(name.left(BIFF_MAX_NAME));
    // No sheet yet: a name can be referred to before its sheet is known, and SetSheetIndex fills
    // the number in later.
    sheets_.push_back(-1);
    return int(names_.size()) - 1;
}

int TBiffLinkTable::FindSheet(const QString& name)
{
    const std::lock_guard<std::mutex> guard(*lock_);
    const int found = Find(name);
    // The number of names, one past the last index, stands for a name not found. Unlike
    // GetInternalSheetRef this adds nothing.
    return found >= 0 ? found : int(names_.size());
}

void TBiffLinkTable::SetSheetIndex(const QString& name, int index)
{
    const std::lock_guard<std::mutex> guard(*lock_);
    const int found = Find(name);
    if (found >= 0)
        sheets_[size_t(found)] = index;
}

void TBiffLinkTable::Flush(TBiffStream* stream)
{
    TBiffRecord* supbook = stream->Add(0x01AE);
    supbook->WriteConst(quint32(sheetsCount_), 2);
    supbook->WriteConst(0x01, 1);
    supbook->WriteConst(0x04, 1);
    TBiffRecord* externsheet = stream->Add(0x0017);
    externsheet->WriteConst(quint32(names_.size()), 2);
    // Three words per name, in the order in which the names got their numbers: 0, then the sheet
    // as both first and last of the range. Sheet 2 gives 0, 2, 2; a name without a sheet keeps -1
    // and gives 0xFFFF twice.
    for (int sheet : sheets_) {
        externsheet->WriteConst(0, 2);
        externsheet->WriteConst(quint32(sheet) & 0xFFFF, 2);
        externsheet->WriteConst(quint32(sheet) & 0xFFFF, 2);
    }
}

// ---- sheet ------------------------------------------------------------------------------------

TBiffSheet::TBiffSheet(TBiffWorkbook* workbook) : Workbook(workbook)
{
}

TBiffSheet::~TBiffSheet() = default;

void TBiffSheet::AddCell(TBiffCell* cell)
{
    const int row = cell->Row;
    AddCell(row, TBiffCellValue::From(cell));
}

void TBiffSheet::AddCell(int row, const TBiffCellValue& cell)
{
    // The last row whose index is at most the cell's row, searched from the end: cells mostly come
    // in row order.
    const int col = cell.Col;
    // Keeps Rows sorted by row index without duplicates, which FlushRowBlocks relies on. With rows
    // 0, 1 and 5, a cell in row 3 stops at index 1 and its new row goes in at index 2; a row
    // before the first one leaves at at -1 and goes in at 0.
    int at = RowsCount() - 1;
    while (at >= 0 && RowAt(at)->Row > row)
        --at;
    if (at >= 0 && RowAt(at)->Row == row) {
        TBiffRow* found = RowAt(at);
        found->Cells.push_back(cell);
        found->FirstCol = std::min(found->FirstCol, col);
        found->LastCol = std::max(found->LastCol, col);
    } else {
        auto made = std::make_unique<TBiffRow>();
        made->Row = row;
        made->FirstCol = made->LastCol = col;
        // Rows of a report hold a few cells each: room for them at once rather than by doubling.
        made->Cells.reserve(8);
        made->Cells.push_back(cell);
        Rows.insert(Rows.begin() + (at + 1), std::move(made));
    }
    // A negative FirstRow marks a sheet without cells; FlushRecords tests the same thing for
    // DIMENSIONS.
    if (FirstRow < 0) {
        FirstRow = LastRow = row;
        FirstCol = LastCol = col;
    } else {
        FirstRow = std::min(FirstRow, row);
        LastRow = std::max(LastRow, row);
        FirstCol = std::min(FirstCol, col);
        LastCol = std::max(LastCol, col);
    }
    // Counted as cells arrive, because the string table needs the total after FlushAhead may have
    // freed the rows.
    if (cell.Kind == TBiffCellValue::Text || (cell.Kind == TBiffCellValue::Object && cell.Cell->Is<TBiffTextCell>()))
        ++TextCells;
}

TBiffRow* TBiffSheet::GetRow(int row)
{
    const int count = RowsCount();
    for (int step = 0; step < count; ++step) {
        // Starts just behind the last hit and wraps around, so asking for rows in order finds each
        // at the first step: after a hit at 4 of 10 rows the search goes 5 to 9, then 0 to 4. With
        // no rows the loop, and so the division by count, is not reached.
        const int i = (LastFound + 1 + step) % count;
        if (RowAt(i)->Row == row) {
            LastFound = i;
            return RowAt(i);
        }
    }
    return nullptr;
}

void TBiffSheet::SetColWidth(int col, int width)
{
    if (col < 0 || col > 254)
        return;
    auto* info = new TBiffColInfo;
    info->First = info->Last = col;
    info->Width = width;
    info->XF = 15;
    ColInfos.Add(info);
}

int TBiffSheet::GetColWidth(int col) const
{
    // From the end, so the width set last for a column is the one answered.
    for (int i = ColInfos.Count() - 1; i >= 0; --i) {
        const TBiffColInfo* info = ColInfos.Object<TBiffColInfo>(i);
        if (info->First <= col && col <= info->Last)
            return info->Width;
    }
    return 0;
}

void TBiffSheet::SetRowHeight(int row, int height)
{
    if (row < 0 || row > 65534)
        return;
    TBiffRow* found = GetRow(row);
    if (!found) {
        // A height needs a row to live in, so a missing row is made with one blank cell in column
        // 0. This also widens the sheet's used range to that row and column.
        AddCell(row, TBiffCellValue::MakeBlank(0, 15));
        found = GetRow(row);
    }
    found->Height = height;
}

int TBiffSheet::GetRowHeight(int row)
{
    TBiffRow* found = GetRow(row);
    return found ? found->Height : 0;
}

void TBiffSheet::MergeCells(const TBiffRect& rect)
{
    KILNAR_ASSERT_MSG(rect.Right >= rect.Left && rect.Bottom >= rect.Top, "Invalid merged range");
    // A range of one cell is no merge and is dropped; a reversed one fails the assertion above.
    if (rect.Right == rect.Left && rect.Bottom == rect.Top)
        return;
    MergedCells.push_back(rect);
}

TEscherShape* TBiffSheet::AddDrawing()
{
    // The group is made with the first picture, so a sheet without pictures has none and
    // FlushDrawing writes nothing for it.
    if (!Group)
        Group = Workbook->AddDrawingGroup();
    return Group->Add();
}

// One MSODRAWING record per picture shape, each followed at once by the shape's OBJ record: a
// reader pairs an OBJ with the shape whose data came just before it.
void TBiffSheet::FlushDrawing(TBiffStream* stream)
{
    if (!Group)
        return;
    const QList<QByteArray> pieces = Group->FlushPieces();
    for (int i = 0; i < pieces.size(); ++i) {
        stream->Add(0x00EC)->Write(pieces[i].constData(), int(pieces[i].size()));
        TBiffRecord* obj = stream->Add(0x005D);
        obj->WriteConst(0x15, 2);  // common object data
        // The length of what follows in this part: object type 2, object number 2 and 14 zeros
        // make 18.
        obj->WriteConst(18, 2);
        obj->WriteConst(8, 2);     // a picture
        // Takes the number from shape i for piece i, so the pieces must come in the order of the
        // group's shapes.
        obj->WriteConst(quint32(Group->GetShape(i)->Id - Group->GetRId()), 2);
        obj->WriteZeros(14);
        obj->WriteConst(0x07, 2);  // clipboard format
        obj->WriteConst(2, 2);
        obj->WriteConst(0xFFFF, 2);
        obj->WriteConst(0x08, 2);  // picture options
        obj->WriteConst(2, 2);
        obj->WriteConst(0, 2);
        obj->WriteConst(0, 4);     // end
    }
}

void TBiffSheet::FlushRowBlocks(TBiffStream* stream)
{
    const int count = RowsCount();
    for (int first = 0; first < count;) {
        int end = first;
        // A block spans 32 row numbers counted from its first row, however few of them exist: rows
        // 0, 5, 31 and 32 give a block of three and start another at 32.
        while (end < count && RowAt(end)->Row <= RowAt(first)->Row + 31)
            ++end;
        for (int i = first; i < end; ++i) {
            // Positions are noted just before writing, first for the block's ROW records and then
            // for its cells; the DBCELL record after them is computed from these.
            RowAt(i)->RowPos = stream->GetSize();
            RowAt(i)->Flush(stream);
        }
        for (int i = first; i < end; ++i) {
            TBiffRow* row = RowAt(i);
            row->FirstCellPos = stream->GetSize();
            row->FlushCells(stream);
        }
        const qint64 dbcellPos = stream->GetSize();
        TBiffRecord* dbcell = stream->Add(0x00D7);
        // All DBCELL values are distances, so they still hold when the sheet is written to a
        // stream of its own and copied into the workbook later. Rows at 1000 and 1020, cells from
        // 1040 and 1100 and the DBCELL at 1200 give 200 here, then 20 and 60 below.
        dbcell->WriteConst(quint32(dbcellPos - RowAt(first)->RowPos), 4);
        // The first row's offset counts from the end of its own ROW record.
        const qint64 firstRowEnd = RowAt(first)->RowPos + 20;
        for (int i = first; i < end; ++i) {
            const qint64 from = i == first ? firstRowEnd : RowAt(i - 1)->FirstCellPos;
            dbcell->WriteConst(quint32(RowAt(i)->FirstCellPos - from), 2);
        }
        first = end;
    }
}

void TBiffSheet::Flush(TBiffStream* stream)
{
    // Negative until FlushAhead has run; the sheet is then still held as rows and cells and is
    // written from them.
    if (AheadOptionsAt < 0) {
        FlushRecords(stream, nullptr);
        return;
    }
    // The workbook's writer clears the selection of every sheet but the active one.
    if (Window2.Options != AheadOptions) {
        // Changes the two option bytes inside the finished sheet; nothing else in it is built
        // again.
        qToLittleEndian<quint16>(Window2.Options, Ahead.data() + AheadOptionsAt);
        AheadOptions = Window2.Options;
    }
    stream->AppendRecords(Ahead);
}

void TBiffSheet::FlushAhead()
{
    // A second run would write an empty sheet over the first result, as the rows are gone by then.
    KILNAR_ASSERT_MSG(AheadOptionsAt < 0, "The sheet was written before");
    TBiffStream own;
    qint64 window2 = -1;
    FlushRecords(&own, &window2);
    Ahead = own.Bytes();
    // Behind the 4-byte header of the WINDOW2 record, where its options are the first word of
    // data.
    AheadOptionsAt = window2 + 4;
    AheadOptions = Window2.Options;
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    // The used range, the text cell count and Window2 stay, as the workbook still asks for some of
    // them.
    std::vector<std::unique_ptr<TBiffRow>>().swap(Rows);
    ColInfos.Clear();
    MergedCells = {};
    PageBreaks = {};
    LastFound = 0;
}

void TBiffSheet::FlushRecords(TBiffStream* stream, qint64* window2)
{
    stream->AddBOF(0x0010);
    const auto word = [&](quint16 id, quint32 value) { stream->Add(id)->WriteConst(value, 2); };
    word(0x000D, 1);    // CALCMODE
    word(0x000C, 100);  // CALCCOUNT
    word(0x000F, 1);    // REFMODE
    word(0x0011, 0);    // ITERATION
    stream->Add(0x0010)->WriteDouble(0.001);  // DELTA
    word(0x005F, 1);    // SAVERECALC
    word(0x002A, 0);    // PRINTHEADERS
    word(0x002B, 0);    // PRINTGRIDLINES
    word(0x0082, 1);    // GRIDSET
    stream->Add(0x0080)->WriteZeros(8);  // GUTS
    TBiffRecord* defaultRowHeight = stream->Add(0x0225);
    defaultRowHeight->WriteConst(0, 2);
    defaultRowHeight->WriteConst(300, 2);
    word(0x0081, 0x00C1);  // WSBOOL
    if (!PageBreaks.empty()) {
        TBiffRecord* breaks = stream->Add(0x001B);
        breaks->WriteConst(quint32(PageBreaks.size()), 2);
        for (int row : PageBreaks) {
            breaks->WriteConst(quint32(row), 2);
            breaks->WriteConst(0, 2);
            breaks->WriteConst(254, 2);
        }
    }
    stream->Add(0x0014);  // HEADER
    stream->Add(0x0015);  // FOOTER
    word(0x0083, 0);      // HCENTER
    word(0x0084, 0);      // VCENTER
    stream->Add(0x0026)->WriteDouble(Margin.Left);
    stream->Add(0x0028)->WriteDouble(Margin.Right);
    stream->Add(0x0027)->WriteDouble(Margin.Top);
    stream->Add(0x0029)->WriteDouble(Margin.Bottom);
    PageSetup.Flush(stream);
    word(0x0055, 8);  // DEFCOLWIDTH
    FlushList(&ColInfos, stream);
    TBiffRecord* dimensions = stream->Add(0x0200);
    // The 14 zero bytes for an empty sheet match the length of the fields below: 4 + 4 + 2 + 2 +
    // 2.
    if (FirstRow < 0) {
        dimensions->WriteZeros(14);
    } else {
        dimensions->WriteConst(quint32(FirstRow), 4);
        // The end is exclusive: cells in rows 0 to 9 are written as 0 and 10, and columns
        // likewise.
        dimensions->WriteConst(quint32(LastRow + 1), 4);
        dimensions->WriteConst(quint32(FirstCol), 2);
        dimensions->WriteConst(quint32(LastCol + 1), 2);
        dimensions->WriteConst(0, 2);
    }
    FlushRowBlocks(stream);
    FlushDrawing(stream);
    if (window2)
        *window2 = stream->GetSize();
    Window2.Flush(stream);
    // 1026 ranges of 8 bytes and the 2-byte count make 8210 bytes, which fits in one record, so no
    // range is cut by a CONTINUE. 2000 ranges give records of 1026 and 974.
    for (size_t first = 0; first < MergedCells.size(); first += 1026) {
        const size_t count = std::min<size_t>(1026, MergedCells.size() - first);
        TBiffRecord* merged = stream->Add(0x00E5);
        merged->WriteConst(quint32(count), 2);
        for (size_t i = first; i < first + count; ++i) {
            const TBiffRect& r = MergedCells[i];
            merged->WriteConst(quint32(r.Top), 2);
            merged->WriteConst(quint32(r.Bottom), 2);
            merged->WriteConst(quint32(r.Left), 2);
            merged->WriteConst(quint32(r.Right), 2);
        }
    }
    stream->AddEOF();
}

// ---- workbook ---------------------------------------------------------------------------------

TBiffWorkbook::TBiffWorkbook()
{
    // Fills entries 0 to 7, so the first colour that AddColor stores gets index 8.
    for (TColor c : {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00})
        Palette[PaletteCount++] = quint32(c);
    // The built-in tables go into the lists only, not into the hash indexes: an equal font or XF
    // added later becomes an entry of its own.
    for (int i = 0; i < 16; ++i) {
        auto* xf = new TBiffXF;
        // Entry 15 is the format that SetColWidth and SetRowHeight give to columns and blank
        // cells; the ones before it have bit 4 set in Data.
        if (i == 15) {
            xf->Data = 1;
            xf->Parent = 0;
            xf->UsedAttrs = 0;
        } else {
            xf->Data = 1 | 4;
            xf->UsedAttrs = i == 0 ? 0xFF : 2;
        }
        xf->Index = i;
        XFs.Add(xf);
    }
    auto* style = new TBiffStyle;
    style->XFIndex = 0;
    style->BuiltinId = bsiNormal;
    style->OutlineLevel = 0xFF;
    Styles.Add(style);
    for (int i = 0; i < 4; ++i) {
        auto* font = new TBiffFont;
        font->Index = i;
        Fonts.Add(font);
    }
}

TBiffWorkbook::~TBiffWorkbook()
{
    delete LinkTable;
    delete RC4;
}

int TBiffWorkbook::AddBlip(TEscherPicture* picture)
{
    // One lock covers pictures and drawing groups, since both are kept in Escher. The use count
    // and index are touched under it too.
    const std::lock_guard<std::mutex> guard(PicturesLock);
    TEscherBlip* blip = Escher.AddImage(picture);
    ++blip->RefCount;
    return blip->Index;
}

int TBiffWorkbook::AddBitmap(quint8 blipType, TStream* stream)
{
    auto* picture = new TEscherBitmap(blipType);
    try {
        stream->SetPosition(0);
        picture->CopyFrom(stream, stream->Size());
    } catch (...) {
        // Until AddBlip takes the picture it belongs to this method, so a failed copy must free
        // it.
        delete picture;
        throw;
    }
    return AddBlip(picture);
}

int TBiffWorkbook::AddMetafile(TMetafile* metafile)
{
    auto picture = std::make_unique<TEscherMetafile>(ESCHER_BLIP_EMF);
    SaveGraphicAs(metafile, picture.get(), gpEMF);
    picture->Right = metafile->Width();
    picture->Bottom = metafile->Height();
    // A pixel at 96 per inch is 914400 / 96 = 9525 EMU, so a width of 100 becomes 952500.
    picture->EmuWidth = qint32(Round(metafile->Width() * 9525.0));
    picture->EmuHeight = qint32(Round(metafile->Height() * 9525.0));
    return AddBlip(picture.release());
}

TEscherGroup* TBiffWorkbook::AddDrawingGroup()
{
    const std::lock_guard<std::mutex> guard(PicturesLock);
    return Escher.AddGroup();
}

void TBiffWorkbook::SetPassword(const QString& text)
{
    // An empty text takes the protection away instead of setting an empty password.
    if (text.isEmpty()) {
        delete RC4;
        RC4 = nullptr;
        return;
    }
    // An existing object is used again, so a second password is prepared on the same salt.
    if (!RC4)
        RC4 = new TBiffRC4;
    QByteArray bytes(text.size() * 2, '\0');
    // Two bytes per UTF-16 code unit, low byte first and no terminator: "ab" becomes 61 00 62 00.
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), bytes.data() + 2 * i);
    RC4->Prepare(bytes.constData(), int(bytes.size()));
}

void TBiffWorkbook::SetEncryption(TBiffRC4* rc4)
{
    // The workbook owns the object and deletes it in its destructor. Setting the one it already
    // has must not free it first.
    if (rc4 != RC4)
        delete RC4;
    RC4 = rc4;
}

int TBiffWorkbook::AddSheet(TBiffSheet* sheet)
{
    KILNAR_ASSERT_MSG(sheet != nullptr, "No sheet to add");
    const std::lock_guard<std::mutex> guard(SheetsLock);
    return Sheets.Add(sheet);
}

TBiffSheet* TBiffWorkbook::GetSheet(int index)
{
    const std::lock_guard<std::mutex> guard(SheetsLock);
    return index >= 0 && index < Sheets.Count() ? Sheets.Object<TBiffSheet>(index) : nullptr;
}

// Finds an equal item among all items stored under the item's hash code (a chain through
// NextSameHash) or appends the item. The hash code is computed before the lock is taken.
template <class T>
int TBiffWorkbook::AddShared(std::mutex& lock, TObjList& list, TListHashTable& index, T* item)
{
    const quint32 code = item->GetHashCode();
    const std::lock_guard<std::mutex> guard(lock);
    T* last = nullptr;
    for (T* stored = static_cast<T*>(index.GetValue(code)); stored; stored = stored->NextSameHash) {
        if (stored->Equals(item)) {
            // The item belongs to the table from the call on and may be gone on return, so callers
            // go on with the answered index and not with the pointer.
            delete item;
            return stored->Index;
        }
        last = stored;
    }
    item->Index = list.Add(item);
    // Items with equal hash codes are linked behind the last one; the hash index itself points at
    // the first.
    if (last)
        last->NextSameHash = item;
    else
        index.SetValue(code, item);
    return item->Index;
}

int TBiffWorkbook::AddXF(TBiffXF* xf)
{
    return AddShared(XfsLock, XFs, XFIndex, xf);
}

int TBiffWorkbook::GetXFsCount()
{
    const std::lock_guard<std::mutex> guard(XfsLock);
    return XFs.Count();
}

TBiffXF* TBiffWorkbook::GetXF(int index)
{
    const std::lock_guard<std::mutex> guard(XfsLock);
    return index >= 0 && index < XFs.Count() ? XFs.Object<TBiffXF>(index) : nullptr;
}

int TBiffWorkbook::AddFont(TBiffFont* font)
{
    const int index = AddShared(FontsLock, Fonts, FontIndex, font);
    // Font numbers in the file skip 4, while the list has no gap: the first font added behind the
    // four built-in ones is at list position 4 and answers 5. GetFont turns this round.
    return index >= 4 ? index + 1 : index;
}

TBiffFont* TBiffWorkbook::GetFont(int index)
{
    if (index == 4 || index < 0)
        return nullptr;
    const int at = index > 4 ? index - 1 : index;
    const std::lock_guard<std::mutex> guard(FontsLock);
    return at < Fonts.Count() ? Fonts.Object<TBiffFont>(at) : nullptr;
}

int TBiffWorkbook::AddFormat(const QString& text, int index)
{
    if (text.isEmpty())
        return 0;
    // In list order: an explicit number already given raises, the same text answers its number.
    // Runs under the lock.
    const auto scan = [&]() -> int {
        for (int i = 0; i < Formats.Count(); ++i) {
            const TBiffUCS* stored = Formats.Object<TBiffUCS>(i);
            if (index >= 0 && stored->FormatNumber == index)
                throw Exception(QStringLiteral("Format #%1 already exists").arg(index));
            if (stored->Text == text)
                return stored->FormatNumber;
        }
        return -1;
    };
    {
        const std::lock_guard<std::mutex> guard(FormatsLock);
        // A first look spares making a string object for a text that is already stored.
        const int found = scan();
        if (found >= 0)
            return found;
    }
    auto format = std::make_unique<TBiffUCS>(text, true);
    const std::lock_guard<std::mutex> guard(FormatsLock);
    // Another thread may have stored the same text or number in between.
    const int found = scan();
    if (found >= 0)
        return found;
    // Automatic numbers follow the list's length: with two formats stored the next one is 166.
    format->FormatNumber = index >= 0 ? index : 164 + Formats.Count();
    // The list gets the pointer before the unique_ptr lets go of it, so the format is still freed
    // if adding throws.
    Formats.Add(format.get());
    return format.release()->FormatNumber;
}

int TBiffWorkbook::GetFormatsCount()
{
    const std::lock_guard<std::mutex> guard(FormatsLock);
    return Formats.Count();
}

TBiffUCS* TBiffWorkbook::GetFormat(int index)
{
    const std::lock_guard<std::mutex> guard(FormatsLock);
    return index >= 0 && index < Formats.Count() ? Formats.Object<TBiffUCS>(index) : nullptr;
}

int TBiffWorkbook::AddString(const QString& text)
{
    // A text stored before (the cells of a report repeat a few texts many times) is found without
    // making a string for it.
    const QString cut = text.size() > BIFF_MAX_CELL_TEXT ? text.left(BIFF_MAX_CELL_TEXT) : text;
    {
        const std::lock_guard<std::mutex> guard(SstLock);
        // The chain holds strings of the same text with different formatting runs; a plain text
        // matches the one without runs.
        for (const TBiffUCS* stored = StringIndex.value(cut); stored; stored = stored->NextSameHash)
            if (stored->Runs.isEmpty())
                return stored->Index;
    }
    // The lock was released in between, but the other overload searches again under it, so two
    // threads adding one text still end up with a single entry.
    return AddString(new TBiffUCS(cut, true));
}

int TBiffWorkbook::AddString(TBiffUCS* ucs)
{
    if (ucs->Text.size() > BIFF_MAX_CELL_TEXT)
        ucs->SetData(ucs->Text.left(BIFF_MAX_CELL_TEXT));
    const std::lock_guard<std::mutex> guard(SstLock);
    // A reference into the index: a text not seen before gets an empty slot here, which the new
    // string fills further down. It is used under the lock throughout, while nothing else is
    // inserted.
    TBiffUCS*& first = StringIndex[ucs->Text];
    TBiffUCS* last = nullptr;
    for (TBiffUCS* stored = first; stored; stored = stored->NextSameHash) {
        if (stored->Runs == ucs->Runs) {
            // The table owns the string passed in, so a duplicate is freed and the caller keeps
            // just the index.
            delete ucs;
            return stored->Index;
        }
        last = stored;
    }
    ucs->Index = Strings.Add(ucs);
    (last ? last->NextSameHash : first) = ucs;
    return ucs->Index;
}

int TBiffWorkbook::GetStringsUniqueCount()
{
    const std::lock_guard<std::mutex> guard(SstLock);
    return Strings.Count();
}

TBiffUCS* TBiffWorkbook::GetString(int index)
{
    const std::lock_guard<std::mutex> guard(SstLock);
    return index >= 0 && index < Strings.Count() ? Strings.Object<TBiffUCS>(index) : nullptr;
}

int TBiffWorkbook::AddStyle(TBiffStyle* style)
{
    const std::lock_guard<std::mutex> guard(StylesLock);
    return Styles.Add(style);
}

int TBiffWorkbook::AddColor(TColor color)
{
    const quint32 rgb = quint32(ColorToRGB(color)) & 0xFFFFFF;
    const std::lock_guard<std::mutex> guard(ColorsLock);
    if (PaletteCount > 7) {
        // The search starts at entry 7, so colours equal to entries 0 to 6 get an entry of their
        // own. With all 64 entries taken the nearest colour is answered in place of an exact one.
        const int nearest = 7 + NearestColor(Palette + 7, PaletteCount - 7, rgb);
        if (Palette[nearest] == rgb || PaletteCount == 64)
            return nearest;
    }
    Palette[PaletteCount] = rgb;
    return PaletteCount++;
}

int TBiffWorkbook::GetColorsCount()
{
    const std::lock_guard<std::mutex> guard(ColorsLock);
    return PaletteCount;
}

quint32 TBiffWorkbook::GetColor(int index)
{
    const std::lock_guard<std::mutex> guard(ColorsLock);
    return index >= 0 && index < PaletteCount ? Palette[index] : 0;
}

int TBiffWorkbook::StringsCount()
{
    // Counts text cells, not different texts: a text used in five cells counts five here and once
    // in GetStringsUniqueCount.
    int count = 0;
    for (int i = 0; i < GetSheetsCount(); ++i)
        count += GetSheet(i)->TextCellsCount();
    return count;
}

TBiffLinkTable* TBiffWorkbook::GetLinkTable()
{
    const std::lock_guard<std::mutex> guard(LinkLock);
    // The table shares this mutex and its methods lock it themselves, so they must be called after
    // this method has returned and not with LinkLock held.
    if (!LinkTable)
        LinkTable = new TBiffLinkTable(&LinkLock);
    return LinkTable;
}

bool TBiffWorkbook::HasLinkTable()
{
    const std::lock_guard<std::mutex> guard(LinkLock);
    return LinkTable != nullptr;
}

void TBiffWorkbook::Flush(TBiffStream* stream)
{
    const auto word = [&](quint16 id, quint32 value) { stream->Add(id)->WriteConst(value, 2); };
    stream->AddBOF(0x0005);
    // FILEPASS comes directly behind BOF and stays clear in EncryptStream, so a reader has the
    // salt and verifier before it meets encrypted data.
    if (RC4)
        RC4->Flush(stream);
    word(0x00E1, 1200);  // INTERFACEHDR
    word(0x00C1, 0);     // MMS
    stream->Add(0x00E2);  // INTERFACEEND
    TBiffRecord* writeAccess = stream->Add(0x005C);
    writeAccess->WriteConst(2, 2);
    writeAccess->WriteConst(0, 2);
    // Spaces fill the record up to 112 bytes of data, 4 of which are written above.
    writeAccess->Write(QByteArray(112 - 4, ' ').constData(), 112 - 4);
    word(0x0042, 1200);  // CODEPAGE
    word(0x0161, 0);     // DSF
    const int sheets = GetSheetsCount();
    // At 2 bytes a sheet, 4112 sheets fill the 8224 bytes of one record exactly; with more the
    // record is left out.
    if (sheets > 0 && sheets <= 4112) {
        TBiffRecord* tabId = stream->Add(0x013D);
        for (int i = 1; i <= sheets; ++i)
            tabId->WriteConst(quint32(i), 2);
    }
    for (quint16 id : {0x0019, 0x0012, 0x0013, 0x01AF, 0x01BC})
        word(id, 0);  // WINDOWPROTECT, PROTECT, PASSWORD, PROT4REV, PROT4REVPASS
    TBiffRecord* window1 = stream->Add(0x003D);
    for (int v : {Window.Left, Window.Top, Window.Width, Window.Height})
        window1->WriteConst(quint32(v), 2);
    window1->WriteConst(0x0038, 2);
    for (int v : {Window.ActiveSheet, Window.FirstTab, Window.SelectedTabs, Window.TabRatio})
        window1->WriteConst(quint32(v), 2);
    word(0x0040, 0);  // BACKUP
    word(0x008D, 0);  // HIDEOBJ
    word(0x0022, 0);  // DATEMODE
    word(0x000E, 1);  // PRECISION
    word(0x01B7, 0);  // REFRESHALL
    word(0x00DA, 0);  // BOOKBOOL
    // Fonts, formats, XFs and strings are read from here on without their locks, so adding on
    // other threads must have ended before Flush is called.
    FlushList(&Fonts, stream);
    for (int i = 0; i < Formats.Count(); ++i) {
        TBiffUCS* format = Formats.Object<TBiffUCS>(i);
        stream->Add(0x041E)->WriteConst(quint32(format->FormatNumber), 2);
        format->Flush(stream);
    }
    FlushList(&XFs, stream);
    FlushList(&Styles, stream);
    TBiffRecord* palette = stream->Add(0x0092);
    palette->WriteConst(56, 2);
    // The first 8 entries are not written; the 56 that follow are, with 0 for those not in use.
    for (int i = 8; i < 64; ++i)
        palette->WriteConst(i < PaletteCount ? Palette[i] : 0, 4);
    word(0x0160, 0);  // USESELFS
    // Where each BOUNDSHEET's data starts, for the sheet's position written there later: patched at
    // that offset, not through the record list, which the file cache would read back from its file.
    std::vector<qint64> boundSheetData(size_t(std::max(sheets, 0)));
    for (int i = 0; i < sheets; ++i) {
        TBiffSheet* sheet = GetSheet(i);
        stream->Add(0x0085);
        // The record just added is the last in the list, hence the count less one.
        sheet->BoundSheetIndex = stream->GetRecCount() - 1;
        TBiffRecord* boundSheet = stream->Current();
        boundSheetData[size_t(i)] = boundSheet->Offset + 4;
        // Holds the place of the sheet's position, which is known when the sheet itself is written
        // below.
        boundSheet->WriteConst(0, 4);
        boundSheet->WriteConst(sheet->Visibility, 1);
        boundSheet->WriteConst(sheet->SheetType, 1);
        TBiffUCS(sheet->Name.left(BIFF_MAX_NAME), false).Flush(stream);
    }
    TBiffRecord* country = stream->Add(0x008C);
    country->WriteConst(7, 2);
    country->WriteConst(7, 2);
    if (!Escher.Empty()) {
        TMemoryStream store;
        Escher.Flush(&store);
        stream->Add(0x00EB)->Write(store.Bytes().constData(), int(store.Size()));
    }
    if (Strings.Count() > 0) {
        TBiffRecord* sst = stream->Add(0x00FC);
        // First the number of cells that use the table, then the number of different strings in
        // it. The strings follow in list order, as cells refer to them by that index.
        sst->WriteConst(quint32(StringsCount()), 4);
        sst->WriteConst(quint32(Strings.Count()), 4);
        FlushList(&Strings, stream);
    }
    if (LinkTable) {
        LinkTable->SetSheetsCount(sheets);
        // Sheet numbers are final now, so names collected earlier are tied to their sheets before
        // the table is written. SetSheetIndex takes LinkLock, which therefore must not be held
        // here.
        for (int i = 0; i < sheets; ++i)
            LinkTable->SetSheetIndex(GetSheet(i)->Name, i);
        LinkTable->Flush(stream);
    }
    stream->AddEOF();
    for (int i = 0; i < sheets; ++i) {
        TBiffSheet* sheet = GetSheet(i);
        // Taken before the sheet writes anything, so it is the offset of the sheet's BOF record,
        // counted from the start of the stream.
        const qint64 position = stream->GetSize();
        stream->WriteBytes(boundSheetData[size_t(i)], quint32(position), 4);
        // Only the active sheet is selected: several selected sheets open as a group, where an
        // edit on one changes them all.
        if (i != Window.ActiveSheet)
            sheet->Window2.Options &= ~TBiffWindow2::SelectedAndActive;
        sheet->Flush(stream);
    }
    // Encryption works in place and must come last: a record patched or added after it would stand
    // in clear among encrypted bytes. The positions patched above stay readable, as EncryptStream
    // leaves the first 4 data bytes of BOUNDSHEET clear.
    if (RC4)
        RC4->EncryptStream(stream);
}
