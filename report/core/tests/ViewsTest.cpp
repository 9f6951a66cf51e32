// The views' published properties and template round trip, the printing cycle with data, the
// picture's loading and the attribute texts of prepared views.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/Bands.h"
#include "report/core/CheckBoxView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Subreport.h"
#include "report/core/Variables.h"
#include "report/core/Views.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/core/tests/support/ViewTestKit.h"

namespace {

using support::PublishedNames;
using support::XmlLintAccepts;
// The tests join further names straight onto this text, so it has to end with a space.
const QString &Common = support::CommonViewProperties;

// A dataset backed by two tables that the tests fill directly, one with plain values and one with
// blob bytes.
class FieldData : public TfrxUserDataSet
{
public:
    using TfrxUserDataSet::TfrxUserDataSet;
    // A field without an entry reads as Null, not as an error.
    Variant GetValue(const QString &field) override { return Values.value(field, Variant::MakeNull()); }
    bool IsBlobField(const QString &field) override { return Blobs.contains(field); }
    void AssignBlobTo(const QString &field, TObject *target) override
    {
        // Ask IsBlobField first: this form of [] inserts an empty entry for an unknown field,
        // which would then count as a blob.
        const QByteArray &bytes = Blobs[field];
        // The target must be a stream, as the cast does not check it.
        static_cast<TStream *>(target)->WriteBuffer(bytes.constData(), bytes.size());
    }
    QHash<QString, Variant> Values;
    QHash<QString, QByteArray> Blobs;
};

// Builds a report with one page, one master data band and one dataset for each test. Views made by
// Add land on that band, and Saved gives the template of the whole report.
class ViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        report = support::NewSilentReport();
        page = new TfrxReportPage(report.get());
        page->SetName(QStringLiteral("Page1"));
        band = new TfrxMasterData(report.get());
        // The owner is the report, while the parent decides where the band sits in the page.
        band->SetParent(page);
        band->SetName(QStringLiteral("MasterData1"));
        // Owned by the page but also listed in the report's datasets, so a test that deletes it
        // has to take it off that list first.
        data = new FieldData(page);
        data->SetName(QStringLiteral("Data1"));
        report->DataSets()->Add(data);
    }
    template <class V>
    V *Add(const char *name)
    {
        auto *v = new V(report.get());
        v->SetParent(band);
        v->SetName(QString::fromLatin1(name));
        return v;
    }
    QByteArray Saved()
    {
        TMemoryStream stream;
        report->SaveToStream(&stream);
        // The bytes are copied, because the stream and its memory end with this function.
        return QByteArray(static_cast<const char *>(stream.Memory()), int(stream.Size()));
    }

    // Declared before the report: members are destroyed in reverse order, so the engine outlives
    // the report made under it.
    support::ScopedTestEngine engine;
    std::unique_ptr<TfrxReport> report;
    // This and the two pointers below are plain references into the report's objects; the fixture
    // does not delete them.
    TfrxReportPage *page = nullptr;
    TfrxMasterData *band = nullptr;
    FieldData *data = nullptr;
};

}  // namespace

TEST(ViewsPublished, TypeInformationOrder)
{
    // The names are joined in sequence, so the comparison pins their order too. Adding, removing
    // or moving a published property of these classes needs a change here.
    const QList<std::pair<TClass, QString>> cases = {
        {TfrxShapeView::StaticClass(), Common + "BrushStyle Color Cursor Curve Frame Shape TagStr URL"},
        {TfrxLineView::StaticClass(),
         Common + "StretchMode TagStr ArrowEnd ArrowLength ArrowSolid ArrowStart ArrowWidth Frame Diagonal"},
        {TfrxPictureView::StaticClass(),
         Common + "Cursor AutoSize Center DataField DataSet DataSetName Frame FileLink ImageIndex KeepAspectRatio "
                  "Picture Stretched TagStr URL HightQuality Transparent TransparentColor"},
        {TfrxCheckBoxView::StaticClass(),
         Common + "BrushStyle CheckColor Checked CheckStyle Color Cursor DataField DataSet DataSetName Expression "
                  "Frame TagStr UncheckStyle URL"},
        {TfrxFrame::StaticClass(),
         "Color DropShadow ShadowColor ShadowWidth Style Typ Width LeftLine TopLine RightLine BottomLine"},
        {TfrxFrameLine::StaticClass(), "Color Style Width"},
    };
    for (const auto &[cls, expected] : cases)
        EXPECT_EQ(PublishedNames(cls).join(u' '), expected) << cls->ClassName.toStdString();
}

