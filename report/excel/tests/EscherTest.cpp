// The drawing records of pictures at byte level: the store, the sheet drawings with their OBJ
// records, picture sharing, shape ids, the limit of a drawing, and pictures added from several
// threads. The records are parsed here from the bytes; tests/check_pictures.py compares them with
// bytes assembled by hand and has the readers open the workbooks.

#include <QtEndian>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "report/excel/BiffWorkbook.h"
#include "BiffTestKit.h"
#include "PictureKit.h"

namespace {

// One drawing record as read from the bytes.
struct Art
{
    // Low 4 bits of the header's first word; 15 marks a container, the one case in which ParseArt
    // fills Children.
    int Version = 0;
    int Instance = 0;
    quint16 Type = 0;
    quint32 Length = 0;
    QByteArray Data;          // everything after the header
    std::vector<Art> Children;  // for containers

    // Offsets count from the end of the 8-byte header, and nothing checks them against Data, so a
    // caller must know that the record is long enough. The 16-bit value is widened so that both
    // readers return the same unsigned type.
    quint32 U16(int at) const { return qFromLittleEndian<quint16>(Data.constData() + at); }
    quint32 U32(int at) const { return qFromLittleEndian<quint32>(Data.constData() + at); }
    // Depth-first search below this record; the record itself is not tested. The pointer leads
    // into Children, so it lives only as long as the parsed vector it came from and must not be
    // taken from a temporary.
    const Art* Find(quint16 type) const
    {
        for (const Art& child : Children) {
            if (child.Type == type)
                return &child;
            if (const Art* deeper = child.Find(type))
                return deeper;
        }
        return nullptr;
    }
    // Appends matches in byte order, a parent before its descendants. Tests rely on this order to
    // tell the group shape (first) from the picture shapes after it. out is not cleared.
    void FindAll(quint16 type, std::vector<const Art*>& out) const
    {
        for (const Art& child : Children) {
            if (child.Type == type)
                out.push_back(&child);
            child.FindAll(type, out);
        }
    }
};

// Splits bytes into consecutive records and descends into containers by parsing their data the
// same way. Records nested in a non-container, such as the blip inside 0xF007, stay raw in Data,
// and the tests parse them with a second call at the right offset.
std::vector<Art> ParseArt(const QByteArray& bytes)
{
    std::vector<Art> out;
    // Needs a full header to go on: a tail of fewer than 8 bytes ends the loop without an error.
    for (int at = 0; at + 8 <= bytes.size();) {
        Art art;
        // Version and instance share one little-endian word: 0x6E00 gives version 0 and instance
        // 0x06E0.
        const quint16 head = qFromLittleEndian<quint16>(bytes.constData() + at);
        art.Version = head & 0x0F;
        art.Instance = head >> 4;
        art.Type = qFromLittleEndian<quint16>(bytes.constData() + at + 2);
        art.Length = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        // Summed in 64 bits so that a huge length cannot wrap and pass. The check does not stop
        // the parse; mid() below then returns just the bytes that are there.
        EXPECT_LE(at + 8 + qint64(art.Length), bytes.size()) << "record 0x" << std::hex << art.Type << " runs past";
        art.Data = bytes.mid(at + 8, int(art.Length));
        if (art.Version == 15)
            art.Children = ParseArt(art.Data);
        out.push_back(art);
        at += 8 + int(art.Length);
    }
    return out;
}

// The data of a record and of the CONTINUE records after it, joined.
QByteArray Joined(const std::vector<WalkedRecord>& records, size_t at)
{
    QByteArray data = records[at].Data;
    // Stops at the first record of another type, so a later CONTINUE that belongs to something
    // else is not joined.
    while (++at < records.size() && records[at].Id == BIFF_CONTINUE)
        data += records[at].Data;
    return data;
}

// What Read collects from one sheet's substream. Ids holds the id of each record there, BOF
// included, so that tests can check the order of records.
struct Sheet
{
    std::vector<QByteArray> Drawings;  // MSODRAWING data in order
    std::vector<QByteArray> Objs;      // OBJ data in order
    std::vector<quint16> Ids;
};

// The drawing parts of a flushed workbook. Store stays empty and StoreRecords 0 when the workbook
// wrote no picture store.
struct Book
{
    QByteArray Store;  // MSODRAWINGGROUP with its CONTINUE records
    int StoreRecords = 0;
    std::vector<Sheet> Sheets;
};

// Flushes the workbook to memory and sorts its records by substream, using the BOF records as the
// borders. Tests therefore see what was written, not the objects it was written from.
Book Read(TBiffWorkbook& workbook)
{
    TBiffStream stream;
    workbook.Flush(&stream);
    const auto records = WalkRecords(stream);
    Book book;
    // The first BOF opens the workbook globals and brings this to -1; the second brings it to 0,
    // the index of the first sheet. Records of the globals are thus kept out of Sheets.
    int sheet = -2;
    for (size_t i = 0; i < records.size(); ++i) {
        const WalkedRecord& r = records[i];
        if (r.Id == BIFF_BOF) {
            ++sheet;
            if (sheet >= 0)
                book.Sheets.emplace_back();
        }
        if (r.Id == 0x00EB) {
            book.Store = Joined(records, i);
            // Counts the store record itself (k == i) and the CONTINUE records directly behind it,
            // the same run that Joined put together.
            for (size_t k = i; k < records.size() && (k == i || records[k].Id == BIFF_CONTINUE); ++k)
                ++book.StoreRecords;
        }
        if (sheet >= 0) {
            book.Sheets.back().Ids.push_back(r.Id);
            if (r.Id == 0x00EC)
                book.Sheets.back().Drawings.push_back(r.Data);
            if (r.Id == 0x005D)
                book.Sheets.back().Objs.push_back(r.Data);
        }
    }
    return book;
}

TBiffSheet* AddSheet(TBiffWorkbook& workbook)
{
    auto* sheet = new TBiffSheet(&workbook);
    // The count is read before the sheet is added, so the first sheet is Sheet1.
    sheet->Name = QStringLiteral("Sheet%1").arg(workbook.GetSheetsCount() + 1);
    workbook.AddSheet(sheet);
    return sheet;
}

// Adds a shape showing the picture with the given zero-based store index, anchored 2 columns wide
// and 3 rows high from the given cell. The shape is returned because its Id is already set at this
// point.
TEscherShape* Place(TBiffSheet* sheet, int picture, int col, int row)
{
    TEscherShape* shape = sheet->AddDrawing();
    shape->Picture = picture;
    shape->Pos.Left = col;
    shape->Pos.Top = row;
    shape->Pos.Right = col + 2;
    shape->Pos.Bottom = row + 3;
    return shape;
}

// The 25 extra bytes are the blip's own header (8), the picture identifier (16) and one byte 0xFF
// before the PNG data.
TEST(Drawing, APngOfNBytesGivesABlipRecordOfNPlus25)
{
    const QByteArray png = TestPng(20, 10, 1);
    TBiffWorkbook workbook;
    Place(AddSheet(workbook), AddPng(workbook, png), 0, 0);
    const Book book = Read(workbook);
    const auto store = ParseArt(book.Store);
    ASSERT_EQ(store.size(), 1u);
    const Art* bse = store[0].Find(0xF007);
    ASSERT_NE(bse, nullptr);
    EXPECT_EQ(bse->Version, 2);
    EXPECT_EQ(bse->Instance, ESCHER_BLIP_PNG);
    EXPECT_EQ(bse->U32(20), quint32(png.size() + 25));  // the size field
    EXPECT_EQ(bse->U32(24), 1u);                        // references
    // The store entry has 36 bytes of fixed fields, then the blip as a complete record. The entry
    // has version 2, so ParseArt left the blip unparsed.
    const std::vector<Art> inside = ParseArt(bse->Data.mid(36));
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].Type, 0xF01E);
    EXPECT_EQ(inside[0].Instance, 0x06E0);
    EXPECT_EQ(8 + inside[0].Length, quint32(png.size() + 25));
    EXPECT_EQ(inside[0].Data.mid(16, 1), QByteArray("\xFF", 1));
    EXPECT_EQ(inside[0].Data.mid(17), png);
    EXPECT_EQ(inside[0].Data.left(16), bse->Data.mid(2, 16));  // the identifier twice
}

