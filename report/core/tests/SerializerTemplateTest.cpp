// A template of the test classes as a file: built in code it gives the committed fixture byte for
// byte, the fixture loads and saves back unchanged, and tools of their own read it.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/graphics/Bitmap.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestTools.h"
#include "report/core/tests/SerializerFixtures.h"

using namespace sfixture;

namespace {

// The committed file is both the expected output and the input of these tests, so a change to
// BuildTemplate or to the format needs the fixture renewed as well.
const QString FixturePath = QStringLiteral(KILNAR_TEST_DIR "/fixtures/serializer-template.xml");

// Every property kind, a font of its own, a string list, references (one to an object that comes
// later), a collection, a picture, Cyrillic texts.
void BuildTemplate(TTestReport &report)
{
    report.ReportName = QStringLiteral("Отчёт о нагреве");
    auto *band = new TTestBand(&report);
    band->SetName("Band1");
    band->SetBounds(0, 20, 718.1, 40.5);

    // The owner given to the constructor decides the nesting: memo and picture lie in Band1, Band1
    // in the report.
    auto *memo = new TTestMemo(band);
    memo->SetName("Memo1");
    memo->SetBounds(10, 2.5, 200, 18.89765);
    // Line break, quotes, angle brackets and ampersand all need escaping in an attribute, and the
    // degree sign and Cyrillic need UTF-8.
    memo->Memo.SetTextStr(QStringLiteral("Температура: [T] °C\r\n\"Печь\" <1> & <2>"));
    memo->SetDescription(QStringLiteral("Подпись печи"));
    // From here on the values differ from the declared defaults, such as tkPlain, "A" and true for
    // Shadow; a default value would be omitted and leave its property kind untested.
    memo->Kind = tkFancy;
    memo->SetRestrictions({rfDontMove, rfDontEdit});
    memo->Letter = u'Ж';
    // The top bit is set, so the signed 32-bit member holds -2147483643; this covers negative
    // numbers.
    memo->Color = 0x80000005;
    memo->Shadow = false;
    // A raw tab in an attribute reads back as a space, so this text shows whether the tab is
    // escaped.
    memo->Hint = QStringLiteral("tab\there");
    memo->Value = Variant(QStringLiteral("42"));
    memo->SetParentFont(false);
    memo->Font()->SetName("Times New Roman");
    memo->Font()->SetStyle({fsBold, fsItalic});
    memo->Font()->SetPitch(fpVariable);

    auto *view = new TTestView(band);
    view->SetName("Picture1");
    view->SetBounds(220, 0, 32, 32);
    view->Lines->SetText(QStringLiteral("первая\r\nвторая\r\n"));
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 30));
    TBitmap bitmap;
    bitmap.SetImage(image);
    view->Picture->SetGraphic(&bitmap);

    auto *page2 = new TTestBand(&report);
    page2->SetName("Band2");
    auto *last = new TTestView(page2);
    last->SetName("Last");
    // Points back to an object that precedes it in the document, the counterpart to the forward
    // reference below.
    last->DataSet = memo;
    view->DataSet = page2;  // defined after the view in the document

    auto *item = report.Variables.Add<TTestItem>();
    item->Caption = QStringLiteral("Печь № 1");
    item->Amount = 1200;
    item->Rate = 0.25;
    // A reference out of the collection into the object tree, which can be followed only once
    // "Last" exists.
    item->Target = last;
    // The second item keeps Amount 0, no Target and an empty Value, so a sparse item is covered
    // too.
    report.Variables.Add<TTestItem>()->Caption = QStringLiteral("Пусто");
}

QByteArray Save(TfrxComponent *root)
{
    TMemoryStream stream;
    root->SaveToStream(&stream);
    return stream.Bytes();
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace

TEST(SerializerTemplate, BuiltInCodeGivesTheFixture)
{
    RegisterTestClasses();
    TTestReport report;
    BuildTemplate(report);
    const QByteArray bytes = Save(&report);
    const QByteArray fixture = FileBytes(FixturePath);
    // Compared as text so that a mismatch prints readable lines instead of bytes.
    EXPECT_EQ(QString::fromUtf8(bytes), QString::fromUtf8(fixture));
    // Checked on the raw bytes: the declaration comes first with no byte order mark before it, and
    // ends with CR LF.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TTestReport ReportName="));
}

TEST(SerializerTemplate, LoadsAndSavesBackByteIdentical)
{
    RegisterTestClasses();
    TTestReport report;
    {
        // The block closes the fixture before anything else opens it.
        TFileStream in(FixturePath, fmOpenRead);
        report.LoadFromStream(&in);
    }
    // Loading can go on past a problem and note it in this list, so a finished load alone proves
    // little.
    EXPECT_EQ(report.Errors.Count(), 0);
    auto *memo = static_cast<TTestMemo *>(report.FindObject("Memo1"));
    auto *view = static_cast<TTestView *>(report.FindObject("Picture1"));
    auto *last = static_cast<TTestView *>(report.FindObject("Last"));
    // The casts above aren't checked and the lookups may give null, so all three are tested before
    // use.
    ASSERT_TRUE(memo && view && last);
    EXPECT_EQ(memo->Memo.Get(0), QStringLiteral("Температура: [T] °C"));
    EXPECT_EQ(memo->Letter, u'Ж');
    EXPECT_EQ(memo->Font()->Name(), "Times New Roman");
    // Band2 follows Picture1 in the file, so the name is met before its object exists and must be
    // resolved later.
    EXPECT_EQ(view->DataSet, report.FindObject("Band2"));
    EXPECT_EQ(last->DataSet, memo);
    ASSERT_EQ(report.Variables.Count(), 2);
    EXPECT_EQ(report.Variables.Items<TTestItem>(0)->Target, last);
    ASSERT_NE(view->Picture->Graphic(), nullptr);

    QTemporaryDir dir;
    const QString out = dir.filePath("saved.xml");
    {
        // The stream has to be closed at the end of this block, so that the file is complete when
        // cmp reads it.
        TFileStream file(out, fmCreate);
        report.SaveToStream(&file);
    }
    const QString cmp = Tool("cmp");
    ASSERT_FALSE(cmp.isEmpty());
    // cmp works on raw bytes, so line ends, attribute order and number formatting count as much as
    // the content.
    RunTool(cmp, {FixturePath, out});
}

TEST(SerializerTemplate, ReadByXmllint)
{
    const QString xmllint = Tool("xmllint");
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint (libxml2-utils) is needed";
    // The string result of an XPath, without the line break xmllint ends its output with.
    auto xpath = [&](const char *path) {
        QString s = QString::fromUtf8(RunTool(xmllint, {"--xpath", QString::fromLatin1(path), FixturePath}));
        // Only one line break is cut, so a break belonging to the value itself would remain.
        if (s.endsWith(u'\n'))
            s.chop(1);
        return s;
    };
    RunTool(xmllint, {"--noout", FixturePath});
    // The CR LF inside the value survives a foreign parser only if it was written as character
    // references; raw breaks would arrive as spaces.
    EXPECT_EQ(xpath("string(//TTestMemo[@Name='Memo1']/@Text)"),
              QStringLiteral("Температура: [T] °C\r\n\"Печь\" <1> & <2>"));
    EXPECT_EQ(xpath("string(//TTestMemo[@Name='Memo1']/@Description)"),
              QStringLiteral("Подпись печи"));
    EXPECT_EQ(xpath("string(/TTestReport/@ReportName)"),
              QStringLiteral("Отчёт о нагреве"));
}