TEST(ViewsPublished, DefaultsAndStoredRules)
{
    TfrxCheckBoxView box(nullptr);
    TfrxPictureView picture(nullptr);
    TfrxLineView line(nullptr);
    TfrxShapeView shape(nullptr);
    // A fresh object stores nothing beyond geometry and names.
    struct Row { TObject *object; const char *property; bool stored; };
    // Picture is the one row expected to be true: even an empty picture object counts as something
    // to store.
    const QList<Row> rows = {
        {&box, "Checked", false}, {&box, "CheckStyle", false}, {&box, "Color", false},
        {&box, "UncheckStyle", false}, {&box, "CheckColor", false}, {&picture, "KeepAspectRatio", false},
        {&picture, "Stretched", false}, {&picture, "ImageIndex", false}, {&picture, "Picture", true},
        {&picture, "TransparentColor", false}, {&line, "ArrowLength", false}, {&line, "ArrowWidth", false},
        {&shape, "Shape", false}, {&shape, "ShiftMode", false}, {&shape, "Printable", false},
        {box.Frame(), "ShadowWidth", false}, {box.Frame(), "Typ", false}, {box.Frame(), "Width", false},
        {box.Frame()->LeftLine(), "Color", false}, {box.Frame()->LeftLine(), "Style", false},
        {box.Frame()->LeftLine(), "Width", false},
    };
    for (const Row &r : rows) {
        // A property counts as written when its stored rule allows it and its value differs from
        // the default; either one alone can keep it out.
        const bool stored = IsStoredProp(r.object, QLatin1String(r.property)) &&
                            !r.object->ClassType()->FindProperty(QLatin1String(r.property))->IsDefaultValue(r.object);
        EXPECT_EQ(stored, r.stored) << r.property;
    }
    EXPECT_NEAR(box.Width(), 5 * fr01cm, 1e-9);
    EXPECT_EQ(box.Height(), box.Width());
    // A side differing from its frame is stored; the frame's own change goes to every side.
    box.Frame()->SetWidth(2);
    // The frame passed the width 2 on to its sides, so the top line still equals its frame and has
    // nothing of its own to store.
    EXPECT_FALSE(IsStoredProp(box.Frame()->TopLine(), "Width"));
    box.Frame()->TopLine()->SetColor(clRed);
    EXPECT_TRUE(IsStoredProp(box.Frame()->TopLine(), "Color"));
    // The two flags choose the form in which the picture is stored: here the index replaces the
    // picture itself.
    picture.PictureStored = false;
    picture.ImageIndexStored = true;
    EXPECT_FALSE(IsStoredProp(&picture, "Picture"));
    EXPECT_TRUE(IsStoredProp(&picture, "ImageIndex"));
    // Only the check box is written whole on the final pass.
    EXPECT_TRUE(box.ObjectStyle().Contains(csDefaultDiff));
    for (TfrxComponent *c : std::initializer_list<TfrxComponent *>{&picture, &line, &shape})
        EXPECT_FALSE(c->ObjectStyle().Contains(csDefaultDiff)) << c->ClassName().toStdString();
}

TEST(ViewsPublished, DesignConstructors)
{
    struct Row { quint16 flags; bool diagonal, start, end; };
    // The flags are choices, not bits to combine: 2 is a diagonal with an end arrow, 3 one with a
    // start arrow alone, and 4 one with both.
    for (const Row &r : {Row{0, false, false, false}, Row{1, true, false, false}, Row{2, true, false, true},
                         Row{3, true, true, false}, Row{4, true, true, true}}) {
        TfrxLineView line(nullptr, r.flags);
        EXPECT_EQ(QList<bool>({line.Diagonal, line.ArrowStart, line.ArrowEnd}),
                  QList<bool>({r.diagonal, r.start, r.end})) << r.flags;
    }
    // For a shape the flag is the kind itself. This constructor also marks the object as being in
    // the designer.
    TfrxShapeView shape(nullptr, quint16(skDiamond));
    EXPECT_EQ(shape.Shape, skDiamond);
    EXPECT_TRUE(shape.InDesigner());
}

