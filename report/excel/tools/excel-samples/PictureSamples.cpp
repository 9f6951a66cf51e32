// Samples of pictures and password protection: bare streams that a reference decrypter reads back,
// a one-picture workbook whose drawing bytes are compared with bytes assembled by hand, and the
// picture workbook with its encrypted twin for the readers.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/rtl/Exceptions.h"
#include "report/excel/BiffRC4.h"
#include "report/excel/BiffWorkbook.h"
#include "report/excel/CompoundDocument.h"
#include "tests/PictureKit.h"
#include "tools/excel-samples/Samples.h"

namespace {

// A failed open, a short write and a failed flush each throw. The flush is checked because QFile
// buffers, so a full disk may show up only there. The folder has to exist already.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw Exception("cannot write " + path);
}

void WriteJson(const QString& path, const QJsonObject& object)
{
    WriteFile(path, QJsonDocument(object).toJson());
}

// Each call fills a fresh stream, so one workbook can be flushed twice, as WritePictureWorkbook
// does before and after setting the password.
QByteArray Flushed(TBiffWorkbook& workbook)
{
    TBiffStream stream;
    workbook.Flush(&stream);
    return stream.Bytes();
}

// The generator is seeded from the case name, so a case draws the same random numbers on every
// run. The caller owns the result.
TBiffRC4* SeededRC4(const QByteArray& seed)
{
    TCryptoCMWC generator(3636507990u, 1359, seed);
    return new TBiffRC4(generator);
}

