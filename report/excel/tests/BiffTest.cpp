// The workbook stream at record level: record orders, CONTINUE splitting of data and strings, row
// blocks, the shared tables and the guards against misuse. Records are read back from the bytes
// (BiffTestKit.h), not from the writer's record list.

#include <QTemporaryDir>
#include <functional>
#include <array>
#include <map>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <thread>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/GraphicsObjects.h"
#include "report/excel/BiffWorkbook.h"
#include "report/export/Crypto.h"
#include "BiffTestKit.h"
#include "StorageTestKit.h"

namespace {

// Writes the workbook to a throwaway stream and parses the resulting bytes, so the tests see what
// a reader of the file would see. Offsets in the returned records count from the start of the
// whole stream, even after Substream has picked out a part.
std::vector<WalkedRecord> FlushWorkbook(TBiffWorkbook& workbook, bool fileCache = false)
{
    TBiffStream stream(fileCache);
    workbook.Flush(&stream);
    return WalkRecords(stream);
}

// The records from the nth BOF to its EOF.
std::vector<WalkedRecord> Substream(const std::vector<WalkedRecord>& records, int nth)
{
    std::vector<WalkedRecord> out;
    // Starts at -1 so that the first BOF makes it 0: nth 0 is the workbook globals and nth 1 the
    // first sheet. The EOF is included in the result, and an nth past the last BOF gives an empty
    // list.
    int bof = -1;
    for (const WalkedRecord& r : records) {
        if (r.Id == BIFF_BOF)
            ++bof;
        if (bof == nth)
            out.push_back(r);
        if (bof == nth && r.Id == BIFF_EOF)
            break;
    }
    return out;
}

// Constructing a sheet with its workbook does not register it; AddSheet does, and only then is the
// sheet written by Flush. The pointer stays usable afterwards, which the tests rely on to fill the
// sheet.
TBiffSheet* NewSheet(TBiffWorkbook& workbook, const QString& name)
{
    auto* sheet = new TBiffSheet(&workbook);
    sheet->Name = name;
    workbook.AddSheet(sheet);
    return sheet;
}

// Reads strings as a reader of the format does: the header with the first character in one
// record, each CONTINUE record met inside the characters starting with the compression bit, each
// formatting run whole. Pieces are the data of the first record and of its CONTINUE records.
class StringReader
{
public:
    // The second argument is the byte position of the first string inside the first piece, so data
    // written before the strings can be skipped.
    StringReader(std::vector<QByteArray> pieces, int at) : pieces_(std::move(pieces)), at_(at) {}

    struct Read
    {
        QString Text;
        QByteArray Runs;
    };

    // Reads one string and leaves the position just behind it, so repeated calls walk a run of
    // strings. A wrong split shows up either as a failed expectation here or as a runtime_error
    // from Byte or NextPiece.
    Read Next()
    {
        Read out;
        // The string may start exactly on a record boundary, also when the writer closed the
        // record early because the header did not fit. No compression byte is read here, since a
        // new string brings its own option byte.
        if (at_ == Piece().size())
            NextPiece();
        // The count is in characters, not bytes, so the number of bytes to read depends on the
        // option byte and can change at each CONTINUE record.
        const int count = U16();
        const int option = Byte();
        // Only bit 0 (two-byte characters) and bit 3 (formatting runs follow) may be set.
        EXPECT_EQ(option & ~9, 0);
        // The run count stands between the option byte and the characters, while the runs
        // themselves come after the text.
        int runs = (option & 8) ? U16() : 0;
        int charSize = (option & 1) ? 2 : 1;
        // An empty string has no first character to keep together with its header, so it is
        // exempt.
        if (count > 0)
            EXPECT_LE(at_ + charSize, Piece().size()) << "header and first character split";
        while (out.Text.size() < count) {
            if (at_ == Piece().size()) {
                NextPiece();
                // The byte applies to the rest of the text in this record, so the width is taken
                // afresh: a string may go on in two-byte characters after a one-byte part, or the
                // other way round.
                const int continued = Byte();
                EXPECT_TRUE(continued == 0 || continued == 1) << "CONTINUE without option byte";
                charSize = continued ? 2 : 1;
            }
            if (charSize == 2) {
                // U16 fetches its two bytes through Byte, which throws at the end of a piece, so a
                // character cut in half between two records cannot pass unnoticed.
                out.Text += QChar(char16_t(U16()));
            } else {
                out.Text += QChar(char16_t(Byte()));
            }
        }
        for (; runs > 0; --runs) {
            // Between runs a CONTINUE record starts directly with the next run, without a
            // compression byte, unlike inside the characters.
            if (at_ == Piece().size())
                NextPiece();
            EXPECT_LE(at_ + 4, Piece().size()) << "formatting run split";
            for (int i = 0; i < 4; ++i)
                out.Runs.append(char(Byte()));
        }
        return out;
    }

private:
    const QByteArray& Piece() const { return pieces_[piece_]; }
    void NextPiece()
    {
        ++piece_;
        at_ = 0;
        if (piece_ >= pieces_.size())
            throw std::runtime_error("read past the last record");
    }
    int Byte()
    {
        // Never moves on to the next piece by itself. Crossing a record is allowed only where Next
        // calls NextPiece, and this is how values split between records are caught.
        if (at_ >= Piece().size())
            throw std::runtime_error("value split between records");
        return quint8(Piece()[at_++]);
    }
    int U16()
    {
        const int low = Byte();
        return low | (Byte() << 8);
    }

    std::vector<QByteArray> pieces_;
    size_t piece_ = 0;
    int at_;
};

// Collects the record at from and the unbroken row of CONTINUE records behind it. The first record
// with another id ends the group.
std::vector<QByteArray> Pieces(const std::vector<WalkedRecord>& records, size_t from)
{
    std::vector<QByteArray> pieces{records[from].Data};
    for (size_t i = from + 1; i < records.size() && records[i].Id == BIFF_CONTINUE; ++i)
        pieces.push_back(records[i].Data);
    return pieces;
}

// The 32 letters from U+0410 all lie above U+00FF, so none fits in one byte and the text needs
// two-byte characters.
QString Cyrillic(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(char16_t(0x0410 + i % 32));
    return text;
}

// Letters a to z fit in one byte each, which makes this the counterpart of Cyrillic for compressed
// text.
QString Latin(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(char16_t('a' + i % 26));
    return text;
}

} // namespace

TEST(BiffStream, LongDataContinuesInRecordsOf8224Bytes)
{
    // Memory and file cache must split alike. The 20000 bytes give two full records and a rest:
    // 20000 - 2 * 8224 = 3552.
    for (bool fileCache : {false, true}) {
        TBiffStream stream(fileCache);
        QByteArray data(20000, '\0');
        // The pattern repeats after 256 bytes and 8224 is not a multiple of that, so exchanged or
        // shifted pieces would not add up to the original data.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 31);
        stream.Add(0x00EB)->Write(data.constData(), data.size());
        const auto records = WalkRecords(stream);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].Id, 0x00EB);
        EXPECT_EQ(records[1].Id, BIFF_CONTINUE);
        EXPECT_EQ(records[2].Id, BIFF_CONTINUE);
        EXPECT_EQ(records[0].Data.size(), 8224);
        EXPECT_EQ(records[1].Data.size(), 8224);
        EXPECT_EQ(records[2].Data.size(), 3552);
        EXPECT_EQ(records[0].Data + records[1].Data + records[2].Data, data);
        // The count and the index of GetRecord take in CONTINUE records, not just the one that was
        // added.
        EXPECT_EQ(stream.GetRecCount(), 3);
        EXPECT_EQ(stream.GetRecord(2)->GetSize(), 3552);
        EXPECT_EQ(stream.GetRecord(1)->GetRecId(), BIFF_CONTINUE);
    }
}