// Drawing n owns the ids from 1024 * n: the first goes to the group shape, pictures follow.
// Drawing 1 gives 1025 to its first picture, drawing 2 gives 2049 and 2050.
TEST(Drawing, ShapeIdsFollowTheDrawingIds)
{
    TBiffWorkbook workbook;
    const int picture = AddPng(workbook, TestPng(8, 8, 1));
    TBiffSheet* first = AddSheet(workbook);
    TBiffSheet* second = AddSheet(workbook);
    EXPECT_EQ(Place(first, picture, 0, 0)->Id, 1025);
    EXPECT_EQ(Place(second, picture, 0, 0)->Id, 2049);
    EXPECT_EQ(Place(second, picture, 4, 0)->Id, 2050);
    const Book book = Read(workbook);
    for (int s = 0; s < 2; ++s) {
        const Sheet& sheet = book.Sheets[size_t(s)];
        // The container header in the first piece gives a length that covers the later pieces too,
        // so the pieces parse as a whole only after joining.
        QByteArray whole;
        for (const QByteArray& d : sheet.Drawings)
            whole += d;
        const auto drawing = ParseArt(whole);
        ASSERT_EQ(drawing.size(), 1u) << "the containers span all the sheet's MSODRAWING records";
        const Art* dg = drawing[0].Find(0xF008);
        ASSERT_NE(dg, nullptr);
        EXPECT_EQ(dg->Instance, s + 1);
        // One more than the pictures, because the group shape is counted as well.
        EXPECT_EQ(dg->U32(0), quint32(sheet.Drawings.size() + 1));
        std::vector<const Art*> sps;
        drawing[0].FindAll(0xF00A, sps);
        ASSERT_EQ(sps.size(), sheet.Drawings.size() + 1);
        EXPECT_EQ(sps[0]->U32(0), quint32(1024 * (s + 1)));  // the group shape
        EXPECT_EQ(sps[0]->U32(4), 5u);
        EXPECT_EQ(sps[1]->U32(0), quint32(1024 * (s + 1) + 1));
        EXPECT_EQ(sps[1]->Instance, 75);
        EXPECT_EQ(dg->U32(4), sps.back()->U32(0));  // the last shape's id
    }
}

