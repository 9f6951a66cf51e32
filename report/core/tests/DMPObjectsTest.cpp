// Dot-matrix objects: snapping to the character grid, the printer font and its style, cut text,
// command bytes, whole-cell paper, published lists, the template fixture, the attribute text and
// the frame drawn half a cell outside the text.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Bands.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/tests/SerializerFixtures.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/core/tests/support/ViewTestKit.h"

namespace {

using support::PublishedNames;
using support::XmlLintAccepts;

// A stored template that is loaded, saved back and compared byte for byte, and whose text is also
// altered in memory to put its objects off the grid.
const QString FixturePath = QStringLiteral(KILNAR_TEST_DIR "/fixtures/dot-matrix.xml");

// Builds a report with one dot-matrix page and one master band for each test. Objects need this
// chain above them, because the printer font style comes down from the page.
class DMPTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        report = support::NewSilentReport();
        page = new TfrxDMPPage(report.get());
        page->SetName(QStringLiteral("Page1"));
        band = new TfrxMasterData(page);
        band->SetName(QStringLiteral("MasterData1"));
    }
    // Creates the object under the given parent, or under the band when none is given. The object
    // belongs to that parent, so tests do not delete it.
    template <class T>
    T *Add(TfrxComponent *parent = nullptr)
    {
        return new T(parent ? parent : band);
    }
    // Owns the tree. The page and band pointers below are valid only as long as this report lives.
    std::unique_ptr<TfrxReport> report;
    TfrxDMPPage *page = nullptr;
    TfrxMasterData *band = nullptr;
};

QByteArray Bytes(TMemoryStream &stream)
{
    return QByteArray(static_cast<const char *>(stream.Memory()), int(stream.Size()));
}

}  // namespace

// A cell is 9.6 wide and 17 high. Memos, commands and bands land on whole cells, while lines land
// in the middle of a cell, where the line characters are drawn.
TEST_F(DMPTest, SettersSnapToTheGrid)
{
    auto *memo = Add<TfrxDMPMemoView>();
    auto *rightMemo = Add<TfrxDMPMemoView>();
    // The alignment selects the rounding, so the aligned objects are set up before their positions
    // are assigned.
    rightMemo->Align = baRight;
    auto *line = Add<TfrxDMPLineView>();
    auto *rightLine = Add<TfrxDMPLineView>();
    rightLine->Align = baRight;
    auto *widthLine = Add<TfrxDMPLineView>();
    widthLine->Align = baWidth;
    auto *command = Add<TfrxDMPCommand>();

    using Setter = std::function<void(Extended)>;
    using Getter = std::function<Extended()>;
    // Each case sets one property and reads the same one back, which lets one loop cover several
    // classes and properties.
    struct Case {
        const char *what;
        Setter set;
        Getter get;
        Extended value, expected;
    };
    auto left = [](TfrxComponent *c) { return Setter([c](Extended v) { c->SetLeft(v); }); };
    auto top = [](TfrxComponent *c) { return Setter([c](Extended v) { c->SetTop(v); }); };
    auto width = [](TfrxComponent *c) { return Setter([c](Extended v) { c->SetWidth(v); }); };
    auto height = [](TfrxComponent *c) { return Setter([c](Extended v) { c->SetHeight(v); }); };
    auto L = [](TfrxComponent *c) { return Getter([c] { return c->Left(); }); };
    auto T = [](TfrxComponent *c) { return Getter([c] { return c->Top(); }); };
    auto W = [](TfrxComponent *c) { return Getter([c] { return c->Width(); }); };
    auto H = [](TfrxComponent *c) { return Getter([c] { return c->Height(); }); };
    // Ordinary memos round to the nearest cell: 30 / 17 = 1.76 gives 2 rows, and the tie 2.5 goes
    // to the even 2. Right-aligned ones round down, so 105 / 9.6 = 10.9 gives 10, yet 3 * 9.6 must
    // stay 28.8 even if the product falls a hair short. Line positions take the lower cell plus a
    // half: 30 becomes 25.5 and -5 becomes -4.8. A right-aligned line at 24 moves a cell back, to
    // 14.4.
    const Case cases[] = {
        {"memo Left", left(memo), L(memo), 100, 96},
        {"memo Left on the grid", left(memo), L(memo), 28.8, 28.8},
        {"right-aligned memo Left", left(rightMemo), L(rightMemo), 105, 96},
        {"right-aligned memo Left on the grid", left(rightMemo), L(rightMemo), 3 * 9.6, 28.8},
        {"memo Top", top(memo), T(memo), 30, 34},
        {"memo Top, tie to even", top(memo), T(memo), 42.5, 34},
        {"memo Width", width(memo), W(memo), 100, 96},
        {"memo Height", height(memo), H(memo), 25, 17},
        {"line Top", top(line), T(line), 30, 25.5},
        {"line Left", left(line), L(line), 20, 24},
        {"line Left below zero", left(line), L(line), -5, -4.8},
        {"right-aligned line Left", left(rightLine), L(rightLine), 24, 14.4},
        {"line Width", width(line), W(line), 100, 96},
        {"full-width line Width", width(widthLine), W(widthLine), 105, 96},
        {"command Left", left(command), L(command), 100, 96},
        {"command Top", top(command), T(command), 30, 34},
        {"band Top", top(band), T(band), 20, 17},
        {"band Left", left(band), L(band), 10, 9.6},
        {"band Height", height(band), H(band), 40, 34},
    };
    for (const Case &c : cases) {
        c.set(c.value);
        EXPECT_NEAR(c.get(), c.expected, 1e-9) << c.what;
    }

    // Direct bounds keep every value.
    memo->SetBoundsDirect(1, 2, 3, 4);
    EXPECT_EQ(QList<Extended>({memo->Left(), memo->Top(), memo->Width(), memo->Height()}),
              QList<Extended>({1, 2, 3, 4}));
}