// Every position of a string against the end of a record: plain, wide, rich and long texts.
TEST(BiffStream, StringsSplitOnlyBetweenWholeCharactersAndRuns)
{
    struct Case
    {
        const char* name;
        QString text;
        int runs;
    };
    // The long text takes 18000 bytes and so spans several records by itself. The short ones range
    // from a bare header to 49 bytes, so the record end falls in turn on headers, characters and
    // runs.
    const std::vector<Case> cases = {
        {"latin", Latin(9), 0},
        {"cyrillic", Cyrillic(9), 0},
        {"latin with runs", Latin(12), 5},
        {"cyrillic with runs", Cyrillic(12), 5},
        {"longer than a record", Cyrillic(9000), 3},
        {"empty", QString(), 0},
    };
    for (const Case& c : cases) {
        // Leaves from 30 down to 0 bytes free. For 12 one-byte characters with 5 runs and 30 bytes
        // free, header and text take 17, three runs take 12, and the last byte is too small for a
        // run, so the fourth run must open the CONTINUE record.
        for (int prefill = 8224 - 30; prefill <= 8224; ++prefill) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << prefill << " bytes before");
            TBiffStream stream;
            TBiffRecord* record = stream.Add(0x00FC);
            record->Write(QByteArray(prefill, 'x').constData(), prefill);
            TBiffUCS ucs(c.text, true);
            for (int i = 0; i < c.runs; ++i)
                ucs.AddFormat(i * 2, 5 + i);
            ucs.Flush(&stream);
            // A second string right behind the first proves that the first one ended where its
            // header said, since a stray or missing byte would garble this one.
            TBiffUCS(QStringLiteral("after"), true).Flush(&stream);
            const auto records = WalkRecords(stream);
            for (const WalkedRecord& r : records)
                EXPECT_LE(r.Data.size(), 8224);
            StringReader reader(Pieces(records, 0), prefill);
            const StringReader::Read read = reader.Next();
            EXPECT_EQ(read.Text, c.text);
            EXPECT_EQ(read.Runs, c.text.isEmpty() ? QByteArray() : ucs.Runs);
            EXPECT_EQ(reader.Next().Text, QStringLiteral("after"));
        }
    }
}

// Uses one instance of each optional feature, so that its record appears and its place among the
// fixed records can be checked. Globals and sheet are compared as plain lists of ids, and selected
// fields after that.
TEST(BiffWorkbook, RecordOrders)
{
    TBiffWorkbook workbook;
    TBiffSheet* sheet = NewSheet(workbook, "Sheet1");
    sheet->AddCell(new TBiffTextCell(0, 0, workbook.AddString("text")));
    sheet->AddCell(new TBiffNumberCell(0, 1, 2.5));
    sheet->AddPageBreak(10);
    sheet->SetColWidth(0, 3000);
    sheet->MergeCells({0, 1, 1, 1});
    workbook.AddFormat("0.00");
    workbook.GetLinkTable()->GetInternalSheetRef("Sheet1");
    const auto records = FlushWorkbook(workbook);

    // The four 0x0031 records are the built-in fonts and the sixteen 0x00E0 records the built-in
    // XFs, none of which this test adds. These counts are the reason why added XFs start at index
    // 16 in the tests below.
    const std::vector<quint16> globals = {
        0x0809, 0x00E1, 0x00C1, 0x00E2, 0x005C, 0x0042, 0x0161, 0x013D, 0x0019, 0x0012, 0x0013,
        0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x0031, 0x0031,
        0x0031, 0x0031, 0x041E, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0,
        0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x0293, 0x0092, 0x0160,
        0x0085, 0x008C, 0x00FC, 0x01AE, 0x0017, 0x000A};
    EXPECT_EQ(Ids(Substream(records, 0)), globals);
    // The row record 0x0208 comes before its cells, and the cells keep the order they were added
    // in: the text cell 0x00FD, then the number 0x0203. 0x00D7 closes the row block.
    const std::vector<quint16> sheetIds = {
        0x0809, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002A, 0x002B, 0x0082, 0x0080,
        0x0225, 0x0081, 0x001B, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0028, 0x0027, 0x0029,
        0x00A1, 0x0055, 0x007D, 0x0200, 0x0208, 0x00FD, 0x0203, 0x00D7, 0x023E, 0x00E5, 0x000A};
    const auto sheetRecords = Substream(records, 1);
    EXPECT_EQ(Ids(sheetRecords), sheetIds);

    // BOUNDSHEET points at the sheet's BOF; the record sizes are the format's.
    EXPECT_EQ(FindId(records, 0x0085)->U32(0), quint32(sheetRecords[0].Offset));
    EXPECT_EQ(FindId(records, 0x005C)->Data.size(), 112);
    EXPECT_EQ(FindId(records, 0x00E0)->Data.size(), 20);
    EXPECT_EQ(FindId(records, 0x00A1)->Data.size(), 34);
    // A two-byte count and 56 colours of four bytes. With the eight entries below them these make
    // the 64 colours at which SharedTableIndexes finds the table full.
    EXPECT_EQ(FindId(records, 0x0092)->Data.size(), 2 + 56 * 4);
    // Fourteen bytes of fixed fields, one byte each for length and option, then five characters at
    // two bytes: 26 in all.
    EXPECT_EQ(FindId(records, 0x0031)->Data.size(), 14 + 2 + 2 * 5);  // font names are never compressed
    const WalkedRecord* sst = FindId(records, 0x00FC);
    // The first number counts the uses of strings in cells, the second the distinct strings. One
    // text cell makes both 1.
    EXPECT_EQ(sst->U32(0), 1u);
    EXPECT_EQ(sst->U32(4), 1u);
    const WalkedRecord* dimensions = FindId(sheetRecords, 0x0200);
    // The upper bounds are exclusive: cells in row 0 and columns 0 and 1 give rows 0 to 1 and
    // columns 0 to 2.
    EXPECT_EQ(dimensions->U32(0), 0u);
    EXPECT_EQ(dimensions->U32(4), 1u);
    EXPECT_EQ(dimensions->U16(8), 0u);
    EXPECT_EQ(dimensions->U16(10), 2u);
    const WalkedRecord* row = FindId(sheetRecords, 0x0208);
    // The last column plus one, as in the dimensions record.
    EXPECT_EQ(row->U16(4), 2u);
    // Bit 15 marks a default height; a row given a height by SetRowHeight has the plain number
    // here instead, as RowBlocksOf32RowsWithDbcellOffsets checks.
    EXPECT_EQ(row->U16(6), 0x8000u);
    // Bit 8 is set even for a plain row, and the upper half holds XF index 15.
    EXPECT_EQ(row->U32(12), 0x000F0100u);
}

// A reader may stumble over tables with no entries, so records for strings, links, drawings, rows
// and merged ranges must be absent rather than written with a count of zero.
TEST(BiffWorkbook, EmptyWorkbookPartsAreLeftOut)
{
    TBiffWorkbook workbook;
    NewSheet(workbook, "Empty");
    const auto records = FlushWorkbook(workbook);
    for (quint16 id : {0x00FC, 0x01AE, 0x0017, 0x00EB, 0x00EC, 0x005D, 0x002F, 0x00FF})
        EXPECT_EQ(CountId(records, id), 0) << std::hex << id;
    const auto sheet = Substream(records, 1);
    // Without cells the used range is 14 zero bytes, but the record itself must still be there.
    EXPECT_EQ(FindId(sheet, 0x0200)->Data, QByteArray(14, '\0'));
    for (quint16 id : {0x0208, 0x00D7, 0x0201, 0x00E5, 0x001B})
        EXPECT_EQ(CountId(sheet, id), 0) << std::hex << id;
}