TEST(Drawing, EachPictureShapeHasItsOwnRecordAndObj)
{
    TBiffWorkbook workbook;
    const int a = AddPng(workbook, TestPng(8, 8, 1));
    const int b = AddPng(workbook, TestPng(8, 8, 2));
    TBiffSheet* sheet = AddSheet(workbook);
    sheet->AddCell(new TBiffNumberCell(0, 0, 1));
    Place(sheet, a, 1, 1);
    Place(sheet, b, 5, 2);
    Place(sheet, a, 9, 3);
    const Book book = Read(workbook);
    const Sheet& s = book.Sheets[0];
    ASSERT_EQ(s.Drawings.size(), 3u);
    ASSERT_EQ(s.Objs.size(), 3u);
    // MSODRAWING, OBJ, MSODRAWING, OBJ, ... then WINDOW2.
    const auto first = std::find(s.Ids.begin(), s.Ids.end(), quint16(0x00EC)) - s.Ids.begin();
    const std::vector<quint16> expected{0x00EC, 0x005D, 0x00EC, 0x005D, 0x00EC, 0x005D, 0x023E};
    EXPECT_EQ(std::vector<quint16>(s.Ids.begin() + first, s.Ids.begin() + first + 7), expected);
    for (int i = 0; i < 3; ++i) {
        const QByteArray& obj = s.Objs[size_t(i)];
        ASSERT_EQ(obj.size(), 38);
        EXPECT_EQ(qFromLittleEndian<quint16>(obj.constData() + 0), 0x15);
        EXPECT_EQ(qFromLittleEndian<quint16>(obj.constData() + 4), 8);        // a picture
        EXPECT_EQ(qFromLittleEndian<quint16>(obj.constData() + 6), i + 1);    // object id
        EXPECT_EQ(obj.right(4), QByteArray(4, '\0'));                          // end sub-record
        // The piece before it ends with this shape's container: its client data comes last.
        const QByteArray& piece = s.Drawings[size_t(i)];
        // A record 0xF011 of length 0, so just its 8 header bytes.
        EXPECT_EQ(piece.right(8), QByteArray::fromHex("0000 11F0 0000 0000"));
    }
    // The later pieces hold exactly one shape container each.
    for (int i = 1; i < 3; ++i) {
        // Piece 0 is left out of this loop: it also opens the sheet's outer containers, whose
        // length runs past the piece.
        const auto shape = ParseArt(s.Drawings[size_t(i)]);
        ASSERT_EQ(shape.size(), 1u);
        EXPECT_EQ(shape[0].Type, 0xF004);
        const Art* props = shape[0].Find(0xF00B);
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->Instance, 1);
        EXPECT_EQ(props->U16(0), 0x4104u);
        // The property refers to pictures from 1 while AddPng returns indexes from 0: the shape
        // with b (index 1) holds 2, the one with a (index 0) holds 1.
        EXPECT_EQ(props->U32(2), quint32((i == 1 ? b : a) + 1));
        const Art* anchor = shape[0].Find(0xF010);
        ASSERT_NE(anchor, nullptr);
        const int col = i == 1 ? 5 : 9, row = i == 1 ? 2 : 3;
        // Nine 16-bit words: a leading one, then column, offset, row, offset for the top left and
        // for the bottom right corner. For i = 1 that is 0, 5, 0, 2, 0, 7, 0, 5, 0.
        const std::vector<quint32> want{0, quint32(col), 0, quint32(row), 0, quint32(col + 2), 0, quint32(row + 3), 0};
        std::vector<quint32> got;
        for (int k = 0; k < 9; ++k)
            got.push_back(anchor->U16(2 * k));
        EXPECT_EQ(got, want);
    }
}