TEST_F(DMPTest, CalculatedSizesAreWholeCells)
{
    auto *memo = Add<TfrxDMPMemoView>();
    memo->SetBounds(0, 0, 960, 170);
    // The printer font through the real layout: 9.6 pixels a character, 17 a line (no spacing).
    memo->SetText(QStringLiteral("abcdefghij"));
    // Ten characters of 9.6 make exactly 96, so the measured text fills whole cells with nothing
    // added for spacing or gaps.
    EXPECT_DOUBLE_EQ(memo->CalcWidth(), 96);
    memo->SetText(QStringLiteral("abc\r\nde\r\nf"));
    const Extended height = memo->CalcHeight();
    EXPECT_GT(height, 0);
    // Only a whole number of rows is required here. The height itself goes into the message.
    EXPECT_DOUBLE_EQ(height / 17, Round(height / 17)) << height;
    memo->Frame()->SetTyp({ftLeft, ftRight});
    memo->Frame()->SetWidth(3);
    memo->SetText(QStringLiteral("abcd"));
    // 4 cells and 2.5 pixels of frame: still 4 cells.
    EXPECT_DOUBLE_EQ(memo->CalcWidth(), 38.4);
}

TEST_F(DMPTest, TextCutToTheGrid)
{
    auto *memo = Add<TfrxDMPMemoView>();
    // Room for 96 / 9.6 = 10 characters and 34 / 17 = 2 rows. The long line is cut after its tenth
    // character and the third line is dropped. Each line that is kept ends with a line break, the
    // last one too.
    memo->SetBounds(0, 0, 96, 34);
    memo->SetText(QStringLiteral("abcdefghijklmn\r\nx\r\ny"));
    EXPECT_EQ(memo->GetoutBoundText(), QStringLiteral("abcdefghij\r\nx\r\n"));
    // Five characters by three rows. Cyrillic letters count as one cell each although they take
    // two bytes in UTF-8, and the unused third row adds no empty line.
    memo->SetBounds(0, 0, 48, 51);
    memo->SetText(QStringLiteral("Температура\r\nВлажность"));
    EXPECT_EQ(memo->GetoutBoundText(), QStringLiteral("Темпе\r\nВлажн\r\n"));
}