// Rebuilds the row blocks from the record stream and recomputes each offset in the 0x00D7 records
// from the real record positions. The 41 rows fall into one block of 32 and one of 9.
TEST(BiffWorkbook, RowBlocksOf32RowsWithDbcellOffsets)
{
    TBiffWorkbook workbook;
    TBiffSheet* sheet = NewSheet(workbook, "Rows");
    // Added out of order, with a varying number of cells per row.
    for (int row = 40; row >= 0; --row)
        for (int col = 0; col <= row % 3; ++col)
            sheet->AddCell(new TBiffNumberCell(row, col, row * 10 + col));
    sheet->SetRowHeight(5, 600);
    const auto records = Substream(FlushWorkbook(workbook), 1);

    std::vector<std::vector<int>> blocks;
    std::vector<qint64> rowOffsets;
    std::map<int, qint64> firstCell;
    for (const WalkedRecord& r : records) {
        if (r.Id == 0x0208) {
            // The list is cleared at each 0x00D7 record, so an empty list means that this row
            // record opens a new block.
            if (rowOffsets.empty())
                blocks.emplace_back();
            blocks.back().push_back(int(r.U16(0)));
            rowOffsets.push_back(r.Offset);
        } else if (r.Id == 0x0203) {
            // emplace does not replace an existing key, so the offset of the first cell of the row
            // is kept when its other cells follow.
            firstCell.emplace(int(r.U16(0)), r.Offset);
        } else if (r.Id == 0x00D7) {
            ASSERT_FALSE(rowOffsets.empty());
            // The first field is the distance back from this record to the first row record of its
            // block.
            EXPECT_EQ(r.U32(0), quint32(r.Offset - rowOffsets.front()));
            const std::vector<int>& rows = blocks.back();
            ASSERT_EQ(r.Data.size(), 4 + 2 * int(rows.size()));
            for (size_t i = 0; i < rows.size(); ++i) {
                // The first entry counts from the end of the first row record (4 header and 16
                // data bytes), the others from the first cell of the row before. In the first
                // block it is 31 * 20 = 620 for row 0, then 18 for row 1, as row 0 holds one cell
                // of 18 bytes, and 36 for row 2.
                const qint64 from = i == 0 ? rowOffsets[0] + 20 : firstCell[rows[i - 1]];
                EXPECT_EQ(r.U16(4 + 2 * int(i)), quint32(firstCell[rows[i]] - from)) << "row " << rows[i];
            }
            rowOffsets.clear();
        }
    }
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].front(), 0);
    EXPECT_EQ(blocks[0].back(), 31);
    EXPECT_EQ(blocks[1].front(), 32);
    EXPECT_EQ(blocks[1].back(), 40);
    // The cells of a row keep their insertion order; the height sets bit 6.
    std::vector<quint32> row2;
    for (const WalkedRecord& r : records)
        if (r.Id == 0x0203 && r.U16(0) == 2)
            row2.push_back(r.U16(2));
    EXPECT_EQ(row2, (std::vector<quint32>{0, 1, 2}));
    // Row records come out in ascending order with no gaps here, so the record at position 5 is
    // also row 5, although the rows were added from the bottom up.
    const WalkedRecord* row5 = FindId(records, 0x0208, 5);
    EXPECT_EQ(row5->U16(6), 600u);
    EXPECT_EQ(row5->U32(12) & 0xFF, 0x40u);
}

// Three separate limits, each in a workbook of its own: ranges in one merge record, sheets in the
// tab id record, and the height of a font.
TEST(BiffWorkbook, MergedCellsTabIdAndFontHeightLimits)
{
    {
        TBiffWorkbook workbook;
        TBiffSheet* sheet = NewSheet(workbook, "Merged");
        // One range more than a record takes. The limit is a count of 1026, not the record size: 2
        // + 1027 * 8 = 8218 bytes would still fit into 8224.
        for (int i = 0; i < 1027; ++i)
            sheet->MergeCells({0, i * 2, 1, i * 2 + 1});
        sheet->MergeCells({3, 3, 3, 3});  // one cell: nothing to merge
        const auto records = Substream(FlushWorkbook(workbook), 1);
        ASSERT_EQ(CountId(records, 0x00E5), 2);
        // Had the single-cell range been kept, the second record would hold two ranges.
        EXPECT_EQ(FindId(records, 0x00E5, 0)->U16(0), 1026u);
        EXPECT_EQ(FindId(records, 0x00E5, 1)->U16(0), 1u);
        const WalkedRecord* last = FindId(records, 0x00E5, 1);
        EXPECT_EQ(last->Data.size(), 10);
        // MergeCells takes left, top, right, bottom, while the record stores both rows before both
        // columns. The last range has i = 1026, hence rows 2052 and 2053.
        EXPECT_EQ(last->U16(2), 2052u);  // first row
        EXPECT_EQ(last->U16(4), 2053u);  // last row
        EXPECT_EQ(last->U16(6), 0u);     // first column
        EXPECT_EQ(last->U16(8), 1u);     // last column
    }
    // Each sheet takes two bytes, so 4112 sheets fill 8224 bytes exactly. With one more the record
    // is left out altogether instead of being continued.
    for (int sheets : {4112, 4113}) {
        TBiffWorkbook workbook;
        for (int i = 0; i < sheets; ++i)
            NewSheet(workbook, QString::number(i));
        const auto records = Substream(FlushWorkbook(workbook), 0);
        EXPECT_EQ(CountId(records, 0x013D), sheets <= 4112 ? 1 : 0) << sheets;
    }
    {
        TBiffWorkbook workbook;
        for (int height : {12, 9000, 20, 8191}) {
            auto* font = new TBiffFont;
            font->Height = height;
            workbook.AddFont(font);
        }
        const auto records = FlushWorkbook(workbook);
        std::vector<quint32> heights;
        // Skips the four built-in fonts, which are written first.
        for (int i = 4; i < 8; ++i)
            heights.push_back(FindId(records, 0x0031, i)->U16(0));
        // 12 is too small and is written as 0, and 9000 is cut to 8191. The limits apply on
        // writing only: the fonts with 9000 and 8191 stay two separate entries even though their
        // written heights agree.
        EXPECT_EQ(heights, (std::vector<quint32>{0, 8191, 20, 8191}));
    }
}