TEST_F(ViewsTest, TemplateWithEveryViewLoadsAndSavesBackUnchanged)
{
    auto *shape = Add<TfrxShapeView>("Shape1");
    shape->SetBounds(10, 20, 100, 50);
    shape->Shape = skEllipse;
    shape->Curve = 3;
    shape->SetColor(clRed);
    shape->SetBrushStyle(bsCross);
    // Saved as a sum of bits, left 1 and bottom 8, hence the 9 looked for below. The page's top
    // side alone gives 4.
    shape->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftBottom});
    shape->Frame()->SetWidth(2);
    // Sides are set after the frame's own values, because a change on the frame goes to all four
    // of them. Blue sits in the high byte of a colour, so clBlue is saved as 255 * 65536 =
    // 16711680.
    shape->Frame()->BottomLine()->SetColor(clBlue);
    shape->Frame()->LeftLine()->SetStyle(fsDot);
    // Quotes, ampersand and angle brackets all need escaping inside an attribute.
    shape->TagStr = QStringLiteral("a \"quoted\" & <tag>");
    auto *line = Add<TfrxLineView>("Line1");
    line->Diagonal = true;
    line->ArrowEnd = true;
    line->ArrowLength = 30;
    line->StretchMode = smMaxHeight;
    line->Frame()->SetDropShadow(true);
    line->Frame()->SetShadowWidth(6);
    auto *picture = Add<TfrxPictureView>("Picture1");
    picture->Center = true;
    picture->KeepAspectRatio = false;
    picture->SetTransparent(true);
    picture->FileLink = QStringLiteral("[Path]");
    picture->HightQuality = true;
    // The sides differ in length, so the width of 3 checked after loading cannot be mistaken for
    // the height.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    TBitmap bitmap;
    bitmap.SetImage(image);
    picture->Picture()->SetGraphic(&bitmap);
    auto *box = Add<TfrxCheckBoxView>("CheckBox1");
    box->Checked = false;
    box->CheckStyle = csPlus;
    box->UncheckStyle = usMinus;
    box->Expression = QStringLiteral("1 < 2");
    box->SetDataSet(data);
    box->SetDataField(QStringLiteral("F"));
    box->Frame()->SetStyle(fsDouble);
    // Must follow the frame's fsDouble, which would otherwise overwrite it. As the only side that
    // differs, it is the one to get a style of its own in the file.
    box->Frame()->RightLine()->SetStyle(fsSolid);
    box->URL = QStringLiteral("http://x/?a=1&b=2");
    page->SetColor(clYellow);
    page->Frame()->SetTyp(TfrxFrameTypes{ftTop});
    page->Frame()->TopLine()->SetWidth(2);

    const QByteArray first = Saved();
    EXPECT_TRUE(XmlLintAccepts(first));
    for (const char *item : {"Shape=\"skEllipse\"", "Frame.BottomLine.Color=\"16711680\"", "Frame.Typ=\"9\"",
                             "Frame.LeftLine.Style=\"fsDot\"", "ArrowLength=\"30\"", "Frame.ShadowWidth=\"6\"",
                             "Frame.RightLine.Style=\"fsSolid\"", "UncheckStyle=\"usMinus\"", "Picture.PropData=",
                             " Color=\"65535\" Frame.Typ=\"4\" Frame.TopLine.Width=\"2\""})
        EXPECT_TRUE(first.contains(item)) << item;
    // The top line keeps the colour of its frame, and such a side is left out.
    EXPECT_FALSE(first.contains("Frame.TopLine.Color"));

    auto copy = support::NewSilentReport();
    TMemoryStream in;
    in.WriteBuffer(first.constData(), first.size());
    // The load reads from the current position, which the write has left at the end.
    in.SetPosition(0);
    copy->LoadFromStream(&in);
    TMemoryStream out;
    copy->SaveToStream(&out);
    // The band with the views comes back byte for byte (the dataset moves to the data page).
    auto band = [](const QByteArray &xml) {
        // Cuts from the opening tag of the band up to its closing tag, so differences elsewhere in
        // the report do not matter.
        const qsizetype from = xml.indexOf("<TfrxMasterData");
        return xml.mid(from, xml.indexOf("</TfrxMasterData>") - from);
    };
    EXPECT_EQ(band(QByteArray(static_cast<const char *>(out.Memory()), int(out.Size()))), band(first));
    auto *loaded = static_cast<TfrxPictureView *>(copy->FindObject(QStringLiteral("Picture1")));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Picture()->Width(), 3);
    // Nothing set this colour directly; it comes from SetTransparent(true) above.
    EXPECT_EQ(loaded->Color(), clTransparent);
    auto *loadedPage = static_cast<TfrxReportPage *>(copy->FindObject(QStringLiteral("Page1")));
    ASSERT_NE(loadedPage, nullptr);
    EXPECT_EQ(loadedPage->Color(), clYellow);
    EXPECT_EQ(loadedPage->Frame()->TopLine()->Width(), 2);
}