TEST(DMPCommand, BytesOfTheCommand)
{
    TfrxDMPCommand command(nullptr);
    struct Case {
        const char *text;
        QByteArray bytes;
    };
    // A command is written either as decimal codes after number signs or as pairs of hex digits,
    // so #27#69 and 1b45 give the same two bytes. An odd last hex digit is ignored. The last case
    // gives its length of 2 explicitly, because a plain C string would end at the zero byte.
    const Case good[] = {
        {"#27#69", QByteArray("\x1b\x45")}, {"1b45", QByteArray("\x1b\x45")}, {"1B4", QByteArray("\x1b")},
        {"", QByteArray()},                 {"#0#255", QByteArray("\x00\xff", 2)},
    };
    for (const Case &c : good) {
        command.Command = QString::fromLatin1(c.text);
        EXPECT_EQ(command.ToChr(), c.bytes) << c.text;
    }
    // Refused are a number sign with no number after it, codes outside 0 to 255, a trailing blank,
    // and characters that are not hex digits.
    for (const char *bad : {"##", "#27#", "#300", "#-1", "zz", "#27 ", "1bz5"}) {
        command.Command = QString::fromLatin1(bad);
        EXPECT_THROW(command.ToChr(), EConvertError) << bad;
    }
}

// Paper is kept as whole cells, so millimetres read back differ slightly from those set. The
// expected values turn a number of cells into millimetres by dividing the pixels by fr01cm.
TEST_F(DMPTest, WholeCellPaper)
{
    page->SetDefaults();  // the built-in A4 portrait
    // A4 is 793.7 pixels wide, or 82.7 cells. SetDefaults settles on 82 columns, 208.28 mm, and on
    // 66 rows. The margins come out as one cell each: 9.6 pixels are 2.54 mm and 17 pixels are
    // 4.498 mm.
    EXPECT_NEAR(page->PaperWidth(), 82 * 9.6 / fr01cm, 1e-9);
    EXPECT_NEAR(page->PaperWidth(), 208.28, 0.01);
    EXPECT_NEAR(page->PaperHeight(), 66 * 17 / fr01cm, 1e-9);
    EXPECT_NEAR(page->LeftMargin, 2.54, 1e-4);
    EXPECT_NEAR(page->RightMargin, 2.54, 1e-4);
    EXPECT_NEAR(page->TopMargin, 4.498, 1e-3);
    EXPECT_NEAR(page->BottomMargin, 4.498, 1e-3);
    EXPECT_EQ(page->Width(), Round(82 * 9.6));
    EXPECT_EQ(page->PaperSize(), 9);

    // Saved and loaded, the paper keeps its cells (the size 9 read last does not widen it).
    TMemoryStream stream;
    report->SaveToStream(&stream);
    auto loaded = support::NewSilentReport();
    // Saving leaves the stream at its end, so it is rewound before loading.
    stream.SetPosition(0);
    loaded->LoadFromStream(&stream);
    auto *again = dynamic_cast<TfrxDMPPage *>(loaded->FindObject(QStringLiteral("Page1")));
    ASSERT_NE(again, nullptr);
    EXPECT_DOUBLE_EQ(again->PaperWidth(), page->PaperWidth());
    EXPECT_DOUBLE_EQ(again->PaperHeight(), page->PaperHeight());
    EXPECT_EQ(again->PaperSize(), 9);

    // The setter rounds to the nearest cell, so the same 210 mm gives 83 columns here and not the
    // 82 of SetDefaults.
    page->SetPaperWidth(210);
    EXPECT_NEAR(page->PaperWidth(), 83 * 9.6 / fr01cm, 1e-9);
    EXPECT_NEAR(page->PaperWidth(), 210.82, 0.01);
    EXPECT_EQ(page->Width(), Round(83 * 9.6));
    // 100 mm is 377.95 pixels, or 22.2 rows, and becomes 22.
    page->SetPaperHeight(100);
    EXPECT_NEAR(page->PaperHeight(), 22 * 17 / fr01cm, 1e-9);
    page->SetPaperSize(11);  // A5: 148 x 210 mm
    // 148 mm is 58.3 columns and becomes 58, and 210 mm is 46.7 rows and becomes 47. A standard
    // size is fitted to the cells like one set by hand.
    EXPECT_NEAR(page->PaperWidth(), 58 * 9.6 / fr01cm, 1e-9);
    EXPECT_NEAR(page->PaperHeight(), 47 * 17 / fr01cm, 1e-9);
    // A new page is already on whole cells.
    TfrxDMPPage fresh(nullptr);
    // The constructor also rounds to the nearest cell and gives 83 columns.
    EXPECT_NEAR(fresh.PaperWidth(), 83 * 9.6 / fr01cm, 1e-9);
}