// Pins the numbers that cells and XFs store, so a change in any of them would make written files
// refer to the wrong entry. The calls build on each other, and their order matters.
TEST(BiffWorkbook, SharedTableIndexes)
{
    TBiffWorkbook workbook;
    // The built-in fonts have indexes 0 to 3 and index 4 is never given out, so the first added
    // font is 5. An equal font, though a different object, gets the same index.
    EXPECT_EQ(workbook.AddFont(new TBiffFont), 5);
    EXPECT_EQ(workbook.AddFont(new TBiffFont), 5);
    auto* bold = new TBiffFont;
    bold->Weight = 700;
    EXPECT_EQ(workbook.AddFont(bold), 6);
    EXPECT_EQ(workbook.GetFont(4), nullptr);
    EXPECT_EQ(workbook.GetFont(6), bold);
    EXPECT_EQ(workbook.GetFont(7), nullptr);
    EXPECT_NE(workbook.GetFont(3), nullptr);

    EXPECT_EQ(workbook.AddColor(clBlack), 8);
    // Already among the first eight entries, so nothing is added. Black, in contrast, has been
    // given an entry of its own at 8.
    EXPECT_EQ(workbook.AddColor(clAqua), 7);
    EXPECT_EQ(workbook.AddColor(clBlack), 8);
    EXPECT_EQ(workbook.AddColor(clWindowText), 8);  // a system colour, resolved to black
    // Loops on the size of the table, not on the number of calls, because a colour that is already
    // there does not make it grow.
    for (int i = 0; workbook.GetColorsCount() < 64; ++i)
        workbook.AddColor(TColor(0x010203 * (i + 1)));
    EXPECT_EQ(workbook.AddColor(0x000001), 8);  // full: the nearest entry

    // An empty format is number 0 and takes no place in the table. Numbers for added formats start
    // at 164.
    EXPECT_EQ(workbook.AddFormat(""), 0);
    EXPECT_EQ(workbook.AddFormat("0.0"), 164);
    EXPECT_EQ(workbook.AddFormat("0.00"), 165);
    EXPECT_EQ(workbook.AddFormat("0.0"), 164);
    // An explicit number that is still free is taken as given, and may leave a gap behind the last
    // one.
    EXPECT_EQ(workbook.AddFormat("#,##0", 170), 170);
    try {
        // Setting a used number with another text must throw, and must leave the table as it was;
        // the next AddFormat of this text would otherwise not get a new number.
        workbook.SetFormat(165, "0.000");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Format #165 already exists");
    }
    // The next number is 164 plus the entries so far, 164 + 3 = 167, and not one more than the
    // highest, which is 170.
    EXPECT_EQ(workbook.AddFormat("0.000"), 167);
    EXPECT_EQ(workbook.AddFormat("0.0", 180), 164);  // the text is there already

    EXPECT_EQ(workbook.AddString("a"), 0);
    EXPECT_EQ(workbook.AddString("b"), 1);
    EXPECT_EQ(workbook.AddString("a"), 0);
    // Longer text is cut to 32767 characters, the most that a cell can hold, without an exception.
    EXPECT_EQ(workbook.GetString(workbook.AddString(QString(40000, 'z')))->Text.size(), 32767);
    auto* xf = new TBiffXF;
    EXPECT_EQ(workbook.AddXF(xf), 16);  // equal to a built-in XF, but those are not indexed
    auto* same = new TBiffXF;
    EXPECT_EQ(workbook.AddXF(same), 16);
}

// One string per text and formatting runs, whichever comes first; a text past the limit is the
// same string as its first 32,767 characters.
TEST(BiffWorkbook, StringsAreSharedByTextAndRuns)
{
    TBiffWorkbook workbook;
    // Makes a new object for each call, because AddString is handed the pointer; equal strings
    // must be found by content, not by address.
    auto rich = [](const char* text, int font) {
        auto* ucs = new TBiffUCS(text, true);
        ucs->AddFormat(0, font);
        return ucs;
    };
    // The steps run in order on one workbook, and each expected index depends on the steps before
    // it. A repeated number means that an existing entry was found.
    const std::vector<std::pair<std::function<int()>, int>> steps = {
        {[&] { return workbook.AddString(rich("x", 5)); }, 0},
        {[&] { return workbook.AddString("x"); }, 1},  // the plain text is not the rich one
        {[&] { return workbook.AddString(rich("x", 5)); }, 0},
        {[&] { return workbook.AddString(rich("x", 6)); }, 2},
        {[&] { return workbook.AddString("x"); }, 1},
        {[&] { return workbook.AddString(new TBiffUCS("x", false)); }, 1},
        {[&] { return workbook.AddString(""); }, 3},
        {[&] { return workbook.AddString(QString()); }, 3},
        {[&] { return workbook.AddString("X"); }, 4},
        {[&] { return workbook.AddString(QString(40000, 'z')); }, 5},
        {[&] { return workbook.AddString(QString(32767, 'z')); }, 5},
        {[&] { return workbook.AddString(new TBiffUCS(QString(32768, 'z'), true)); }, 5},
        {[&] { return workbook.AddString(QString(32766, 'z')); }, 6},
    };
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].first(), steps[i].second) << "step " << i;
    // Thirteen calls leave seven entries: x with font 5, plain x, x with font 6, the empty text,
    // X, and the two long texts of 32767 and 32766 characters.
    EXPECT_EQ(workbook.GetStringsUniqueCount(), 7);
    EXPECT_EQ(workbook.GetString(1)->Runs, QByteArray());
    EXPECT_EQ(workbook.GetString(2)->RunsCount(), 1);
}

// Each call breaks one precondition and must fail with its own message before it changes anything.
// The state is checked once at the end, so one check covers the whole list.
TEST(BiffWorkbook, AssertionsGuardMisuse)
{
    struct Case
    {
        const char* message;
        std::function<void()> call;
    };
    TBiffWorkbook workbook;
    // Never added to the workbook, so GetSheet must still find nothing afterwards.
    TBiffSheet sheet(&workbook);
    TBiffStream empty;
    TBiffStream stream;
    // Two records of 4 + 2 bytes make a stream of 12 bytes. Two are needed so that record 0 is not
    // the last one, which is what one of the cases tests.
    stream.Add(0x0001)->WriteConst(7, 2);
    stream.Add(0x0002)->WriteConst(8, 2);
    const char data[1] = {1};
    // The range cases have right before left and bottom before top. The write at record position 1
    // needs bytes 1 and 2 of a record with two, and the one at stream position 11 needs 13 bytes
    // of 12.
    const std::vector<Case> cases = {
        {"No sheet to add", [&] { workbook.AddSheet(nullptr); }},
        {"Invalid merged range", [&] { sheet.MergeCells({2, 0, 1, 0}); }},
        {"Invalid merged range", [&] { sheet.MergeCells({0, 2, 0, 1}); }},
        {"Record size above 8224", [&] { stream.Current()->SetSize(8225); }},
        {"Byte count must be 1 to 4", [&] { stream.Current()->WriteConst(0, 5); }},
        {"Byte count must be 1 to 4", [&] { stream.Current()->WriteConst(0, 0); }},
        {"No zeros to write", [&] { stream.Current()->WriteZeros(0); }},
        {"Write outside the record", [&] { stream.Current()->WriteBytes(1, 0, 2); }},
        {"Write outside the stream", [&] { stream.WriteBytes(stream.GetSize() - 1, 0, 2); }},
        {"Read outside the stream", [&] { stream.ReadBytes(-1, 1); }},
        {"Byte count must be 1 to 4", [&] { stream.ReadBytes(0, 5); }},
        {"No data to append", [&] { stream.Current()->Write(data, 0); }},
        {"No data to append", [&] { stream.Current()->Write(nullptr, 1); }},
        {"Appending to an empty stream", [&] { TBiffRecord(&empty, 0).Write(data, 1); }},
        {"Only the last record can be modified", [&] { stream.GetRecord(0)->Write(data, 1); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Does not leave the test, so the remaining cases still run after a call that failed
            // to assert.
            ADD_FAILURE() << "no assertion failure: " << c.message;
        } catch (const EAssertionFailed& e) {
            // Only the start is compared, as the assertion may append more text to the message.
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.message))) << e.Message().toStdString();
        }
    }
    // No failed call may have left half a write behind.
    EXPECT_EQ(stream.GetSize(), 12);
    EXPECT_EQ(workbook.GetSheet(0), nullptr);
    EXPECT_EQ(workbook.GetSheet(-1), nullptr);
}