// A stream holding every record kind that stays clear, BOUNDSHEET, records going on in CONTINUE
// records and records across several 1024-byte boundaries, before and after encryption.
void WriteEncryptionCase(const QString& folder, const QString& name, const QStringList& passwords,
                         QJsonArray& cases)
{
    auto stream = std::make_unique<TBiffStream>();
    TBiffRC4* rc4 = SeededRC4(name.toUtf8());
    std::unique_ptr<TBiffRC4> owner(rc4);
    // The passwords are prepared in turn on one object; the manifest expects the last one to open
    // the stream and an earlier one to be refused.
    for (const QString& password : passwords) {
        // The key is the raw UTF-16 code units without a terminator, two bytes each: "a" gives 61
        // 00 on a little-endian machine.
        const QByteArray bytes(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
        rc4->Prepare(bytes.constData(), int(bytes.size()));
    }
    stream->AddBOF(0x0005);
    rc4->Flush(stream.get());
    const auto fill = [&](quint16 id, int size, char first) {
        QByteArray data(size, '\0');
        // Byte i is first + 7i modulo 256, so size 3 with first 4 gives 4, 11, 18.
        for (int i = 0; i < size; ++i)
            data[i] = char(first + i * 7);
        stream->Add(id)->Write(data.constData(), size);
    };
    fill(0x00E1, 2, 1);  // INTERFACEHDR
    fill(0x0138, 6, 2);
    fill(0x0194, 10, 3);
    fill(0x0195, 3, 4);
    fill(0x0196, 12, 5);
    fill(0x0085, 14, 6);  // BOUNDSHEET
    fill(0x0042, 2, 7);
    fill(0x00FC, 20000, 8);  // goes on in two CONTINUE records
    // The part above 14 bytes wraps at 1500: i = 15 gives 14 + 1455 = 1469 and i = 16 gives 14 +
    // 52 = 66, so record headers fall at varied offsets within the 1024-byte blocks.
    for (int i = 0; i < 40; ++i)
        fill(0x0203, 14 + 97 * i % 1500, char(i));
    stream->AddBOF(0x0010);
    fill(0x00EC, 3000, 9);
    stream->AddEOF();
    // The clear bytes are taken before EncryptStream, which works on this same stream.
    const QByteArray plain = stream->Bytes();
    rc4->EncryptStream(stream.get());
    WriteFile(folder + "/" + name + ".plain", plain);
    WriteFile(folder + "/" + name + ".encrypted", stream->Bytes());
    // With one password, the refused one is that password with an "x" added ("a" and "ax"). With
    // two it is the first, so "A" must fail once "B" has replaced it.
    cases.append(QJsonObject{{"name", name}, {"password", passwords.last()},
                             {"refused", passwords.size() > 1 ? passwords.first() : passwords.last() + "x"}});
}

void WriteEncryptionSamples(const QString& folder)
{
    QJsonArray cases;
    WriteEncryptionCase(folder, "rc4-one-letter", {QStringLiteral("a")}, cases);
    WriteEncryptionCase(folder, "rc4-ascii", {QStringLiteral("Kiln 7: dry & hold!")}, cases);
    WriteEncryptionCase(folder, "rc4-cyrillic", {QStringLiteral("Сушильная камера №3")}, cases);
    QString longest;
    // Every third character is Cyrillic and the rest are Latin letters picked by i modulo 26. The
    // text starts жbcжef, so both zero and non-zero high bytes reach the key.
    for (int i = 0; i < 255; ++i)
        longest += QChar(i % 3 == 0 ? u'ж' : char16_t(u'a' + i % 26));
    WriteEncryptionCase(folder, "rc4-255", {longest}, cases);
    WriteEncryptionCase(folder, "rc4-a-then-b", {QStringLiteral("A"), QStringLiteral("B")}, cases);
    WriteJson(folder + "/encryption.json", QJsonObject{{"cases", cases}});
}

// A picture over one cell of its own size (a column of its width, a row of its height).
QJsonObject Place(TBiffSheet* sheet, int picture, int col, int row, int width, int height)
{
    TEscherShape* shape = sheet->AddDrawing();
    shape->Picture = picture;
    shape->Pos.Left = col;
    shape->Pos.Top = row;
    // The right and bottom edges name the next column and row, so the shape ends where its one
    // cell ends.
    shape->Pos.Right = col + 1;
    shape->Pos.Bottom = row + 1;
    // A column unit is 1/256 of a "0" of the default font, 7 pixels wide, plus 5 pixels of margin.
    sheet->SetColWidth(col, (width - 5) * 256 / 7);
    // Row heights are in twips, 15 to a pixel at 96 dpi: 32 pixels give 480.
    sheet->SetRowHeight(row, height * 15);
    return QJsonObject{{"anchor", QJsonArray{col, row}}, {"size", QJsonArray{width, height}}};
}

// The cells are made without an XF, so the 15 in the manifest has to match the default of the cell
// constructors.
void AddCells(TBiffWorkbook& workbook, TBiffSheet* sheet, QJsonArray& cells, int sheetIndex)
{
    const QString text = QStringLiteral("Лист %1").arg(sheetIndex + 1);
    sheet->AddCell(new TBiffTextCell(0, 0, workbook.AddString(text)));
    sheet->AddCell(new TBiffNumberCell(0, 1, 12.5 * (sheetIndex + 1)));
    cells.append(QJsonObject{{"row", 0}, {"col", 0}, {"type", "text"}, {"value", text}, {"xf", 15}});
    cells.append(QJsonObject{{"row", 0}, {"col", 1}, {"type", "number"}, {"value", 12.5 * (sheetIndex + 1)},
                             {"xf", 15}});
}

void WritePictureWorkbook(const QString& folder)
{
    const QByteArray small = TestPng(48, 32, 11);
    const QByteArray large = TestPng(64, 64, 12, true);  // its store entry goes on in CONTINUE records
    WriteFile(folder + "/picture-small.png", small);
    WriteFile(folder + "/picture-large.png", large);

    TBiffWorkbook workbook;
    QJsonArray sheets;
    const char* const names[] = {"Две картинки", "Одна", "Без картинок", "Метафайл"};
    // The third sheet (s = 2) matches no branch and is listed with an empty frames array.
    for (int s = 0; s < 4; ++s) {
        auto* sheet = new TBiffSheet(&workbook);
        sheet->Name = QString::fromUtf8(names[s]);
        QJsonArray cells, frames;
        AddCells(workbook, sheet, cells, s);
        if (s == 0) {
            QJsonObject a = Place(sheet, AddPng(workbook, small), 1, 2, 48, 32);
            a["png"] = "picture-small.png";
            QJsonObject b = Place(sheet, AddPng(workbook, large), 3, 4, 64, 64);
            b["png"] = "picture-large.png";
            frames = {a, b};
        } else if (s == 1) {
            QJsonObject a = Place(sheet, AddPng(workbook, small), 2, 1, 48, 32);
            a["png"] = "picture-small.png";
            frames = {a};
        } else if (s == 3) {
            // The metafile lives only to the end of this branch, so AddMetafile has to take what
            // it needs during the call. Its frame gets no "png" entry.
            auto metafile = TestMetafile(120, 80);
            frames = {Place(sheet, workbook.AddMetafile(metafile.get()), 1, 1, 120, 80)};
        }
        workbook.AddSheet(sheet);
        sheets.append(QJsonObject{{"name", sheet->Name}, {"cells", cells}, {"frames", frames}});
    }
    WriteWorkbookDocument(folder + "/pictures.xls", Flushed(workbook));
    // The password is set between the two flushes, so the plain file has to be written first.
    workbook.SetPassword(SamplePassword());
    WriteWorkbookDocument(folder + "/pictures-encrypted.xls", Flushed(workbook));
    WriteJson(folder + "/pictures.json", QJsonObject{{"file", "pictures.xls"},
                                                     {"encrypted", "pictures-encrypted.xls"},
                                                     {"password", SamplePassword()},
                                                     {"sheets", sheets}});
}

// One sheet with one picture over B2:D5, as a bare stream beside the PNG it shows.
void WriteOnePicture(const QString& folder)
{
    const QByteArray png = TestPng(30, 20, 5);
    WriteFile(folder + "/one-picture.png", png);
    TBiffWorkbook workbook;
    auto* sheet = new TBiffSheet(&workbook);
    TEscherShape* shape = sheet->AddDrawing();
    shape->Picture = AddPng(workbook, png);
    // Columns and rows count from 0: left 1, top 1 is B2, and right 3, bottom 4 is D5.
    shape->Pos.Left = 1;
    shape->Pos.Top = 1;
    shape->Pos.Right = 3;
    shape->Pos.Bottom = 4;
    workbook.AddSheet(sheet);
    WriteFile(folder + "/one-picture.bin", Flushed(workbook));
}

} // namespace

QString SamplePassword()
{
    return QStringLiteral("Пароль сушки");
}

void WriteWorkbookDocument(const QString& path, const QByteArray& workbookStream)
{
    TCbffDocument document;
    document.Root->Add("Workbook")->Content->WriteBuffer(workbookStream);
    TFileStream file(path, fmCreate);
    document.Flush(&file);
}

void WritePictureSamples(const QString& folder)
{
    WriteEncryptionSamples(folder);
    WriteOnePicture(folder);
    WritePictureWorkbook(folder);
}