// The font style is inherited from the page by every object whose ParentFont is on. The test
// changes the style at both levels and checks who follows.
TEST_F(DMPTest, PrinterFontAndStyle)
{
    auto *memo = Add<TfrxDMPMemoView>();
    EXPECT_EQ(memo->Font()->Name(), u"Courier New");
    EXPECT_EQ(memo->Font()->Size(), 12);
    // Spacing and gaps are zero and the line step is one, because anything extra would push the
    // text off the character cells.
    EXPECT_EQ(memo->CharSpacing, 0);
    EXPECT_EQ(memo->LineSpacing, 1);
    EXPECT_EQ(memo->GapX, 0);
    EXPECT_EQ(memo->GapY, 0);
    EXPECT_TRUE(memo->ParentFont());
    EXPECT_EQ(page->Font()->Name(), u"Courier New");
    EXPECT_EQ(page->Font()->Size(), 12);

    auto *line = Add<TfrxDMPLineView>();
    auto *own = Add<TfrxDMPMemoView>();
    // Setting a style of its own cuts the memo loose from the page, so the page's later change
    // must pass it by.
    own->SetFontStyle({fsxItalic});
    EXPECT_FALSE(own->ParentFont());
    EXPECT_EQ(own->Font()->Style(), TFontStyles{fsItalic});
    // No font write turns a memo's ParentFont off.
    memo->Font()->SetSize(20);
    EXPECT_TRUE(memo->ParentFont());

    // The page hands the change down to the memo and the line. Condensed has no counterpart in an
    // ordinary font style, so the graphic font shows bold only.
    page->SetFontStyle({fsxBold, fsxCondensed});
    EXPECT_EQ(page->Font()->Style(), TFontStyles{fsBold});
    const TfrxDMPFontStyles bold{fsxBold, fsxCondensed};
    EXPECT_EQ(memo->FontStyle(), bold);
    EXPECT_TRUE(memo->ParentFont());
    EXPECT_EQ(memo->Font()->Style(), TFontStyles{fsBold});
    // The 20 set above is gone: taking the page's style also puts the printer font back to its
    // size of 12.
    EXPECT_EQ(memo->Font()->Size(), 12);
    EXPECT_EQ(line->FontStyle(), bold);
    EXPECT_TRUE(line->ParentFont());
    EXPECT_EQ(own->FontStyle(), TfrxDMPFontStyles{fsxItalic});
    EXPECT_EQ(own->Font()->Style(), TFontStyles{fsItalic});

    // New objects under the page take its style; switching ParentFont back on does too.
    auto *later = Add<TfrxDMPMemoView>();
    EXPECT_EQ(later->FontStyle(), bold);
    EXPECT_EQ(later->Font()->Style(), TFontStyles{fsBold});
    own->SetParentFont(true);
    EXPECT_TRUE(own->ParentFont());
    EXPECT_EQ(own->FontStyle(), bold);
    EXPECT_EQ(own->Font()->Style(), TFontStyles{fsBold});
    // An empty style counts as a style of its own, so it too turns ParentFont off.
    line->SetFontStyle({});
    EXPECT_FALSE(line->ParentFont());

    // Elsewhere the memo keeps its printer font, with no style to take.
    TfrxMasterData plainBand(nullptr);
    // Declared after its band, so it is destroyed first, while its parent still exists.
    TfrxDMPMemoView loose(&plainBand);
    EXPECT_EQ(loose.Font()->Name(), u"Courier New");
    EXPECT_TRUE(loose.FontStyle().IsEmpty());
}