// The shared tables hash without the digest's block buffer; the value must stay the padded
// digest's, for every length around the 64-byte blocks and the 32-byte length field.
TEST(BiffWorkbook, HashIsTheJenkinsDigest)
{
    // The reference value: the digest's four bytes put together with the lowest first, the form in
    // which BiffHash returns its number.
    auto digest = [](const QByteArray& bytes) {
        TCryptoJenkins hash;
        hash.Push(bytes.constData(), bytes.size());
        uchar out[4];
        hash.GetDigest(out, 4);
        return quint32(out[0]) | quint32(out[1]) << 8 | quint32(out[2]) << 16 | quint32(out[3]) << 24;
    };
    QString text;
    for (int length = 0; length <= 140; ++length) {
        // Spells out the text as UTF-16 with the low byte first, which BiffHashUtf16 must match
        // without such a copy being made here for it.
        QByteArray bytes(text.size() * 2, '\0');
        for (int i = 0; i < text.size(); ++i) {
            bytes[2 * i] = char(text[i].unicode() & 0xFF);
            bytes[2 * i + 1] = char(text[i].unicode() >> 8);
        }
        EXPECT_EQ(BiffHashUtf16(text), digest(bytes)) << length;
        // The added byte makes the length odd. Together the two checks cover each length from 0 to
        // 281 bytes, passing several block ends.
        EXPECT_EQ(BiffHash(bytes + 'x'), digest(bytes + 'x')) << length;
        // Characters run up to 0x540. From the seventh on many have a high byte that is not zero,
        // so a hash that dropped it would be noticed. The text grows after the checks, so the
        // first round hashes an empty text.
        text += QChar(char16_t(0x41 + length * 37 % 0x500));
    }
}

TEST(BiffWorkbook, CollidingHashCodesKeepEveryEntry)
{
    // With one code for all entries, a table that trusted the hash would merge different entries.
    // Only a full comparison of the contents can still tell them apart. It is set before the
    // workbook exists, so no entry is filed under another code.
    SetBiffHashFunction([](const QByteArray&) -> quint32 { return 42; });
    // The hash function is global. Resetting it in a destructor also works when the test leaves
    // early, and it is declared before the workbook so that the workbook is destroyed while its
    // own hash function is still in force.
    struct Restore
    {
        ~Restore() { SetBiffHashFunction(nullptr); }
    } restore;
    TBiffWorkbook workbook;
    EXPECT_EQ(workbook.AddString("first"), 0);
    EXPECT_EQ(workbook.AddString("second"), 1);
    EXPECT_EQ(workbook.AddString("first"), 0);
    EXPECT_EQ(workbook.AddString("second"), 1);
    // The same text as entry 0, so only the formatting run sets these strings apart from it, and
    // only the font sets them apart from each other.
    auto rich = [](int font) {
        auto* ucs = new TBiffUCS("first", true);
        ucs->AddFormat(1, font);
        return ucs;
    };
    EXPECT_EQ(workbook.AddString(rich(5)), 2);
    EXPECT_EQ(workbook.AddString(rich(6)), 3);
    EXPECT_EQ(workbook.AddString(rich(5)), 2);

    auto font = [](int weight, const QString& name) {
        auto* f = new TBiffFont;
        f->Weight = quint16(weight);
        f->Name = name;
        return f;
    };
    // The three fonts differ in weight alone or in name alone, and the fourth call must go past
    // the first colliding entry to find the second.
    EXPECT_EQ(workbook.AddFont(font(400, "Arial")), 5);
    EXPECT_EQ(workbook.AddFont(font(700, "Arial")), 6);
    EXPECT_EQ(workbook.AddFont(font(400, "Tahoma")), 7);
    EXPECT_EQ(workbook.AddFont(font(700, "Arial")), 6);
    EXPECT_EQ(workbook.GetFont(7)->Name, "Tahoma");

    // Varies two fields independently, so that an XF equal in one of them is not taken for a
    // match.
    auto xf = [](int fontIndex, int pattern) {
        auto* x = new TBiffXF;
        x->Font = fontIndex;
        x->Pattern = quint8(pattern);
        return x;
    };
    EXPECT_EQ(workbook.AddXF(xf(5, 0)), 16);
    EXPECT_EQ(workbook.AddXF(xf(6, 0)), 17);
    EXPECT_EQ(workbook.AddXF(xf(5, 1)), 18);
    EXPECT_EQ(workbook.AddXF(xf(6, 0)), 17);
    EXPECT_EQ(workbook.GetXF(18)->Pattern, 1);
}

// References are numbered in the order in which names are first asked for, and the written link
// records must use the same numbers, as formulas would store them.
TEST(BiffWorkbook, LinkTableMatchesSheetNamesWithoutCase)
{
    TBiffWorkbook workbook;
    NewSheet(workbook, "Sheet1");
    NewSheet(workbook, "Data");
    TBiffLinkTable* links = workbook.GetLinkTable();
    EXPECT_EQ(workbook.GetLinkTable(), links);
    EXPECT_EQ(links->GetInternalSheetRef("Sheet1"), 0);
    EXPECT_EQ(links->GetInternalSheetRef("data"), 1);
    // A name without a sheet still gets a reference, so that the number can be stored; it is
    // marked as missing when written.
    EXPECT_EQ(links->GetInternalSheetRef("Missing"), 2);
    EXPECT_EQ(links->GetInternalSheetRef("DATA"), 1);
    EXPECT_EQ(links->FindSheet("missing"), 2);
    // FindSheet only looks: for an unknown name it returns the number of references, here 3, and
    // adds none, as the written count of 3 confirms.
    EXPECT_EQ(links->FindSheet("Other"), 3);
    const auto records = Substream(FlushWorkbook(workbook), 0);
    const WalkedRecord* supbook = FindId(records, 0x01AE);
    ASSERT_NE(supbook, nullptr);
    // The number of sheets, 2, and the fixed mark of the workbook's own sheets. The length is
    // passed because the bytes contain a zero, which would end a plain C string.
    EXPECT_EQ(supbook->Data, QByteArray("\x02\x00\x01\x04", 4));
    const WalkedRecord* externsheet = FindId(records, 0x0017);
    ASSERT_NE(externsheet, nullptr);
    // A count of three, then for each reference the link block, the first and the last sheet.
    // Sheet1 is 0, 0, 0 and Data is 0, 1, 1, while Missing has 0xFFFF for both sheets.
    const std::vector<quint32> expected = {3, 0, 0, 0, 0, 1, 1, 0, 0xFFFF, 0xFFFF};
    std::vector<quint32> got;
    for (int at = 0; at < externsheet->Data.size(); at += 2)
        got.push_back(externsheet->U16(at));
    EXPECT_EQ(got, expected);
}

// The choice of active sheet is stored twice, in the window record of the globals and in the flags
// of each sheet, and both must agree. With several sheets selected, an edit in a spreadsheet
// program would go to all of them.
TEST(BiffWorkbook, OnlyTheActiveSheetIsSelected)
{
    TBiffWorkbook workbook;
    for (int i = 0; i < 3; ++i)
        NewSheet(workbook, QString("S%1").arg(i));
    const auto records = FlushWorkbook(workbook);
    const WalkedRecord* window1 = FindId(records, 0x003D);
    EXPECT_EQ(window1->U16(8), 0x0038u);
    EXPECT_EQ(window1->U16(10), 0u);  // active sheet
    EXPECT_EQ(window1->U16(14), 1u);  // selected tabs
    for (int i = 0; i < 3; ++i) {
        const quint32 flags = FindId(records, 0x023E, i)->U16(0);
        // The two values differ in 0x0600, bits 9 and 10, which mark the sheet as selected and as
        // the one shown.
        EXPECT_EQ(flags, i == 0 ? 0x06B6u : 0x00B6u) << "sheet " << i;
    }
}