TEST_F(ViewsTest, PrintingCycleExpandsTagAndUrlAndRestoresThem)
{
    // The value is itself an expression: the inner quotes make it a string literal, so [Inner]
    // gives x.
    report->Variables()->SetVariable(QStringLiteral("Inner"), QStringLiteral("'x'"));
    auto *shape = Add<TfrxShapeView>("Shape1");
    // The brackets inside the quoted text must not end the expression early. Length('[x]') is 3,
    // plus 1 gives 4, and with [Inner] the whole becomes a4bx.
    shape->TagStr = QStringLiteral("a[Length('[x]') + 1]b[Inner]");
    shape->URL = QStringLiteral("u['x' + 'y']");
    shape->SetBounds(1, 2, 3, 4);
    // Has to come before GetData, which overwrites TagStr and URL with the expanded text; this
    // call keeps the originals for AfterPrint.
    shape->BeforePrint();
    // Moved between the two calls on purpose: AfterPrint has to bring back the position as well,
    // so Left returns from 5 to 1.
    shape->SetBounds(5, 6, 7, 8);
    shape->GetData();
    EXPECT_EQ(shape->TagStr, QStringLiteral("a4bx"));
    EXPECT_EQ(shape->URL, QStringLiteral("uxy"));
    shape->AfterPrint();
    EXPECT_EQ(shape->TagStr, QStringLiteral("a[Length('[x]') + 1]b[Inner]"));
    EXPECT_EQ(shape->URL, QStringLiteral("u['x' + 'y']"));
    EXPECT_EQ(shape->Left(), 1);

    // An unclosed bracket stays as it is.
    QString text = QStringLiteral("[1+1] and [open");
    // The text is expanded in place: the closed part becomes 2 and the rest is left alone.
    shape->ExpandVariables(text);
    EXPECT_EQ(text, QStringLiteral("2 and [open"));
}

TEST_F(ViewsTest, DataBindingForgetsAFreedDataSet)
{
    auto *box = Add<TfrxCheckBoxView>("CheckBox1");
    box->SetDataSet(data);
    EXPECT_EQ(box->DataSetName(), QStringLiteral("Data1"));
    // A dataset alone is not a binding; the field name has to be set too.
    EXPECT_FALSE(box->IsDataField());
    box->SetDataField(QStringLiteral("F"));
    EXPECT_TRUE(box->IsDataField());
    // Taken off the report's list before it is deleted, so the list holds no dangling entry.
    report->DataSets()->Clear();
    delete data;
    data = nullptr;
    // The check box was told of the deletion and dropped its pointer. The field name is still set,
    // but without a dataset it is no longer a binding.
    EXPECT_EQ(box->DataSet(), nullptr);
    EXPECT_FALSE(box->IsDataField());
}

TEST_F(ViewsTest, CheckBoxTakesItsFieldOrExpression)
{
    auto *box = Add<TfrxCheckBoxView>("CheckBox1");
    box->SetDataSet(data);
    box->SetDataField(QStringLiteral("F"));
    // Null counts as unchecked.
    data->Values[QStringLiteral("F")] = Variant::MakeNull();
    box->GetData();
    EXPECT_FALSE(box->Checked);
    data->Values[QStringLiteral("F")] = true;
    box->GetData();
    EXPECT_TRUE(box->Checked);

    // No dataset is bound here, so the value comes from the expression. Both results are tried on
    // the same object, which shows that Checked is set again on each call.
    auto *byExpression = Add<TfrxCheckBoxView>("CheckBox2");
    byExpression->Expression = QStringLiteral("1 > 2");
    byExpression->GetData();
    EXPECT_FALSE(byExpression->Checked);
    byExpression->Expression = QStringLiteral("2 > 1");
    byExpression->GetData();
    EXPECT_TRUE(byExpression->Checked);
}

