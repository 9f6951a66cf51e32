// A hand-built run through the store judged from outside: every rebuilt object against what was
// handed over, pictures stored once per change, and the document read by xmllint, by Python's
// ElementTree and, for its pictures, by ImageMagick.

#include "report/preview/tests/PreviewPagesKit.h"

#include <QTemporaryDir>

#include "platform/testmain/TestTools.h"
#include "report/core/CheckBoxView.h"

using namespace kit;

namespace {

// Prints one design page, a title band and a data band of five objects, through the page store and
// checks what was kept. SetUp builds the design objects and registers their page; Run then changes
// the same objects row by row and hands them over, so the store has to keep the values of each row
// itself. The tests compare the rebuilt pages, count the stored pictures and let outside programs
// read the saved XML. Run also finishes the pass, so a test calls it once, before looking at the
// pages.
class PreviewChecks : public Store
{
protected:
    void SetUp() override
    {
        Store::SetUp();
        page = DesignPage(QStringLiteral("Page1"));
        title = Make<TfrxReportTitle>(page, QStringLiteral("ReportTitle1"), 0, 0, 700, 30);
        heading = Make<TfrxMemoView>(title, QStringLiteral("Heading"), 0, 0, 400, 30);
        heading->SetText(QStringLiteral("Samples"));
        band = Make<TfrxMasterData>(page, QStringLiteral("MasterData1"), 0, 40, 700, 40);
        memo = Make<TfrxMemoView>(band, QStringLiteral("Memo1"), 10, 5, 200, 20);
        memo->SetDataField(QStringLiteral("Value"));
        shape = Make<TfrxShapeView>(band, QStringLiteral("Shape1"), 220, 5, 30, 30);
        line = Make<TfrxLineView>(band, QStringLiteral("Line1"), 260, 5, 0, 30);
        check = Make<TfrxCheckBoxView>(band, QStringLiteral("CheckBox1"), 300, 5, 19, 19);
        picture = Make<TfrxPictureView>(band, QStringLiteral("Picture1"), 330, 0, 60, 40);
        LoadPicture(picture, PngBytes(8, 6));
        // The design page is complete, picture included, before it is added as a source page; the
        // pass begins last, ahead of the first AddPage in Run.
        pages()->Initialize();
        pages()->AddSourcePage(page);
        pages()->BeginPass();
    }

    // Rows on pages of four; the picture changes every third row.
    void Run(int rows)
    {
        for (int row = 0; row < rows; ++row) {
            // Ten rows make three pages: rows 0 to 3, 4 to 7, and 8 and 9. The title is handed
            // over first on each.
            if (row % 4 == 0) {
                pages()->AddPage(page);
                pages()->AddObject(title);
            }
            // Row 5 is the second on its page: 40 + 1 * 45 = 85.
            band->SetTop(40 + (row % 4) * 45);
            memo->SetText(QStringLiteral("Row %1 & <more>").arg(row));
            memo->Font()->SetStyle(row % 2 ? TFontStyles{fsBold} : TFontStyles{});
            memo->SetColor(row % 2 ? clYellow : clTransparent);
            shape->Shape = row % 2 ? skEllipse : skRectangle;
            check->Checked = row % 2 == 0;
            line->SetHeight(10 + row);
            // Rows in between keep the picture: row 4 still prints the one loaded at row 3, 11 by
            // 7 pixels, noted in sizes as "11 7".
            if (row % 3 == 0) {
                LoadPicture(picture, PngBytes(8 + row, 6 + row / 3, row));
                sizes << QStringLiteral("%1 %2").arg(8 + row).arg(6 + row / 3);
            }
            pages()->AddObject(band);
        }
        pages()->Finish();
    }

    TfrxReportPage *page = nullptr;
    TfrxReportTitle *title = nullptr;
    TfrxMemoView *heading = nullptr;
    TfrxMasterData *band = nullptr;
    TfrxMemoView *memo = nullptr;
    TfrxShapeView *shape = nullptr;
    TfrxLineView *line = nullptr;
    TfrxCheckBoxView *check = nullptr;
    TfrxPictureView *picture = nullptr;
    QStringList sizes;
};

} // namespace

TEST_F(PreviewChecks, EveryRebuiltObjectEqualsWhatWasHandedOver)
{
    Run(10);
    ASSERT_EQ(pages()->GetCount(), 3);
    const QList<AllowedDifference> allowed = {
        {QStringLiteral("DataField"), "a source memo loses its data binding; the printed text is stored"},
    };
    EXPECT_EQ(StrongestCheck(pages(), allowed), QStringList());
    // Without the allowance the check sees the binding go.
    EXPECT_FALSE(StrongestCheck(pages(), {}).isEmpty());
}

TEST_F(PreviewChecks, APictureIsStoredOncePerChange)
{
    Run(10);
    EXPECT_EQ(pages()->PictureCache()->Count(), 4); // rows 0, 3, 6 and 9
    QList<int> indices;
    for (int p = 0; p < pages()->GetCount(); ++p) {
        TfrxXMLItem *page = element(p);
        // b2 is the data band; its item 4 is the picture, made fifth in SetUp.
        for (int i = 0; i < page->GetCount(); ++i)
            if (page->GetItems(i)->Name == u"b2")
                indices << page->GetItems(i)->GetItems(4)->GetProp(QStringLiteral("ImageIndex")).toInt();
    }
    EXPECT_EQ(indices, QList<int>({1, 1, 1, 2, 2, 2, 3, 3, 3, 4}));
    // Child 0 is the title, so Child(1) is the band of row 4. Its picture dates from row 3: index
    // 2, 8 + 3 = 11 pixels wide.
    TfrxReportPage *second = pages()->GetPage(1);
    auto *rebuilt = static_cast<TfrxPictureView *>(second->Child(1)->Child(4));
    EXPECT_EQ(rebuilt->ImageIndex, 2);
    EXPECT_EQ(rebuilt->Picture()->Width(), 11);
}

TEST_F(PreviewChecks, IndependentToolsReadTheDocument)
{
    Run(10);
    // Puts the pictures into the document before it is saved, since the script looks for them
    // under picturecache.
    pages()->PictureCache()->SaveToXML(pages()->RootChild(QStringLiteral("picturecache")));
    TMemoryStream stream;
    pages()->Document()->SaveToStream(&stream);
    const QByteArray xml = stream.Bytes();
    RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")}, xml);

    QTemporaryDir folder;
    // arg() replaces %1 with the folder and leaves %d to Python and %w and %h to ImageMagick.
    const QString script = QStringLiteral(R"(
import sys, subprocess, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
for page in root.find('previewpages'):
    print(page.tag, ' '.join(child.tag for child in page))
for n, item in enumerate(root.find('picturecache')):
    path = '%1/%d.png' % n
    open(path, 'wb').write(bytes.fromhex(item.get('stream')))
    print(subprocess.run(['/usr/bin/identify', '-format', '%w %h', path], capture_output=True, check=True,
                         text=True).stdout)
)").arg(folder.path());
    const QStringList lines =
        QString::fromUtf8(RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, xml))
            .split(u'\n', Qt::SkipEmptyParts);
    // The script prints the pages first and the pictures after them, in the order in which Run
    // noted their sizes.
    EXPECT_EQ(lines, QStringList({QStringLiteral("page0 b1 b2 b2 b2 b2"), QStringLiteral("page0 b1 b2 b2 b2 b2"),
                                  QStringLiteral("page0 b1 b2 b2")}) +
                         sizes);
}