// Widths and heights outside the limits are ignored without an error, and a look-up of something
// never set gives 0. The highest accepted column is 254 and the highest row 65534, one below the
// format's last.
TEST(BiffSheet, ColumnWidthsRowHeightsAndRowLookUp)
{
    TBiffWorkbook workbook;
    TBiffSheet sheet(&workbook);
    sheet.SetColWidth(-1, 100);
    sheet.SetColWidth(255, 100);
    sheet.SetColWidth(254, 300);
    sheet.SetColWidth(3, 500);
    sheet.SetColWidth(3, 700);
    EXPECT_EQ(sheet.GetColWidth(3), 700);  // the last column info that covers it
    EXPECT_EQ(sheet.GetColWidth(254), 300);
    EXPECT_EQ(sheet.GetColWidth(255), 0);
    EXPECT_EQ(sheet.GetColWidth(4), 0);

    sheet.SetRowHeight(-1, 400);
    sheet.SetRowHeight(65535, 400);
    // The ignored heights must not have created rows, since each row would also widen the used
    // range.
    EXPECT_EQ(sheet.RowsCount(), 0);
    sheet.AddCell(new TBiffNumberCell(7, 4, 1));
    sheet.SetRowHeight(7, 450);   // an existing row keeps its cells
    sheet.SetRowHeight(2, 300);   // a new row gets a blank cell in column 0
    sheet.SetRowHeight(65534, 500);
    EXPECT_EQ(sheet.RowsCount(), 3);
    EXPECT_EQ(sheet.GetRowHeight(7), 450);
    EXPECT_EQ(sheet.GetRowHeight(2), 300);
    EXPECT_EQ(sheet.GetRowHeight(3), 0);
    EXPECT_EQ(sheet.GetRow(7)->Cells.size(), 1u);
    ASSERT_EQ(sheet.GetRow(2)->Cells.size(), 1u);
    EXPECT_EQ(sheet.GetRow(2)->Cells[0].Kind, TBiffCellValue::Blank);
    EXPECT_EQ(sheet.GetRow(2)->Cells[0].Col, 0);
    // RowAt takes a position among the existing rows in ascending order, here 2, 7, 65534,
    // whatever order they were added in. GetRow takes the row number and gives nullptr for a row
    // that does not exist.
    EXPECT_EQ(sheet.RowAt(0)->Row, 2);
    EXPECT_EQ(sheet.RowAt(2)->Row, 65534);
    EXPECT_EQ(sheet.GetRow(5), nullptr);
    // The used range covers every cell.
    EXPECT_EQ(sheet.FirstRow, 2);
    EXPECT_EQ(sheet.LastRow, 65534);
    // Column 0 comes from the blank cells that SetRowHeight put into new rows, and column 4 from
    // the number cell.
    EXPECT_EQ(sheet.FirstCol, 0);
    EXPECT_EQ(sheet.LastCol, 4);
}

TEST(BiffWorkbook, RowCollapsedFlagIsBit4)
{
    TBiffStream stream;
    TBiffRow row;
    row.Collapsed = true;
    row.OutlineLevel = 2;
    row.Flush(&stream);
    // The row defaults 0x000F0100 plus 0x10 for collapsed and the outline level 2 in the lowest
    // bits. The row is flushed on its own, without a sheet.
    EXPECT_EQ(WalkRecords(stream)[0].U32(12), 0x000F0112u);
}

// Compares against a font set up by hand, so the widths used for columns agree with what the font
// engine measures at 96 pixels per inch.
TEST(BiffFont, StrWidthMeasuresWithTheResolvedFontAtTheCellHeight)
{
    TBiffFont font;
    const int width = font.StrWidth("0");
    EXPECT_GT(width, 0);
    TFont reference;
    reference.SetPixelsPerInch(96);
    reference.SetName("Arial");
    reference.SetHeight(24);
    const FontInstance instance(reference);
    EXPECT_NEAR(instance.Height(), 24, 1);  // ascent and descent are rounded each
    // Exact, unlike the height, as both widths must come from the same font at the same size.
    EXPECT_EQ(width, instance.Width("0"));
    TBiffFont bold;
    bold.Weight = 700;
    EXPECT_GT(bold.StrWidth("Width"), font.StrWidth("Width"));
}

TEST(BiffFunctions, NearestColorAndLineBreaks)
{
    // The last two entries are equal and equally near to 0x0000FF; the first of them must win, so
    // that the answer does not depend on the search.
    const quint32 table[] = {0x000000, 0xFFFFFF, 0x0000FE, 0x0000FE};
    EXPECT_EQ(NearestColor(table, 4, 0x0000FF), 2);
    EXPECT_EQ(NearestColor(table, 4, 0xFEFEFE), 1);
    // A carriage return with a line feed counts as one break, and a lone carriage return becomes a
    // line feed.
    EXPECT_EQ(ValidateLineBreaks(QStringLiteral("a\r\nb\rc\n")), QStringLiteral("a\nbc\n"));
}

// ---- the file cache ---------------------------------------------------------------------------

namespace {

// A workbook that touches every part of the stream, with strings across CONTINUE records.
void FillWorkbook(TBiffWorkbook& workbook)
{
    for (int s = 0; s < 3; ++s) {
        TBiffSheet* sheet = NewSheet(workbook, QString("Лист %1").arg(s));
        for (int row = 0; row < 300; ++row) {
            sheet->AddCell(new TBiffNumberCell(row, 0, row * 0.5));
            // Lengths run from 0 to 2093 characters, about 314000 in all, so the shared strings
            // fill many CONTINUE records at two bytes each. The sheets use the same 300 texts, so
            // each is stored once.
            sheet->AddCell(new TBiffTextCell(row, 1, workbook.AddString(Cyrillic(row * 7))));
            sheet->AddCell(new TBiffCell(row, 2, 15));
        }
        sheet->MergeCells({3, 0, 4, 2});
        sheet->SetColWidth(1, 8000);
    }
    workbook.GetLinkTable()->GetInternalSheetRef("Лист 1");
}

// Fails only when it is written, so an exception can be raised from the middle of Flush, with part
// of the stream already out.
class ThrowingCell : public TBiffCell
{
public:
    ThrowingCell() : TBiffCell(5, 5) {}
    void Flush(TBiffStream*) override { throw Exception("cell refused"); }
};

// The tests below count files in the temporary directory, so they need one to themselves; files of
// another process would upset the counts.
class BiffFileCache : public PrivateTmpDir
{
};

} // namespace

TEST_F(BiffFileCache, GivesTheSameBytesAndLeavesNoFile)
{
    // In memory or through the file cache, with the sheets written in place or each ahead into
    // bytes of its own (as the export's worker threads write them): the same bytes every time.
    QByteArray bytes[2][2];
    for (bool ahead : {false, true})
    for (bool fileCache : {false, true}) {
        TBiffWorkbook workbook;
        FillWorkbook(workbook);
        if (ahead)
            for (int i = 0; i < workbook.GetSheetsCount(); ++i) {
                // Must come before the workbook is flushed, as it replaces the sheet's cells with
                // finished bytes. String indexes were already fixed by AddString, so nothing later
                // can change what these bytes say.
                workbook.GetSheet(i)->FlushAhead();
                EXPECT_EQ(workbook.GetSheet(i)->RowsCount(), 0);  // the cells are freed
            }
        TBiffStream stream(fileCache);
        EXPECT_EQ(stream.UsesFileCache(), fileCache);
        // An open cached stream has three files. The zero in the third round also shows that the
        // stream of the second round removed its files when it was destroyed.
        EXPECT_EQ(QDir(QDir::tempPath()).entryList({"fr*"}, QDir::Files).size(), fileCache ? 3 : 0);
        workbook.Flush(&stream);
        const QByteArray &flushed = bytes[ahead][fileCache] = stream.Bytes();
        TMemoryStream saved;
        stream.SaveToStream(&saved);
        EXPECT_EQ(saved.Bytes(), flushed);
        // Records read back from the cached list point where the walker finds them.
        const auto walked = WalkRecords(flushed);
        ASSERT_EQ(stream.GetRecCount(), int(walked.size()));
        // The first two, the last, and some between, in rising order, so the cached list is read
        // from different parts.
        for (int i : {0, 1, 500, int(walked.size()) / 2, int(walked.size()) - 1}) {
            EXPECT_EQ(stream.GetRecord(i)->Offset, walked[size_t(i)].Offset);
            EXPECT_EQ(stream.GetRecord(i)->GetRecId(), walked[size_t(i)].Id);
        }
    }
    // Rules out that the comparisons below hold merely because nothing much was written.
    EXPECT_GT(bytes[0][0].size(), 100000);
    EXPECT_TRUE(bytes[0][1] == bytes[0][0]);
    EXPECT_TRUE(bytes[1][0] == bytes[0][0]);
    EXPECT_TRUE(bytes[1][1] == bytes[0][0]);
}