TEST(ViewsDiff, EveryItemInOrderAndTheFrameLineRule)
{
    // The template stays at its defaults, so whatever is set on the view below has to show up in
    // the difference.
    TfrxShapeView templ(nullptr), view(nullptr);
    view.SetBrushStyle(bsCross);
    view.Align = baRight;
    view.SetColor(clRed);
    view.Frame()->SetColor(clBlue);
    view.Frame()->SetDropShadow(true);
    view.Frame()->SetShadowColor(clGreen);
    view.Frame()->SetShadowWidth(2.5);
    view.Frame()->SetStyle(fsDash);
    view.Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftTop});
    view.Frame()->SetWidth(2);
    view.Frame()->TopLine()->SetColor(clYellow);  // differs from the frame's new colour
    view.Cursor = 5;
    view.Printable = false;
    view.TagStr = QStringLiteral("q\"&<\r\n");
    view.URL = QStringLiteral("u");
    view.Shape = skTriangle;
    // Prepared attributes are numbers where the template file uses names: the triangle is 3, the
    // sides are 1 + 4 = 5 for left and top, and clGreen is 32768. In texts, markup characters and
    // line breaks become decimal references, such as &#13;&#10;. The other three sides took the
    // frame's new values and are not listed.
    const QString diff = view.Diff(&templ);
    EXPECT_EQ(diff.toStdString(), QStringLiteral(
        " BrushStyle=\"6\" Align=\"2\" Color=\"255\" Frame.Color=\"16711680\" Frame.DropShadow=\"1\""
        " Frame.ShadowColor=\"32768\" Frame.ShadowWidth=\"2.5\" Frame.Style=\"1\" Frame.Typ=\"5\" Frame.Width=\"2\""
        " Frame.TopLine.Color=\"65535\" Cursor=\"5\" Printable=\"0\" TagStr=\"q&#34;&#38;&#60;&#13;&#10;\""
        " URL=\"u\" Shape=\"3\"").toStdString());
    // Diff returns bare attributes, so they are wrapped in an element to be checked as XML.
    EXPECT_TRUE(XmlLintAccepts(("<a" + diff + "/>").toUtf8()));

    // With the frame unchanged, a side is compared with the template's side.
    TfrxShapeView lines(nullptr);
    // The bottom side is set first but is written last: the output follows the order left, right,
    // bottom, not the order of the changes.
    lines.Frame()->BottomLine()->SetColor(clRed);
    lines.Frame()->LeftLine()->SetWidth(3);
    lines.Frame()->RightLine()->SetStyle(fsDot);
    EXPECT_EQ(lines.Diff(&templ), QStringLiteral(" Frame.LeftLine.Width=\"3\" Frame.RightLine.Style=\"2\""
                                                 " Frame.BottomLine.Color=\"255\""));
    // The template's side differs too: the same value is no difference.
    TfrxShapeView templ2(nullptr);
    templ2.Frame()->BottomLine()->SetColor(clRed);
    EXPECT_EQ(lines.Diff(&templ2), QStringLiteral(" Frame.LeftLine.Width=\"3\" Frame.RightLine.Style=\"2\""));
}