TEST(Drawing, OnePictureOnTwoSheetsIsStoredOnce)
{
    TBiffWorkbook workbook;
    const QByteArray png = TestPng(8, 8, 1);
    TBiffSheet* first = AddSheet(workbook);
    TBiffSheet* second = AddSheet(workbook);
    Place(first, AddPng(workbook, png), 0, 0);
    Place(second, AddPng(workbook, png), 0, 0);
    // Different bytes get the next index, 1, which shows that the two equal pictures before took
    // only index 0. No shape uses this one, yet its reference count below is 1: the count follows
    // the AddPng calls, not the shapes.
    EXPECT_EQ(AddPng(workbook, TestPng(8, 8, 2)), 1);
    const Book book = Read(workbook);
    const auto store = ParseArt(book.Store);
    const Art* bstore = store[0].Find(0xF001);
    ASSERT_NE(bstore, nullptr);
    ASSERT_EQ(bstore->Instance, 2);
    ASSERT_EQ(bstore->Children.size(), 2u);
    EXPECT_EQ(bstore->Children[0].U32(24), 2u);
    EXPECT_EQ(bstore->Children[1].U32(24), 1u);
    for (const Sheet& sheet : book.Sheets) {
        const auto drawing = ParseArt(sheet.Drawings[0]);
        const Art* props = drawing[0].Find(0xF00B);
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->U32(2), 1u) << "blip id";
    }
    // The header counts both drawings.
    const Art* dgg = store[0].Find(0xF006);
    // Compared as hex text so that a failure prints readable bytes; fromHex skips the spaces.
    EXPECT_EQ(dgg->Data.toHex(), QByteArray::fromHex("01 0c 00 00  03 00 00 00  04 00 00 00  02 00 00 00"
                                                     "01 00 00 00  02 00 00 00  02 00 00 00  02 00 00 00").toHex());
}

// Ids come out ascending whatever the order of adding, and a repeated id (0x0181) is kept twice,
// not replaced.
TEST(Drawing, PropertiesAreKeptSortedById)
{
    TEscherPropList list;
    for (quint16 id : {0x0181, 0x00BF, 0x01C0, 0x0104, 0x0181})
        list.Add(id);
    std::vector<quint16> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.push_back(list.Get(i)->Id);
    EXPECT_EQ(ids, (std::vector<quint16>{0x00BF, 0x0104, 0x0181, 0x0181, 0x01C0}));
}