TEST(DMPPublished, ListsAndDescriptions)
{
    frxReportCoreStart();
    // The dot-matrix classes must publish just what their ordinary counterparts do, with FontStyle
    // last. Comparing with the base class lets this check follow changes there without an edit.
    EXPECT_EQ(PublishedNames(TfrxDMPMemoView::StaticClass()),
              PublishedNames(TfrxMemoView::StaticClass()) << "FontStyle");
    EXPECT_EQ(PublishedNames(TfrxDMPLineView::StaticClass()),
              PublishedNames(TfrxLineView::StaticClass()) << "FontStyle");
    // The shared constant is one text with a blank after each name, so the list is joined the same
    // way and given a closing blank.
    EXPECT_EQ(PublishedNames(TfrxDMPCommand::StaticClass()).join(u' ') + u' ',
              support::CommonViewProperties + "Command ");
    EXPECT_EQ(PublishedNames(TfrxDMPPage::StaticClass()),
              PublishedNames(TfrxReportPage::StaticClass()) << "FontStyle");
    EXPECT_EQ(GetPropInfo(TfrxDMPPage::StaticClass(), "FontStyle")->TypeName(), u"TfrxDMPFontStyles");

    TfrxDMPMemoView memo(nullptr);
    TfrxDMPLineView line(nullptr);
    TfrxDMPCommand command(nullptr);
    // The command alone keeps the default difference text. The memo and the line do not have that
    // style.
    EXPECT_FALSE(memo.ObjectStyle().Contains(csDefaultDiff));
    EXPECT_FALSE(line.ObjectStyle().Contains(csDefaultDiff));
    EXPECT_TRUE(command.ObjectStyle().Contains(csDefaultDiff));
    const QString texts[] = {memo.GetDescription(), line.GetDescription(), command.GetDescription()};
    const char *names[] = {"obDMPText", "obDMPLine", "obDMPCmd"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i], frxResources()->Get(QString::fromLatin1(names[i])));
        // Rules out a description that is just the resource key itself, which a look-up that
        // echoes its argument would also give the first check.
        EXPECT_NE(texts[i], QString::fromLatin1(names[i]));
    }
}