// Two streams are given identical calls, one in memory and one in files, so the memory stream
// serves as the expected result. Patches may land on record headers too, as these calls treat the
// stream as plain bytes.
TEST_F(BiffFileCache, PatchesAndReadsAnywhereGiveWhatMemoryGives)
{
    // Records of every size, then patches and reads at random places, short and longer than the
    // file cache's window of bytes; both kinds of stream answer alike throughout.
    TBiffStream memory(false), file(true);
    // A fixed seed makes a failure repeat with the same records and positions.
    std::mt19937 random(77);
    // Gives a number from 0 to n - 1. The lower bound of 1 avoids a division by zero and turns an
    // n of zero or less into the answer 0.
    auto below = [&](qint64 n) { return qint64(random() % quint64(std::max<qint64>(1, n))); };
    for (int r = 0; r < 120; ++r) {
        // A quarter of the records may be up to 20000 bytes long and so continue in further
        // records; the others stay within 300 bytes.
        const QByteArray data(int(1 + below(r % 4 == 0 ? 20000 : 300)), char('a' + r % 26));
        for (TBiffStream *s : {&memory, &file})
            s->Add(quint16(0x200 + r))->Write(data.constData(), int(data.size()));
    }
    ASSERT_EQ(memory.GetSize(), file.GetSize());
    const qint64 size = memory.GetSize();
    ASSERT_GT(size, 200000);
    for (int step = 0; step < 400; ++step) {
        const qint64 length = 1 + below(step % 7 == 0 ? 100000 : 64);
        // Keeps the whole piece inside the stream: the size is above 200000 and no piece is longer
        // than 100000, so the argument stays positive.
        const qint64 at = below(size - length);
        if (step % 2 == 0) {
            const QByteArray patch{qsizetype(length), char(step)};
            memory.WriteData(at, patch.constData(), length);
            file.WriteData(at, patch.constData(), length);
        } else {
            QByteArray a(int(length), 0), b(int(length), 0);
            memory.ReadData(at, a.data(), length);
            file.ReadData(at, b.data(), length);
            ASSERT_TRUE(a == b) << "read of " << length << " at " << at;
        }
    }
    EXPECT_TRUE(memory.Bytes() == file.Bytes());
}

// Unlike the test before, this one keeps its own account of the bytes and record positions. An
// error common to the memory and the file stream would therefore show up as well.
TEST_F(BiffFileCache, RecordsPatchesAndReadsMatchAModelOfTheBytes)
{
    // Seeded runs of records written in pieces or begun whole (small ones, and data long enough to
    // continue in CONTINUE records and to pass the stream's buffers), whole records appended, patches and
    // reads anywhere, against a plain array of the bytes and a list of the record offsets.
    for (unsigned seed : {1u, 2u, 3u}) {
    for (bool fileCache : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << (fileCache ? ", file cache" : ", memory"));
        std::mt19937 random(seed);
        auto below = [&](qint64 n) { return qint64(random() % quint64(std::max<qint64>(1, n))); };
        TBiffStream stream(fileCache);
        QByteArray model;
        std::vector<qint64> offsets;
        qint64 last = -1, lastSize = 0;  // the size a patch of the header does not change
        // Begins an empty record in the model: the id with its low byte first and a size of zero,
        // which append raises as data comes in.
        auto header = [&](quint16 id) {
            last = model.size();
            lastSize = 0;
            offsets.push_back(last);
            uchar bytes[4] = {uchar(id), uchar(id >> 8), 0, 0};
            model.append(reinterpret_cast<const char*>(bytes), 4);
        };
        // Appends to the last record, going on in CONTINUE records; the size is kept in the header.
        auto append = [&](const QByteArray& data) {
            for (qint64 done = 0; done < data.size();) {
                // A new record begins only when there is more data to store, so data ending
                // exactly at the limit is not followed by an empty CONTINUE record.
                if (lastSize == BIFF_MAX_RECORD_DATA)
                    header(BIFF_CONTINUE);
                const qint64 piece = std::min<qint64>(data.size() - done, BIFF_MAX_RECORD_DATA - lastSize);
                model.append(data.mid(done, piece));
                lastSize += piece;
                // Writes the size from lastSize instead of adding to the bytes in the header,
                // because a random patch may have overwritten them. The stream is expected to do
                // the same.
                qToLittleEndian<quint16>(quint16(lastSize), model.data() + last + 2);
                done += piece;
            }
        };
        auto data = [&](qint64 length) {
            QByteArray bytes(length, '\0');
            for (char& c : bytes)
                c = char(random());
            return bytes;
        };
        for (int step = 0; step < 3000; ++step) {
            // Of 100 values, 55 write a record, 5 append finished records, 20 patch and 20 read.
            const int kind = int(below(100));
            // With nothing written yet there is no record to append to and nothing to patch or
            // read, so the first step writes a record whatever was drawn.
            if (kind < 55 || last < 0) {
                const quint16 id = quint16(0x200 + below(0x100));
                const qint64 length = kind % 10 == 0 ? below(30000) : below(40);
                qint64 done = 0;
                TBiffRecord* record = nullptr;
                if (kind % 4 == 2) {
                    // Some of the data as a whole record at once, the rest written to it after.
                    const QByteArray bytes = data(below(std::min<qint64>(length, BIFF_MAX_RECORD_DATA) + 1));
                    record = stream.AddRecord(id, bytes.constData(), int(bytes.size()));
                    header(id);
                    append(bytes);
                    done = bytes.size();
                } else {
                    record = stream.Add(id);
                    header(id);
                }
                while (done < length) {
                    const qint64 piece = 1 + below(length - done);
                    const QByteArray bytes = data(piece);
                    // The same object is used even after the data has moved on into a CONTINUE
                    // record, so writing through it must reach the current end of the stream.
                    record->Write(bytes.constData(), int(piece));
                    append(bytes);
                    done += piece;
                }
            } else if (kind < 60) {
                // Whole records written elsewhere; the last of them takes further writes.
                TBiffStream other;
                QByteArray written;
                for (int r = 0, n = int(1 + below(5)); r < n; ++r) {
                    // The first record may be long enough to bring CONTINUE records of its own,
                    // which must be taken over as they are.
                    const QByteArray bytes = data(below(r == 0 ? 20000 : 50) + 1);
                    other.Add(quint16(0x300 + r))->Write(bytes.constData(), int(bytes.size()));
                }
                written = other.Bytes();
                stream.AppendRecords(written);
                for (const WalkedRecord& r : WalkRecords(written)) {
                    // Positions in the appended bytes are shifted by the size of the model so far,
                    // so this loop has to run before the bytes are added to the model.
                    offsets.push_back(model.size() + r.Offset);
                    last = model.size() + r.Offset;
                    lastSize = r.Data.size();
                }
                model.append(written);
                const QByteArray more = data(1 + below(20));
                // Checks that the stream has taken note of the last appended record and its size;
                // otherwise this data would land in the wrong record or leave a wrong size in the
                // header.
                stream.Current()->Write(more.constData(), int(more.size()));
                append(more);
            } else if (kind < 80) {
                const qint64 length = 1 + below(kind % 5 == 0 ? 70000 : 16);
                const qint64 at = below(model.size() - length + 1);
                // Early on the model can be shorter than the piece. below then gives 0, and the
                // step is skipped.
                if (at + length > model.size())
                    continue;
                const QByteArray patch = data(length);
                stream.WriteData(at, patch.constData(), length);
                model.replace(at, length, patch);
            } else {
                const qint64 length = 1 + below(kind % 5 == 0 ? 70000 : 16);
                const qint64 at = below(model.size() - length + 1);
                if (at + length > model.size())
                    continue;
                QByteArray read(length, '\0');
                stream.ReadData(at, read.data(), length);
                ASSERT_TRUE(read == model.mid(at, length)) << "read of " << length << " at " << at << ", step " << step;
            }
            ASSERT_EQ(stream.GetSize(), model.size()) << "step " << step;
        }
        // Makes sure that the run was long enough to pass the buffers, so the comparisons cover
        // data that has left memory.
        ASSERT_GT(model.size(), 1000000);
        EXPECT_TRUE(stream.Bytes() == model);
        TMemoryStream saved;
        stream.SaveToStream(&saved);
        EXPECT_TRUE(saved.Bytes() == model);
        ASSERT_EQ(stream.GetRecCount(), int(offsets.size()));
        // Looks at records 1 to 50 apart instead of at each one, going forward through the list.
        for (int i = 0; i < int(offsets.size()); i += 1 + int(below(50))) {
            EXPECT_EQ(stream.GetRecord(i)->Offset, offsets[size_t(i)]) << i;
            // The id is taken from the model's bytes, not from a list, since a patch may have
            // changed it in both.
            EXPECT_EQ(stream.GetRecord(i)->GetRecId(), qFromLittleEndian<quint16>(model.constData() + offsets[size_t(i)]));
        }
        EXPECT_EQ(stream.GetRecord(int(offsets.size())), nullptr);
    }
    }
}

