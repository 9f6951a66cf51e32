/*
 * Builds a four-sheet sample workbook together with a JSON manifest of what a reader should find
 * in it. The Fill functions go through Book, which passes a value to the workbook and notes it in
 * its JSON arrays in the same call, so the two stay in step. Cells go to the sheet opened last, so
 * a sheet is opened with Sheet, filled, and closed with EndSheet before the next one.
 * WriteWorkbookSamples then flushes the workbook once, stores the bytes both bare and in a
 * compound document with two property streams, and writes the manifest last.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "report/excel/BiffWorkbook.h"
#include "report/excel/CompoundDocument.h"
#include "report/excel/PropertySets.h"
#include "tools/excel-samples/Samples.h"

namespace {

// Fills a workbook and notes in a manifest what each part should read back as.
class Book
{
public:
    // The sheet gets one entry in sheets_ and one in cells_, at the same index. The workbook does
    // not hold the sheet until EndSheet, so opening another before that would leave this one out.
    TBiffSheet* Sheet(const QString& name)
    {
        auto* sheet = new TBiffSheet(&workbook_);
        sheet->Name = name;
        sheets_.append(QJsonObject{{"name", name}});
        cells_.append(QJsonArray());
        current_ = sheet;
        return sheet;
    }
    // Hands the sheet being built to the workbook, with what it should read back as.
    void EndSheet(const QJsonObject& extra = {})
    {
        // QJsonArray gives a copy here, so the entry is changed and then stored back. The cells
        // are set after extra is merged, so a "cells" key in extra would be overwritten.
        QJsonObject entry = sheets_.last().toObject();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entry[it.key()] = it.value();
        entry["cells"] = cells_.last();
        sheets_[sheets_.size() - 1] = entry;
        workbook_.AddSheet(current_);
    }

    // The manifest derives its flags from the numbers the record gets: weight 700 or more is bold,
    // option bit 2 is italic, bit 8 is struck out. Weight 400 with options 2 is noted as italic,
    // neither bold nor struck out.
    int Font(const QString& name, int height, int weight, int options, int underline, TColor color)
    {
        auto* font = new TBiffFont;
        font->Name = name;
        font->Height = height;
        font->Weight = quint16(weight);
        font->Options = quint16(options);
        font->Underline = quint8(underline);
        // The font holds a palette index, not a colour; readers resolve "colour_index" through the
        // palette that Manifest lists.
        font->Color = quint16(workbook_.AddColor(color));
        const int index = workbook_.AddFont(font);
        fonts_.append(QJsonObject{{"index", index},
                                  {"name", name},
                                  {"height", height},
                                  {"bold", weight >= 700},
                                  {"italic", (options & 2) != 0},
                                  {"struck_out", (options & 8) != 0},
                                  {"underline", underline},
                                  {"colour_index", font->Color}});
        return index;
    }

    // An XF; its expected attributes go with each cell that uses it.
    int XF(TBiffXF* xf, const QString& format = QString())
    {
        // The format is registered first because the XF stores its index. An empty format string
        // is noted as "General".
        xf->Format = workbook_.AddFormat(format);
        const QJsonObject attributes{{"font", xf->Font},
                                     {"format", format.isEmpty() ? QStringLiteral("General") : format},
                                     {"hor_align", xf->HAlign},
                                     {"vert_align", xf->VAlign},
                                     {"rotation", xf->Rotation},
                                     {"indent", xf->Indent},
                                     {"wrap", xf->WordWrap},
                                     {"borders", QJsonArray{xf->L, xf->T, xf->R, xf->B}},
                                     {"border_colours", QJsonArray{xf->LColor, xf->TColor_, xf->RColor, xf->BColor}},
                                     {"pattern", xf->Pattern},
                                     {"pattern_colour", xf->PatternColor}};
        // The attributes are copied out before the pointer is handed over, so nothing here reads
        // the XF afterwards.
        const int index = workbook_.AddXF(xf);
        xfs_[index] = attributes;
        return index;
    }

    void Text(int row, int col, const QString& text, int xf = 15, TBiffUCS* rich = nullptr)
    {
        // With rich given, the workbook takes the string from it and text reaches just the
        // manifest, so callers pass rich->Text to keep the two equal.
        const int sst = rich ? workbook_.AddString(rich) : workbook_.AddString(text);
        current_->AddCell(new TBiffTextCell(row, col, sst, xf));
        Note(row, col, "text", text, xf);
    }
    // A number under a date format reads back as a date.
    void Number(int row, int col, double value, int xf = 15, const char* type = "number")
    {
        current_->AddCell(new TBiffNumberCell(row, col, value, xf));
        Note(row, col, type, value, xf);
    }
    // A blank cell is noted with a JSON null, which tells a formatted empty cell from a place with
    // no cell.
    void Blank(int row, int col, int xf = 15)
    {
        current_->AddCell(new TBiffCell(row, col, xf));
        Note(row, col, "blank", QJsonValue(), xf);
    }

    TBiffWorkbook& Workbook() { return workbook_; }

    QJsonObject Manifest()
    {
        QJsonArray palette;
        // Red is in the low byte of a colour: 0x123456 is listed as [86, 52, 18].
        for (int i = 0; i < workbook_.GetColorsCount(); ++i) {
            const quint32 c = workbook_.GetColor(i);
            palette.append(QJsonArray{int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)});
        }
        QJsonObject xfs;
        for (auto it = xfs_.begin(); it != xfs_.end(); ++it)
            xfs[QString::number(it->first)] = it->second;
        return QJsonObject{{"sheets", sheets_}, {"fonts", fonts_}, {"xfs", xfs}, {"palette", palette}};
    }

private:
    void Note(int row, int col, const char* type, const QJsonValue& value, int xf)
    {
        QJsonArray cells = cells_.last().toArray();
        cells.append(QJsonObject{{"row", row}, {"col", col}, {"type", type}, {"value", value}, {"xf", xf}});
        cells_[cells_.size() - 1] = cells;
    }

    TBiffWorkbook workbook_;
    // Null until the first Sheet call, so no cell may be added before it. EndSheet leaves it
    // pointing at the sheet just handed over.
    TBiffSheet* current_ = nullptr;
    QJsonArray sheets_;
    QJsonArray cells_;
    QJsonArray fonts_;
    std::map<int, QJsonObject> xfs_;
};

// The sentence has 38 characters, so the loop stops after 237 copies with 9006 characters, or
// 18012 bytes in UTF-16. A BIFF8 record carries at most 8224 bytes of data, so this string has to
// go on in CONTINUE records.
QString LongRussianText()
{
    const QString sentence = QStringLiteral("Камера 3: влажность и усушка в норме. ");
    QString text;
    while (text.size() < 9000)
        text += sentence;
    return text;
}

void FillData(Book& book)
{
    TBiffSheet* sheet = book.Sheet(QStringLiteral("Данные"));
    // The fonts are added before the texts because the rich runs below need their indexes.
    const int bold = book.Font("Arial", 200, 700, 0, 0, clBlack);
    const int red = book.Font("Times New Roman", 240, 400, 2, 1, clRed);

    book.Text(0, 0, QStringLiteral("Температура, °C"));
    book.Text(0, 1, QStringLiteral("Humidity, %"));
    book.Text(0, 2, QStringLiteral("Усушка"));
    const double values[][3] = {{21.5, 64, -0.25}, {-3.75, 80.125, 0}, {1e6, 0.001, -123456.789}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            book.Number(r + 1, c, values[r][c]);
    // Column 1 gets no cell, which leaves a gap between two blanks in the row.
    book.Blank(4, 0);
    book.Blank(4, 2);
    book.Text(5, 0, LongRussianText());
    book.Text(6, 0, QStringLiteral("Latin text"));
    book.Text(6, 1, QStringLiteral("Latin text"));  // one shared string for both
    // Rich texts: the runs name fonts by their BIFF index.
    auto* rich = new TBiffUCS(QStringLiteral("Партия 7, сорт 1"), true);
    // A run lasts until the next one starts: bold covers "Партия ", font 0 covers "7, " and red
    // covers "сорт 1".
    rich->AddFormat(0, bold);
    rich->AddFormat(7, 0);
    rich->AddFormat(10, red);
    book.Text(7, 0, rich->Text, 15, rich);
    auto* rich2 = new TBiffUCS(QStringLiteral("bold and red"), true);
    rich2->AddFormat(0, bold);
    rich2->AddFormat(9, red);
    book.Text(7, 1, rich2->Text, 15, rich2);
    book.Text(8, 0, QStringLiteral("merged across"));
    // The rectangle is left, top, right, bottom with the last cell included, while the manifest
    // lists rows and then columns with the ends excluded: {0, 8, 2, 8} becomes [8, 9, 0, 3].
    sheet->MergeCells({0, 8, 2, 8});
    book.Text(9, 0, QStringLiteral("merged block"));
    sheet->MergeCells({0, 9, 1, 11});
    sheet->SetColWidth(0, 12000);
    sheet->SetColWidth(1, 4000);
    sheet->SetColWidth(2, 6000);
    sheet->SetRowHeight(0, 600);
    sheet->SetRowHeight(20, 900);  // a row made by its height alone
    book.EndSheet(QJsonObject{
        {"merged", QJsonArray{QJsonArray{8, 9, 0, 3}, QJsonArray{9, 12, 0, 2}}},
        {"col_widths", QJsonObject{{"0", 12000}, {"1", 4000}, {"2", 6000}}},
        {"row_heights", QJsonObject{{"0", 600}, {"20", 900}}},
        {"rich", QJsonObject{{"7,0", QJsonArray{QJsonArray{0, bold}, QJsonArray{7, 0}, QJsonArray{10, red}}},
                             {"7,1", QJsonArray{QJsonArray{0, bold}, QJsonArray{9, red}}}}},
        {"selected", true}});
}

void FillFormats(Book& book)
{
    book.Sheet(QStringLiteral("Formats"));
    TBiffWorkbook& wb = book.Workbook();
    const int italic = book.Font("Arial", 280, 400, 2, 0, 0x336699);
    const int struck = book.Font("Courier New", 160, 400, 8, 0, 0x00AA00);
    const int big = book.Font("Arial", 480, 700, 0, 2, clNavy);

    auto* bordered = new TBiffXF;
    bordered->Font = italic;
    bordered->L = lsThin;
    bordered->T = lsMedium;
    bordered->R = lsDashed;
    bordered->B = lsDouble;
    // Left and top share one palette colour, right and bottom another. The index is cut to 8 bits,
    // so it has to stay below 256.
    bordered->LColor = bordered->TColor_ = quint8(wb.AddColor(0x123456));
    bordered->RColor = bordered->BColor = quint8(wb.AddColor(clRed));
    bordered->HAlign = xfhaCentered;
    bordered->VAlign = xfvaCentered;
    bordered->UsedAttrs = 0x3F;
    const int xfBordered = book.XF(bordered, QStringLiteral("0.000"));

    auto* filled = new TBiffXF;
    filled->Font = struck;
    filled->Pattern = 1;
    filled->PatternColor = quint16(wb.AddColor(0xCCEEFF));
    filled->PatternBgColor = 64;
    filled->HAlign = xfhaRight;
    filled->VAlign = xfvaBottom;
    filled->UsedAttrs = 0x3F;
    // The quoted part of the format is literal text, so 1234.5 is shown with кг after it.
    const int xfFilled = book.XF(filled, QStringLiteral("#,##0.00\" кг\""));

    auto* rotated = new TBiffXF;
    rotated->Font = big;
    rotated->Rotation = 90;
    rotated->WordWrap = false;
    rotated->UsedAttrs = 0x3F;
    const int xfRotated = book.XF(rotated);

    auto* indented = new TBiffXF;
    indented->Indent = 3;
    indented->HAlign = xfhaLeft;
    indented->UsedAttrs = 0x3F;
    const int xfIndented = book.XF(indented, QStringLiteral("dd.mm.yyyy hh:mm"));

    auto* rotated45 = new TBiffXF;
    rotated45->Rotation = 45;
    rotated45->UsedAttrs = 0x3F;
    const int xfRotated45 = book.XF(rotated45, QStringLiteral("0.00%"));

    book.Number(0, 0, 3.14159, xfBordered);
    book.Number(1, 0, 1234.5, xfFilled);
    book.Text(2, 0, QStringLiteral("Повёрнутый"), xfRotated);
    // The fraction .6041666667 of a day is 14.5 hours, or 14:30. The "date" type changes just the
    // manifest; the cell holds a plain number.
    book.Number(3, 0, 46218.6041666667, xfIndented, "date");
    book.Number(4, 0, 0.125, xfRotated45);
    // Text under a date format is still expected back as text.
    book.Text(5, 0, QStringLiteral("Sans format"), xfIndented);
    book.EndSheet(QJsonObject{{"selected", false}});
}

void FillPage(Book& book)
{
    TBiffSheet* sheet = book.Sheet(QStringLiteral("Page setup"));
    for (int row = 0; row < 60; ++row) {
        // The value is the row's own number, so a misplaced row shows at once.
        book.Number(row, 0, row);
        book.Text(row, 1, QStringLiteral("row %1").arg(row));
    }
    sheet->AddPageBreak(20);
    sheet->AddPageBreak(40);
    sheet->PageSetup.Size = 8;  // A3
    sheet->PageSetup.Orientation = bpoLandscape;
    sheet->Margin = {0.5, 0.75, 0.25, 1.0};
    // Clears this one bit and leaves the other window options at their defaults.
    sheet->Window2.Options &= ~quint16(2);  // no gridlines
    book.EndSheet(QJsonObject{{"page_breaks", QJsonArray{20, 40}},
                              {"paper_size", 8},
                              {"portrait", false},
                              {"margins", QJsonArray{0.5, 0.75, 0.25, 1.0}},
                              {"gridlines", false},
                              {"selected", false}});
}

} // namespace

void WriteWorkbookSamples(const QString& folder)
{
    Book book;
    FillData(book);
    FillFormats(book);
    FillPage(book);
    book.Sheet(QStringLiteral("Пустой"));
    book.EndSheet(QJsonObject{{"selected", false}});

    TBiffStream stream;
    book.Workbook().Flush(&stream);
    // The workbook is flushed once, so workbook.bin and the stream inside workbook.xls hold the
    // same bytes.
    const QByteArray workbookBytes = stream.Bytes();

    TDocumentTexts texts;
    texts.Title = QStringLiteral("Отчёт о сушке, камера 3");
    texts.Author = QStringLiteral("Иванов И. И.");
    texts.AppName = QStringLiteral("Kilnar");
    texts.Company = QStringLiteral("Сушильный цех");
    const TDateTime created = EncodeDate(2026, 7, 15) + EncodeTime(14, 30, 5, 0);
    TCbffDocument document;
    document.Root->Add("Workbook")->Content->WriteBuffer(workbookBytes);
    document.Root->Add(QStringLiteral("\x05SummaryInformation"))
        ->Content->WriteBuffer(PropertyStream([&](TOlepsStream* s) { FillSummaryInformation(s, texts, created); }));
    // The literal is split because a hex escape takes in every hex digit after it, and D is one. S
    // is not, so the name above needs no split.
    document.Root->Add(QStringLiteral("\x05") + "DocumentSummaryInformation")
        ->Content->WriteBuffer(PropertyStream([&](TOlepsStream* s) { FillDocumentSummaryInformation(s, texts); }));
    {
        // The block closes the file before the next one is opened.
        TFileStream file(folder + "/workbook.xls", fmCreate);
        document.Flush(&file);
    }
    {
        TFileStream file(folder + "/workbook.bin", fmCreate);
        file.WriteBuffer(workbookBytes);
    }
    // Taken after the last EndSheet, when the palette, fonts and cells are complete.
    QJsonObject manifest = book.Manifest();
    manifest["file"] = "workbook.xls";
    manifest["stream"] = "workbook.bin";
    manifest["title"] = texts.Title;
    manifest["author"] = texts.Author;
    manifest["streams"] = QJsonArray{"Workbook", "\x05SummaryInformation", "\x05" "DocumentSummaryInformation"};
    QFile file(folder + "/workbook.json");
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) < 0 || !file.flush())
        throw Exception("cannot write " + file.fileName());
}