TEST(ViewsDiff, PictureHandsAChangedPictureToThePagesOnce)
{
    // The engine has to exist before the report, which gets its test store through it, and it is
    // destroyed after the report.
    support::ScopedTestEngine engine;
    auto report = support::NewSilentReport();
    support::TestStore *store = support::ScopedTestEngine::StoreOf(*report);
    ASSERT_NE(store, nullptr);
    auto *templ = new TfrxPictureView(report.get());
    auto *copy = new TfrxPictureView(report.get());

    // Nothing changed: the index is written all the same.
    EXPECT_EQ(copy->Diff(templ), QStringLiteral("  ImageIndex=\"0\""));
    EXPECT_EQ(store->Pictures, 0);

    TBitmap bitmap;
    bitmap.SetImage(QImage(2, 2, QImage::Format_RGB32));
    copy->Picture()->SetGraphic(&bitmap);
    copy->SetTransparent(true);
    // The changed picture goes to the store and gets index 1. The colour appears although it was
    // not set here, because making the view transparent changes it.
    EXPECT_EQ(copy->Diff(templ), QStringLiteral("  Color=\"536870911\" ImageIndex=\"1\" Transparent=\"1\""));
    // A second call returns the same text and index without storing the picture again, as the
    // count of 1 confirms.
    EXPECT_EQ(copy->Diff(templ), QStringLiteral("  Color=\"536870911\" ImageIndex=\"1\" Transparent=\"1\""));
    EXPECT_EQ(store->Pictures, 1);
    // Setting the graphic marks the picture as changed even though the bitmap is the same, so it
    // is stored anew under index 2.
    copy->Picture()->SetGraphic(&bitmap);
    // Switching transparency off also brings the colour back to that of the template, so Color
    // drops out of the text.
    copy->SetTransparent(false);
    copy->TransparentColor = clRed;
    EXPECT_EQ(copy->Diff(templ), QStringLiteral("  ImageIndex=\"2\" TransparentColor=\"255\""));
    EXPECT_EQ(store->Pictures, 2);
}

TEST(ViewsDiff, CheckBoxIsWrittenWhole)
{
    auto report = support::NewSilentReport();
    auto *templ = new TfrxCheckBoxView(report.get());
    auto *copy = new TfrxCheckBoxView(report.get());
    templ->SetName(QStringLiteral("CheckBox1"));
    copy->Checked = false;
    // Unlike the short difference, this form writes a Boolean as the word False, not as 0.
    const QString text = copy->AllDiff(templ);
    EXPECT_TRUE(text.contains(QStringLiteral("Checked=\"False\""))) << text.toStdString();
    EXPECT_TRUE(XmlLintAccepts(("<a " + text + "/>").toUtf8()));
}

TEST(ViewsSubreport, PublishedLinksAndDrawing)
{
    EXPECT_EQ(PublishedNames(TfrxSubreport::StaticClass()).join(u' '), Common + "Page PrintOnParent");
    auto report = support::NewSilentReport();
    auto *page = new TfrxReportPage(report.get());
    auto *sub = new TfrxSubreport(report.get());
    sub->SetName(QStringLiteral("Subreport1"));
    EXPECT_FALSE(sub->ObjectStyle().Contains(csPreviewVisible));
    // 12632256 is 192 in all three colour bytes, the clSilver that shows up as the fill in the
    // drawing below.
    EXPECT_EQ(sub->Color(), 12632256);
    EXPECT_EQ(sub->Font()->Name(), QStringLiteral("Tahoma"));
    // Setting the page links both ways: the page now knows its subreport, and this is what makes
    // IsSubReport true.
    sub->SetPage(page);
    EXPECT_EQ(page->SubReport(), sub);
    EXPECT_TRUE(page->IsSubReport());
    // Freeing either side clears the other's link.
    delete page;
    EXPECT_EQ(sub->Page(), nullptr);
    // A second page is needed to try the other direction, where the subreport is deleted and the
    // page must forget it.
    auto *page2 = new TfrxReportPage(report.get());
    sub->SetPage(page2);
    delete sub;
    EXPECT_FALSE(page2->IsSubReport());

    // Created without an owner, so the test deletes it itself at the end.
    auto *shown = new TfrxSubreport(nullptr);
    shown->SetName(QStringLiteral("Sub"));
    shown->SetBounds(10, 20, 40, 30);
    RecordingCanvas canvas;
    shown->Draw(&canvas, 1, 1, 0, 0);
    const QStringList lines = canvas.Text().split(u'\n', Qt::SkipEmptyParts);
    // One fill, four sides and one text make six lines. The assertion stops the test here if there
    // are fewer, as the checks below index into the list.
    ASSERT_EQ(lines.size(), 6);
    // The grey fill, the four sides, then the name in its own font.
    EXPECT_EQ(lines[0], QStringLiteral("FillRect 10 20 50 50 brush=clSilver/bsSolid"));
    // The name starts 2 pixels inside the corner at 10, 20. Only the beginning is compared, which
    // leaves the rest of the font description open.
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Text 12 22 \"Sub\" brush=clSilver/bsClear font=Tahoma/-11/")))
        << lines[5].toStdString();
    delete shown;
}