// The exception comes while the files are open and partly written, so only the destructor of the
// stream can remove them.
TEST_F(BiffFileCache, RemovesItsFilesWhenFlushFails)
{
    TBiffWorkbook workbook;
    FillWorkbook(workbook);
    // In the second sheet, so the first has already gone out when the exception is thrown.
    workbook.GetSheet(1)->AddCell(new ThrowingCell);
    try {
        // Declared inside the try block, so it is destroyed before the handler runs.
        TBiffStream stream(true);
        workbook.Flush(&stream);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "cell refused");
    }
}

// ---- threads ----------------------------------------------------------------------------------

TEST(BiffWorkbook, FourThreadsFillTheSharedTables)
{
    // The threads add the same items in different orders, so they meet both as first and as later
    // finder of an entry. Each item must end up with one index, the same for all threads, and no
    // entry may be lost or doubled.
    TBiffWorkbook workbook;
    constexpr int kThreads = 4;
    constexpr int kItems = 400;
    struct Answers
    {
        std::vector<int> strings, fonts, xfs, formats, colors, links;
    };
    // Given its full size before the threads start, so the elements do not move. Each thread
    // writes only its own element, and no lock is needed for the answers.
    std::vector<Answers> answers(kThreads);
    // Each thread walks the items in its own order (the factors are prime to kItems).
    const auto Permuted = [](int t, int n) { return (n * std::array{1, 3, 7, 9}[size_t(t)] + t * 97) % kItems; };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it. Everything else is shared by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            Answers& a = answers[size_t(t)];
            for (int n = 0; n < kItems; ++n) {
                const int i = Permuted(t, n);
                a.strings.push_back(workbook.AddString(QString("text %1").arg(i)));
                auto* font = new TBiffFont;
                font->Height = 100 + i;
                a.fonts.push_back(workbook.AddFont(font));
                auto* xf = new TBiffXF;
                xf->Font = i;
                a.xfs.push_back(workbook.AddXF(xf));
                a.formats.push_back(workbook.AddFormat(QString("0.%1").arg(i)));
                // Only 40 different colours, which fit into the 56 places that are free. With
                // more, the table would fill up and answer with the nearest entry, which depends
                // on the order of the calls.
                a.colors.push_back(workbook.AddColor(TColor(0x100000 + i % 40)));
                a.links.push_back(workbook.GetLinkTable()->GetInternalSheetRef(QString("Sheet %1").arg(i % 50)));
            }
        });
    }
    // Nothing below may read the tables or the answers before this, as the threads could still be
    // writing.
    for (std::thread& thread : threads)
        thread.join();
    // Answers by item, the same from every thread.
    auto byItem = [&](int t, const std::vector<int>& list) {
        std::vector<int> out(kItems);
        // Undoes the thread's order, so that position i holds the index given to item i. For
        // thread 1 the first answer belongs to item 97 and the second to item 100.
        for (int n = 0; n < kItems; ++n)
            out[size_t(Permuted(t, n))] = list[size_t(n)];
        return out;
    };
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(byItem(t, answers[t].strings), byItem(0, answers[0].strings));
        EXPECT_EQ(byItem(t, answers[t].fonts), byItem(0, answers[0].fonts));
        EXPECT_EQ(byItem(t, answers[t].xfs), byItem(0, answers[0].xfs));
        EXPECT_EQ(byItem(t, answers[t].formats), byItem(0, answers[0].formats));
        EXPECT_EQ(byItem(t, answers[t].colors), byItem(0, answers[0].colors));
        EXPECT_EQ(byItem(t, answers[t].links), byItem(0, answers[0].links));
    }
    EXPECT_EQ(workbook.GetStringsUniqueCount(), kItems);
    // The count leaves out the unused index 4, so the highest font index is one more than a plain
    // count suggests.
    EXPECT_EQ(workbook.GetFontsCount(), 4 + kItems);
    EXPECT_EQ(workbook.GetXFsCount(), 16 + kItems);
    // Unlike fonts and XFs, formats have no built-in entries in the count.
    EXPECT_EQ(workbook.GetFormatsCount(), kItems);
    EXPECT_EQ(workbook.GetColorsCount(), 8 + 40);
    // The workbook has no sheets at all, yet each of the 50 names gets a reference of its own.
    EXPECT_EQ(workbook.GetLinkTable()->GetRefsCount(), 50);
    const std::vector<int> items = byItem(0, answers[0].strings);
    std::set<int> numbers;
    for (int i = 0; i < kItems; ++i) {
        // Equal answers alone would not show that an index leads to the right entry, so each one
        // is followed back to its contents.
        EXPECT_EQ(workbook.GetString(items[size_t(i)])->Text, QString("text %1").arg(i));
        EXPECT_EQ(workbook.GetString(items[size_t(i)])->Index, items[size_t(i)]);
        EXPECT_EQ(workbook.GetFont(byItem(0, answers[0].fonts)[size_t(i)])->Height, 100 + i);
        EXPECT_EQ(workbook.GetXF(byItem(0, answers[0].xfs)[size_t(i)])->Font, i);
        EXPECT_EQ(workbook.GetColor(byItem(0, answers[0].colors)[size_t(i)]), quint32(0x100000 + i % 40));
        numbers.insert(byItem(0, answers[0].formats)[size_t(i)]);
    }
    // 400 different numbers between 164 and 563 leave no gaps and no doubles, so the numbering
    // held while several threads added formats.
    EXPECT_EQ(numbers.size(), size_t(kItems));
    EXPECT_EQ(*numbers.begin(), 164);
    EXPECT_EQ(*numbers.rbegin(), 164 + kItems - 1);
}