// Loads a template that is already on the grid and expects the identical file back. It then moves
// the objects off the grid in the text and expects loading to bring them onto it.
TEST(DMPTemplate, FixtureSavesBackAndOffGridLoadsSnapped)
{
    frxReportCoreStart();
    sfixture::RegisterTestClasses();
    sfixture::TTestReport loaded;
    {
        TFileStream in(FixturePath, fmOpenRead);
        loaded.LoadFromStream(&in);
    }
    EXPECT_EQ(loaded.Errors.Text(), "");
    auto *page = dynamic_cast<TfrxDMPPage *>(loaded.FindObject("Page1"));
    auto *value = dynamic_cast<TfrxDMPMemoView *>(loaded.FindObject("Value"));
    auto *heading = dynamic_cast<TfrxDMPMemoView *>(loaded.FindObject("Heading"));
    auto *rule = dynamic_cast<TfrxDMPLineView *>(loaded.FindObject("Rule"));
    auto *boldOn = dynamic_cast<TfrxDMPCommand *>(loaded.FindObject("BoldOn"));
    ASSERT_TRUE(page && value && heading && rule && boldOn);
    const TfrxDMPFontStyles pageStyle{fsxBold, fsx12cpi};
    EXPECT_EQ(page->FontStyle(), pageStyle);
    // The heading follows the page, so it has the page's style. The value memo has a different one
    // of its own and must come back with ParentFont off.
    EXPECT_EQ(heading->FontStyle(), pageStyle);
    EXPECT_TRUE(heading->ParentFont());
    EXPECT_EQ(value->FontStyle(), TfrxDMPFontStyles({fsxItalic, fsxCondensed}));
    EXPECT_FALSE(value->ParentFont());
    EXPECT_EQ(rule->FontStyle(), pageStyle);
    EXPECT_EQ(boldOn->ToChr(), QByteArray("\x1b\x45"));

    QTemporaryDir dir;
    const QString out = dir.filePath("saved.xml");
    {
        // The block closes the file, so cmp reads the finished output.
        TFileStream file(out, fmCreate);
        loaded.SaveToStream(&file);
    }
    RunTool(Tool("cmp"), {FixturePath, out});
    const QString xmllint = Tool("xmllint");
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint (libxml2-utils) is needed";
    RunTool(xmllint, {"--noout", FixturePath});

    // Off the grid, every object lands on it through its setters.
    QFile fixture(FixturePath);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(fixture.readAll());
    // These replacements match the attributes exactly, in order and spelling, and do nothing when
    // the text differs. They have to be kept in step with the fixture.
    text.replace(QStringLiteral("Name=\"Value\" Left=\"9.6\" Top=\"0\" Width=\"96\" Height=\"17\""),
                 QStringLiteral("Name=\"Value\" Left=\"13\" Top=\"9\" Width=\"100\" Height=\"20\""));
    text.replace(QStringLiteral("Name=\"Rule\" Left=\"4.8\" Top=\"25.5\" Width=\"672\""),
                 QStringLiteral("Name=\"Rule\" Left=\"3\" Top=\"20\" Width=\"670\""));
    text.replace(QStringLiteral("Name=\"BoldOn\" Left=\"0\" Top=\"0\""),
                 QStringLiteral("Name=\"BoldOn\" Left=\"5\" Top=\"9\""));
    text.replace(QStringLiteral("Name=\"Detail\" Height=\"34\" Left=\"0\" Top=\"68\""),
                 QStringLiteral("Name=\"Detail\" Height=\"30\" Left=\"3\" Top=\"60\""));
    sfixture::TTestReport offGrid;
    TMemoryStream stream;
    sfixture::SetBytes(stream, text.toUtf8());
    offGrid.LoadFromStream(&stream);
    EXPECT_EQ(offGrid.Errors.Text(), "");
    auto bounds = [&](const char *name) {
        TfrxComponent *c = offGrid.FindObject(QString::fromLatin1(name));
        // An object that was not found gives an empty list, so the comparison fails with a message
        // instead of using a null pointer.
        return c ? QList<Extended>({c->Left(), c->Top(), c->Width(), c->Height()}) : QList<Extended>();
    };
    // 13 is 1.35 cells and becomes 9.6, 9 is 0.53 rows and becomes 17, a width of 100 becomes 96
    // and a height of 20 becomes 17.
    EXPECT_EQ(bounds("Value"), QList<Extended>({9.6, 17, 96, 17}));
    // The line lands on half cells: 3 gives 4.8 and 20 gives 25.5. Its length is in whole cells,
    // so 670 / 9.6 = 69.8 becomes 70, which is 672.
    EXPECT_EQ(bounds("Rule"), QList<Extended>({4.8, 25.5, 672, 0}));
    EXPECT_EQ(bounds("BoldOn"), QList<Extended>({9.6, 17, 0, 0}));
    // The top of 60 is 3.5 rows and goes to 4, which is 68, and the height of 30 goes to 34. The
    // width of 768 is 80 cells.
    EXPECT_EQ(bounds("Detail"), QList<Extended>({0, 68, 768, 34}));
}

// Checks the text of differences from a template object. The cases run in order on the same
// objects, and each change stays in force for those after it.
TEST_F(DMPTest, AttributeText)
{
    auto *memo = Add<TfrxDMPMemoView>();
    auto *memoTempl = Add<TfrxDMPMemoView>();
    auto *line = Add<TfrxDMPLineView>();
    auto *lineTempl = Add<TfrxDMPLineView>();
    auto *command = Add<TfrxDMPCommand>();
    auto *commandTempl = Add<TfrxDMPCommand>();
    commandTempl->Command = QStringLiteral("#27#64");
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<QString()> diff;
        // An empty text here is contained in any result, so such a case rests on the absent name
        // alone.
        const char *contains;
        const char *absent;
    };
    // The style is written as a number with one bit for each member: bold with 15 cpi gives 1 +
    // 256 = 257, and wide alone gives 64. In the last case the number sign stays as it is, while
    // the ampersand, quotes and less-than sign become numeric references.
    const Case cases[] = {
        {"memo, same style", [] {}, [&] { return memo->Diff(memoTempl); }, " u=\"\"", "FontStyle"},
        {"memo style", [&] { memo->SetFontStyle({fsxBold, fsx15cpi}); }, [&] { return memo->Diff(memoTempl); },
         " FontStyle=\"257\"", nullptr},
        {"line, same style", [] {}, [&] { return line->Diff(lineTempl); }, "", "FontStyle"},
        {"line style", [&] { line->SetFontStyle({fsxWide}); }, [&] { return line->Diff(lineTempl); },
         " FontStyle=\"64\"", nullptr},
        {"same command", [&] { command->Command = commandTempl->Command; },
         [&] { return command->Diff(commandTempl); }, "", "Command"},
        {"other command", [&] { command->Command = QStringLiteral("1b45"); },
         [&] { return command->Diff(commandTempl); }, " Command=\"1b45\"", nullptr},
        {"escaped command", [&] { command->Command = QStringLiteral("#38&\"x\"<"); },
         [&] { return command->Diff(commandTempl); }, " Command=\"#38&#38;&#34;x&#34;&#60;\"", nullptr},
    };
    for (const Case &c : cases) {
        c.change();
        const QString diff = c.diff();
        EXPECT_TRUE(diff.contains(QString::fromLatin1(c.contains))) << c.what << ": " << diff.toStdString();
        if (c.absent)
            EXPECT_FALSE(diff.contains(QString::fromLatin1(c.absent))) << c.what << ": " << diff.toStdString();
        // The attributes are put into an element so that xmllint can judge them, which also
        // catches a quote or bracket that was not escaped.
        EXPECT_TRUE(XmlLintAccepts(("<m" + diff + "/>").toUtf8())) << c.what;
    }
    // The memo still has the style from the second case. FontStyle must come last, after the
    // attributes of the ordinary memo.
    EXPECT_TRUE(memo->Diff(memoTempl).endsWith(QStringLiteral(" FontStyle=\"257\"")));
}