TEST(Drawing, BlipTypesAndSignatures)
{
    // The last three types have no signature and must give 0.
    const std::vector<std::pair<int, int>> table{
        {ESCHER_BLIP_EMF, 0x03D4}, {ESCHER_BLIP_WMF, 0x0216}, {ESCHER_BLIP_JPEG, 0x046A},
        {ESCHER_BLIP_PNG, 0x06E0}, {ESCHER_BLIP_DIB, 0x07A8}, {ESCHER_BLIP_TIFF, 0x06E4},
        {8, 0}, {0, 0}, {4, 0}};
    for (const auto& [type, sign] : table)
        EXPECT_EQ(EscherGetBlipSign(type), sign) << "type " << type;
    // A TIFF blip is record 0xF029.
    TEscherStorage storage;
    storage.AddGroup();
    auto* tiff = new TEscherBitmap(ESCHER_BLIP_TIFF);
    // The length is given because the text ends in a zero byte that belongs to the data; without
    // it the array would stop at 3 bytes.
    tiff->WriteBuffer(QByteArray("II*\0", 4));
    storage.AddImage(tiff);
    TMemoryStream out;
    storage.Flush(&out);
    const auto store = ParseArt(out.Bytes());
    const Art* bse = store[0].Find(0xF007);
    ASSERT_NE(bse, nullptr);
    EXPECT_EQ(bse->Data.at(0), 0x11);
    EXPECT_EQ(ParseArt(bse->Data.mid(36))[0].Type, 0xF029);
}

TEST(Drawing, WithoutPicturesNoDrawingRecords)
{
    TBiffWorkbook workbook;
    AddSheet(workbook)->AddCell(new TBiffNumberCell(0, 0, 1));
    // A picture that no sheet shows does not make a store either.
    AddPng(workbook, TestPng(8, 8, 1));
    TBiffStream stream;
    workbook.Flush(&stream);
    const auto records = WalkRecords(stream);
    for (quint16 id : {0x00EB, 0x00EC, 0x005D})
        EXPECT_EQ(CountId(records, id), 0) << std::hex << id;
}

TEST(Drawing, ALargeStoreGoesOnInContinueRecords)
{
    TBiffWorkbook workbook;
    const QByteArray png = TestPng(80, 80, 3, true);
    // Makes sure that the store cannot fit in two records of 8224 bytes, so at least two CONTINUE
    // records are needed.
    ASSERT_GT(png.size(), 2 * 8224);
    Place(AddSheet(workbook), AddPng(workbook, png), 0, 0);
    const Book book = Read(workbook);
    // Division rounded up: 16449 bytes would give 24672 / 8224 = 3. It holds only if no record but
    // the last is left partly filled.
    EXPECT_EQ(book.StoreRecords, int((book.Store.size() + 8223) / 8224));
    const auto store = ParseArt(book.Store);
    ASSERT_EQ(store.size(), 1u);
    // The container's length counts drawing bytes alone; the headers of the CONTINUE records are
    // not part of it.
    EXPECT_EQ(store[0].Length + 8, quint32(book.Store.size()));
}

TEST(Drawing, AMetafileIsStoredAsEmf)
{
    TBiffWorkbook workbook;
    auto metafile = TestMetafile(201, 99);
    Place(AddSheet(workbook), workbook.AddMetafile(metafile.get()), 0, 0);
    const Book book = Read(workbook);
    const auto store = ParseArt(book.Store);
    const Art* bse = store[0].Find(0xF007);
    ASSERT_NE(bse, nullptr);
    EXPECT_EQ(bse->Instance, ESCHER_BLIP_EMF);
    // Copied out of the vector, which is a temporary and gone after this line.
    const Art blip = ParseArt(bse->Data.mid(36))[0];
    EXPECT_EQ(blip.Type, 0xF01A);
    EXPECT_EQ(blip.Instance, 0x03D4);
    // After the 16 identifier bytes comes a 34-byte metafile header, so the EMF data begins at 50.
    const QByteArray header = blip.Data.mid(16, 34);
    const QByteArray emf = blip.Data.mid(50);
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(header.constData() + at); };
    EXPECT_EQ(u32(0), quint32(emf.size()));
    EXPECT_EQ((std::vector<quint32>{u32(4), u32(8), u32(12), u32(16)}), (std::vector<quint32>{0, 0, 201, 99}));
    // The size in EMU, 9525 to a pixel at 96 dpi: 201 pixels are 1914525.
    EXPECT_EQ(u32(20), 201u * 9525);
    EXPECT_EQ(u32(24), 99u * 9525);
    // The second size field equals the first, so the metafile is stored at its full length, not
    // packed.
    EXPECT_EQ(u32(28), quint32(emf.size()));
    EXPECT_EQ(header.mid(32), QByteArray("\xFE\xFE", 2));
    EXPECT_EQ(qFromLittleEndian<quint32>(emf.constData()), 1u) << "an EMF header record";
    // 24 is the blip's record header (8) and identifier (16), 34 the metafile header.
    EXPECT_EQ(bse->U32(20), quint32(emf.size() + 34 + 24));
}

TEST(Drawing, ADrawingHoldsAtMost1023Pictures)
{
    TBiffWorkbook workbook;
    const int picture = AddPng(workbook, TestPng(4, 4, 1));
    AddSheet(workbook);  // drawing 1 goes to the first sheet, 2 to this one
    TBiffSheet* sheet = AddSheet(workbook);
    Place(workbook.GetSheet(0), picture, 0, 0);
    int last = 0;
    for (int i = 0; i < ESCHER_MAX_SHAPES; ++i)
        last = Place(sheet, picture, i % 200, i / 200)->Id;
    // 3071 is the last id of drawing 2; the next, 3072, is the group shape of drawing 3. That is
    // why a drawing must refuse another shape.
    EXPECT_EQ(last, 2 * 1024 + 1023);
    // Caught by hand, not with EXPECT_THROW, since the message must name the limit.
    try {
        sheet->AddDrawing();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains("1023")) << e.Message().toStdString();
    }
    // The refused call must leave no half-made shape behind, and the workbook must still be
    // writable.
    EXPECT_EQ(sheet->Drawing()->Count(), ESCHER_MAX_SHAPES);
    const Book book = Read(workbook);
    EXPECT_EQ(book.Sheets[1].Objs.size(), size_t(ESCHER_MAX_SHAPES));
    EXPECT_EQ(qFromLittleEndian<quint16>(book.Sheets[1].Objs.back().constData() + 6), ESCHER_MAX_SHAPES);
}

// Each thread fills a sheet of its own, so what the threads share is the workbook's picture store
// and its numbering of drawings. Sheets are created before the threads start and join the workbook
// after they end.
TEST(Drawing, SheetsAddPicturesFromSeveralThreads)
{
    TBiffWorkbook workbook;
    const QByteArray pngs[2] = {TestPng(16, 16, 1), TestPng(16, 16, 2)};
    // kPictures must stay even: each thread then adds both pictures equally often, 25 times each.
    constexpr int kThreads = 4, kPictures = 50;
    std::vector<TBiffSheet*> sheets;
    for (int t = 0; t < kThreads; ++t)
        sheets.push_back(new TBiffSheet(&workbook));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads start on different pictures, so both are added for the first time under
            // contention.
            for (int i = 0; i < kPictures; ++i)
                Place(sheets[size_t(t)], AddPng(workbook, pngs[(i + t) % 2]), i, 0);
        });
    for (std::thread& t : threads)
        t.join();
    // A set, since it does not matter which sheet got which number; two sheets with the same
    // number would make it smaller than four.
    std::set<int> drawings;
    for (TBiffSheet* sheet : sheets) {
        drawings.insert(sheet->Drawing()->DrawingId);
        workbook.AddSheet(sheet);
    }
    EXPECT_EQ(drawings, (std::set<int>{1, 2, 3, 4}));
    TEscherStorage* storage = workbook.Storage();
    ASSERT_EQ(storage->ImagesCount(), 2);
    EXPECT_EQ(storage->GetImage(0)->RefCount + storage->GetImage(1)->RefCount, kThreads * kPictures);
    // Which picture became index 0 depends on timing, so the check works only because both are
    // added 4 * 25 = 100 times. A lost update would show in the sum of 200 above.
    EXPECT_EQ(storage->GetImage(0)->RefCount, kThreads * kPictures / 2);
}

} // namespace