TEST_F(DMPTest, FrameHalfACellOutsideTheText)
{
    // The band's top adds to the memo's, so the memo starts at 34 + 17 = 51 on the canvas.
    band->SetTop(34);
    auto *memo = Add<TfrxDMPMemoView>();
    memo->SetBounds(9.6, 17, 96, 17);
    memo->SetText(QStringLiteral("abc"));
    memo->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    memo->SetColor(clYellow);
    // The rectangles are made from two corner points, so right and bottom return exactly the
    // numbers written here. With a width and height, QRect would give one less.
    struct Case {
        Extended scale;
        QRect frame;  // left, top, right, bottom as drawn
        QRect own;
    };
    // At scale 1 the memo spans x 9.6..105.6 and y 51..68; its frame x 4.8..110.4, y 42.5..76.5.
    const Case cases[] = {
        {1, QRect(QPoint(5, 42), QPoint(110, 76)), QRect(QPoint(10, 51), QPoint(106, 68))},
        {2, QRect(QPoint(10, 85), QPoint(221, 153)), QRect(QPoint(19, 102), QPoint(211, 136))},
    };
    for (const Case &c : cases) {
        RecordingCanvas canvas;
        memo->Draw(&canvas, c.scale, c.scale, 0, 0);
        const QString drawn = canvas.Text();
        const QRect &f = c.frame;
        const QRect &o = c.own;
        // The order is fixed as well: left, right, top, bottom. Each line runs the full side, so
        // the corners meet.
        const QString sides = QStringLiteral("Line %1 %2 %1 %4\nLine %3 %2 %3 %4\nLine %1 %2 %3 %2\nLine %1 %4 %3 %4")
                                  .arg(f.left()).arg(f.top()).arg(f.right()).arg(f.bottom());
        QStringList lines;
        // Keeps the word and the four coordinates and drops what follows them, so the check does
        // not depend on how the pen is recorded.
        for (const QString &l : drawn.split(u'\n'))
            if (l.startsWith(u"Line "))
                lines << l.section(u' ', 0, 4);
        EXPECT_EQ(lines.join(u'\n'), sides) << c.scale;
        // The fill and the text area stay the memo's own.
        EXPECT_EQ(QList<int>({memo->DrawLeft, memo->DrawTop, memo->DrawRight, memo->DrawBottom}),
                  QList<int>({o.left(), o.top(), o.right(), o.bottom()}));
        // The fill has to come first in the recording. Drawn after the frame, it could cover parts
        // of it.
        EXPECT_TRUE(drawn.startsWith(
            QStringLiteral("FillRect %1 %2 %3 %4 ").arg(o.left()).arg(o.top()).arg(o.right()).arg(o.bottom())))
            << drawn.toStdString();
        EXPECT_EQ(memo->TextArea.Left, o.left());
        EXPECT_EQ(memo->TextArea.Top, o.top());
    }
}
