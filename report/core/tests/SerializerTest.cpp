/*
 * Checks how report objects are turned into XML attribute text and back, from a single object up
 * to a whole report tree. Text is made with ObjToXML, WriteComponentStr or SaveTree and read with
 * XMLToObj, ReadComponentStr or LoadTree, and the tests then compare exact text, property values
 * and pointers. Bad property values are collected in the serializer's ErrorTexts or the report's
 * Errors instead of being thrown, so many tests check those lists as well as the objects. Some
 * tests change process-wide state, such as the decimal separator or the global components, and put
 * it back before they end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/XMLDocument.h"
#include "report/core/tests/SerializerFixtures.h"

using namespace sfixture;

namespace {

// name → value (still escaped) of an attribute text.
std::map<QString, QString> Attributes(const QString &text)
{
    // Takes one name="value" group per pass and goes on right behind the closing quote, so an
    // equals sign inside a value is not mistaken for a new attribute. It relies on quotes inside
    // values being escaped, as the writer does with &#34;. A name that occurs twice keeps its last
    // value.
    std::map<QString, QString> result;
    qsizetype i = 0;
    for (;;) {
        const qsizetype eq = text.indexOf(u'=', i);
        // Trailing blanks after the last value hold no equals sign, so they end the scan without
        // adding an entry.
        if (eq < 0)
            return result;
        const qsizetype open = text.indexOf(u'"', eq);
        const qsizetype close = text.indexOf(u'"', open + 1);
        // In ` Left="0" Top="1"` the first pass has eq = 5, open = 6 and close = 8: the name is
        // characters 0 to 4, trimmed to Left, the value is the one character at 7, and i becomes
        // 9. The trim is needed because the blank between two attributes belongs to the next name.
        result[text.mid(i, eq - i).trimmed()] = text.mid(open + 1, close - open - 1);
        i = close + 1;
    }
}

struct SerializerTest : ::testing::Test
{
    // The reader looks classes up by name, so they have to be registered before a test reads
    // anything. This runs before each test, and so many times in one process.
    void SetUp() override { RegisterTestClasses(); }
};

QByteArray SaveTree(TfrxComponent *root)
{
    TMemoryStream stream;
    root->SaveToStream(&stream);
    return stream.Bytes();
}

void LoadTree(TfrxComponent *root, const QByteArray &bytes)
{
    // Nothing is caught here: an exception from loading reaches the caller, and the failure tests
    // depend on that.
    TMemoryStream stream;
    SetBytes(stream, bytes);
    root->LoadFromStream(&stream);
}

// Gets the expected message by making the same conversion fail, so a test does not have to repeat
// the wording of the platform's error text.
QString ConversionError(const std::function<void()> &f)
{
    return MessageOf<Exception>(f);
}

} // namespace

// ---- writing ------------------------------------------------------------------------------------

TEST_F(SerializerTest, PlainObjectWritesWhatHasNoDefault)
{
    TTestReport report;
    auto *view = new TTestView(&report);
    // No stream is needed as long as the text is returned as a string; WriteComponent and
    // ReadComponent are used with a stream further down.
    TfrxXMLSerializer s(nullptr);
    s.SetOwner(&report);
    // These six have no declared default, so they are written even when zero or empty. The text
    // starts with a blank, which lets WriteComponentStr put the class name straight in front of
    // it.
    EXPECT_EQ(s.ObjToXML(view), R"( Left="0" Top="0" Width="0" Height="0" Color="0" Value="")");
    EXPECT_EQ(s.WriteComponentStr(view), R"(TTestView Left="0" Top="0" Width="0" Height="0" Color="0" Value="")");
    // Switches on the properties that sit at their declared default. It does not bring in
    // properties that are not stored, which the last two checks hold fast.
    s.WriteDefaultValues = true;
    const auto all = Attributes(s.ObjToXML(view));
    for (const char *name : {"Tag", "Kind", "Restrictions", "Letter", "Shadow", "Description", "Visible"})
        EXPECT_TRUE(all.count(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(all.count(QStringLiteral("Name")));       // not stored
    EXPECT_FALSE(all.count(QStringLiteral("ReadOnly")));   // not stored
}

// One row: how the object (and the ancestor, when the row has one) are set up, and the attributes
// expected (a value, or nullopt for "not written").
struct WriteCase
{
    const char *what;
    // When false, ObjToXML gets a null ancestor, although setUp still receives a real object as
    // its second argument.
    bool withAncestor;
    std::function<void(TTestView *obj, TTestView *anc, TTestReport *report)> setUp;
    // Values are compared in their escaped form. Attributes that a row does not list are not
    // checked, so a row pins its own property and nothing else.
    std::vector<std::pair<QString, std::optional<QString>>> expected;
};

TEST_F(SerializerTest, WritingTable)
{
    // An empty reference needs a written word when the ancestor has one: leaving the attribute out
    // would mean "same as the ancestor".
    const QString n = QStringLiteral("nil");
    // Some expected values worked out: the first row's floats differ by 0.0000005, which is under
    // 1e-6, so Left is left out. The two restrictions give the mask 10 = 2 + 8. The letter B has
    // the code 66. A row with an ancestor expects nothing for an equal value, even where the
    // property has no declared default.
    std::vector<WriteCase> cases = {
        {"float within 1e-6 of the ancestor", true,
         [](TTestView *o, TTestView *a, TTestReport *) { o->SetLeft(10.0000009); a->SetLeft(10.0000004); },
         {{"Left", std::nullopt}}},
        {"float further from the ancestor", true,
         [](TTestView *o, TTestView *a, TTestReport *) { o->SetLeft(10.0000009); a->SetLeft(10.1); },
         {{"Left", "10.0000009"}}},
        {"float without ancestor", false, [](TTestView *o, TTestView *, TTestReport *) { o->SetLeft(2.5); },
         {{"Left", "2.5"}, {"Top", "0"}}},
        {"boolean default True, False", false, [](TTestView *o, TTestView *, TTestReport *) { o->Shadow = false; },
         {{"Shadow", "False"}}},
        {"boolean default True, True", false, [](TTestView *, TTestView *, TTestReport *) {},
         {{"Shadow", std::nullopt}, {"Visible", std::nullopt}}},
        {"boolean equal to the ancestor's False", true,
         [](TTestView *o, TTestView *a, TTestReport *) { o->Shadow = a->Shadow = false; }, {{"Shadow", std::nullopt}}},
        {"boolean True against the ancestor's False", true,
         [](TTestView *, TTestView *a, TTestReport *) { a->Shadow = false; }, {{"Shadow", "True"}}},
        {"empty string without ancestor", false, [](TTestView *, TTestView *, TTestReport *) {},
         {{"Hint", std::nullopt}}},
        {"empty string against the ancestor's text", true,
         [](TTestView *, TTestView *a, TTestReport *) { a->Hint = "x"; }, {{"Hint", ""}}},
        {"string escaped", false, [](TTestView *o, TTestView *, TTestReport *) { o->Hint = "a\"<b>&"; },
         {{"Hint", "a&#34;&#60;b&#62;&#38;"}}},
        {"no declared default: always written", false, [](TTestView *, TTestView *, TTestReport *) {},
         {{"Color", "0"}}},
        {"no declared default, equal to the ancestor", true, [](TTestView *, TTestView *, TTestReport *) {},
         {{"Color", std::nullopt}, {"Left", std::nullopt}}},
        {"enumeration by identifier", false, [](TTestView *o, TTestView *, TTestReport *) { o->Kind = tkFancy; },
         {{"Kind", "tkFancy"}}},
        {"set as bit mask", false,
         [](TTestView *o, TTestView *, TTestReport *) { o->SetRestrictions({rfDontSize, rfDontDelete}); },
         {{"Restrictions", "10"}}},
        {"char as code", false, [](TTestView *o, TTestView *, TTestReport *) { o->Letter = u'B'; },
         {{"Letter", "66"}}},
        {"reference set", false,
         [](TTestView *o, TTestView *, TTestReport *r) { o->DataSet = r->FindObject("Band1"); },
         {{"DataSet", "Band1"}}},
        {"reference empty", false, [](TTestView *, TTestView *, TTestReport *) {}, {{"DataSet", std::nullopt}}},
        {"reference only in the ancestor", true,
         [](TTestView *, TTestView *a, TTestReport *) { a->DataSet = a->GetReport()->FindObject("BAND1"); },
         {{"DataSet", n}}},
        {"reference equal ignoring case", true,
         [](TTestView *o, TTestView *a, TTestReport *r) {
             // The two bands are different objects in different reports, so comparing pointers
             // would find a difference. The attribute is left out because the names match without
             // regard to case.
             o->DataSet = r->FindObject("Band1");
             a->DataSet = a->GetReport()->FindObject("BAND1");
         },
         {{"DataSet", std::nullopt}}},
        {"reference differs from the ancestor's", true,
         [](TTestView *o, TTestView *a, TTestReport *r) {
             // The ancestor's reference has another name here, so the object's own one is written,
             // in the spelling of its own report.
             o->DataSet = r->FindObject("Band1");
             a->DataSet = a->GetReport()->FindObject("OTHERBAND");
         },
         {{"DataSet", "Band1"}}},
        {"string list text", false,
         [](TTestView *o, TTestView *, TTestReport *) {
             // Lines.Text appears only for a view with this switch on; the exact text expected in
             // the first test, where it is off, has no such attribute. The line break at the end
             // of the list text is not written: two lines give one &#13;&#10; between them.
             o->WithLines = true;
             o->Lines->SetText("a\r\nb\r\n");
         },
         {{"Lines.Text", "a&#13;&#10;b"}}},
        {"empty string list without ancestor", false,
         [](TTestView *o, TTestView *, TTestReport *) { o->WithLines = true; }, {{"Lines.Text", ""}}},
        {"string list equal to the ancestor's", true,
         [](TTestView *o, TTestView *a, TTestReport *) {
             o->WithLines = a->WithLines = true;
             o->Lines->SetText("a");
             a->Lines->SetText("a");
         },
         {{"Lines.Text", std::nullopt}}},
        {"font of its own: every property but the pitch", false,
         [](TTestView *o, TTestView *, TTestReport *) { o->SetParentFont(false); },
         {{"Font.Charset", "1"},
          {"Font.Color", "0"},
          {"Font.Height", "-13"},
          {"Font.Name", "Arial"},
          {"Font.Style", "0"},
          {"Font.Pitch", std::nullopt},
          {"Font.Size", std::nullopt}}},
        {"font pitch when not default", false,
         [](TTestView *o, TTestView *, TTestReport *) {
             // A font that follows its parent is not written at all, so the view first has to get
             // a font of its own.
             o->SetParentFont(false);
             o->Font()->SetPitch(fpFixed);
         },
         {{"Font.Pitch", "fpFixed"}}},
        {"font against the ancestor's: only what differs", true,
         [](TTestView *o, TTestView *a, TTestReport *) {
             // Both sides need a font of their own, otherwise there would be nothing to compare
             // attribute by attribute. They then differ in the style alone, and the set with
             // fsBold in it is written as the mask 1.
             o->SetParentFont(false);
             a->SetParentFont(false);
             o->Font()->SetStyle({fsBold});
         },
         {{"Font.Style", "1"}, {"Font.Name", std::nullopt}, {"Font.Height", std::nullopt},
          {"Font.Charset", std::nullopt}, {"Font.Color", std::nullopt}}},
        {"font following the parent is not written", false, [](TTestView *, TTestView *, TTestReport *) {},
         {{"Font.Name", std::nullopt}}},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Reports, objects and serializer are made anew for each row, so nothing a row sets can
        // reach the next one.
        TTestReport report;
        (new TTestBand(&report))->SetName("Band1");
        (new TTestBand(&report))->SetName("OtherBand");
        // The ancestor lives in a template of its own, whose names differ in letter case.
        TTestReport ancestorReport;
        (new TTestBand(&ancestorReport))->SetName("BAND1");
        (new TTestBand(&ancestorReport))->SetName("OTHERBAND");
        auto *obj = new TTestView(&report);
        auto *anc = new TTestView(&ancestorReport);
        // Has to run before ObjToXML and after the bands are named, as some rows look the bands up
        // by name.
        c.setUp(obj, anc, &report);
        TfrxXMLSerializer s(nullptr);
        s.SetOwner(&report);
        const auto attrs = Attributes(s.ObjToXML(obj, QString(), c.withAncestor ? anc : nullptr));
        for (const auto &[name, value] : c.expected) {
            // Looking the name up, and not indexing the map, keeps "not written" apart from
            // "written empty": Hint="" against an ancestor's text is a different result from no
            // Hint at all.
            const auto it = attrs.find(name);
            if (value)
                EXPECT_TRUE(it != attrs.end() && it->second == *value)
                    << name.toStdString() << " = " << (it == attrs.end() ? "<none>" : it->second.toStdString());
            else
                EXPECT_TRUE(it == attrs.end()) << name.toStdString() << " written: " << it->second.toStdString();
        }
        // Writing is a state on the object that must be off again once the text is made. The
        // ancestor is checked too, also in rows that did not pass it to the serializer.
        EXPECT_FALSE(obj->Writing());
        EXPECT_FALSE(anc->Writing());
    }
}

TEST_F(SerializerTest, FloatsFollowTheProcessSeparator)
{
    // The separator belongs to the whole process, so the old settings are kept and put back;
    // otherwise later tests would write 2,5 where they expect 2.5.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    TTestReport report;
    auto *view = new TTestView(&report);
    view->SetLeft(1.25);
    TfrxXMLSerializer s(nullptr);
    EXPECT_EQ(Attributes(s.ObjToXML(view))[QStringLiteral("Left")], QStringLiteral("1,25"));
    // Put back before the reading part, so that the comma in "3,5" is accepted without this test
    // having set it as the separator.
    FormatSettings = saved;
    // Read with either separator.
    s.XMLToObj(R"(Left="3,5" Top="4.25")", view);
    EXPECT_EQ(view->Left(), 3.5);
    EXPECT_EQ(view->Top(), 4.25);
}

TEST_F(SerializerTest, MemoTextWrittenWithEscapedBreaksAndReadBack)
{
    TTestReport report;
    auto *memo = new TTestMemo(&report);
    memo->Memo.SetTextStr("one\r\ntwo");
    TfrxXMLSerializer s(nullptr);
    const QString text = s.ObjToXML(memo);
    // Text comes last in a memo's attributes, which is why comparing the end is enough here and
    // for the empty memo below.
    EXPECT_TRUE(text.endsWith(R"( Text="one&#13;&#10;two")")) << text.toStdString();

    auto *copy = new TTestMemo(&report);
    s.XMLToObj(text, copy);
    ASSERT_EQ(copy->Memo.Count(), 2);
    EXPECT_EQ(copy->Memo.Get(0), "one");
    EXPECT_EQ(copy->Memo.Get(1), "two");

    // Against an ancestor with the same text nothing; an empty memo without ancestor: Text="".
    EXPECT_FALSE(s.ObjToXML(memo, QString(), copy).contains("Text="));
    // Empties the copy, which until now served as the ancestor, to write a memo without text and
    // without an ancestor.
    copy->Memo.Clear();
    EXPECT_TRUE(s.ObjToXML(copy).endsWith(R"( Text="")"));

    // The short names of prepared pages: only a memo takes u and x.
    s.XMLToObj(R"(u="Привет" l="7")", copy);
    EXPECT_EQ(copy->Memo.Get(0), "Привет");
    EXPECT_EQ(copy->Left(), 7);
    auto *view = new TTestView(&report);
    // A view has no memo text, so u and x are passed over without an error while w still sets the
    // width. The error count that follows covers every read made with this serializer so far.
    s.XMLToObj(R"(u="z" x="y" w="3,5")", view);
    EXPECT_EQ(view->Width(), 3.5);
    EXPECT_EQ(s.ErrorTexts()->Count(), 0);
}

// ---- reading ------------------------------------------------------------------------------------

TEST_F(SerializerTest, ReadingCollectsErrorsAndGoesOn)
{
    // Faulty values and unknown classes stand before good ones, so a reader that gave up at the
    // first fault would miss Top of View1 or the whole of View3. The unknown names Foo, Hint.Foo,
    // DataSet.Name and Font.Nope, and the ReadOnly attribute, are expected to leave no error.
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<TTestReport>\r\n"
                           "  <TTestView Name=\"View1\" Left=\"1,5\" Width=\"abc\" Foo=\"x\" Top=\"2\"/>\r\n"
                           "  <TNoSuchView Name=\"Lost\" Left=\"1\">\r\n"
                           "    <TTestView Name=\"LostChild\"/>\r\n"
                           "  </TNoSuchView>\r\n"
                           "  <TTestFrameLike Name=\"Frame1\"/>\r\n"
                           "  <TTestView Name=\"View2\" Kind=\"tkNone\" Color=\"12\" ReadOnly=\"5\" Hint.Foo=\"1\""
                           " DataSet.Name=\"x\" Font.Nope=\"1\"/>\r\n"
                           "  <TTestView Name=\"View3\" Kind=\"7\" Shadow=\"0\"/>\r\n"
                           "</TTestReport>\r\n";
    TTestReport report;
    LoadTree(&report, doc);

    auto *v1 = static_cast<TTestView *>(report.FindObject("View1"));
    auto *v2 = static_cast<TTestView *>(report.FindObject("View2"));
    auto *v3 = static_cast<TTestView *>(report.FindObject("View3"));
    ASSERT_TRUE(v1 && v2 && v3);
    EXPECT_EQ(v1->Left(), 1.5);
    // "abc" is reported and the property stays at 0; the attributes behind it, such as Top, are
    // still read.
    EXPECT_EQ(v1->Width(), 0);
    EXPECT_EQ(v1->Top(), 2);
    EXPECT_EQ(v2->Kind, tkPlain);
    EXPECT_EQ(v2->Color, 12);
    // An enumeration wants an identifier: "7" is refused and Kind stays as it was, while the
    // boolean below does accept a number.
    EXPECT_EQ(v3->Kind, tkPlain);
    EXPECT_FALSE(v3->Shadow);  // a number is taken as the ordinal
    EXPECT_EQ(report.FindObject("Lost"), nullptr);
    // LostChild has a known class but stands under an object that could not be made, so it goes
    // with it. It adds no error of its own.
    EXPECT_EQ(report.FindObject("LostChild"), nullptr);
    EXPECT_EQ(report.FindObject("Frame1"), nullptr);
    EXPECT_EQ(report.ChildCount(), 3);

    // The text comes from the resources, so the check does not depend on the wording or language
    // in use.
    const QString cantFind = frxResources()->Get(QStringLiteral("xrCantFindClass"));
    QStringList expected = {ConversionError([] { frxStrToFloat("abc"); }),
                            cantFind + " TNoSuchView",
                            cantFind + " TTestFrameLike",
                            "'tkNone' is not a valid TTestKind value",
                            "'7' is not a valid TTestKind value"};
    // Only the expected list is sorted. The report's list is compared as it stands, so the test
    // also requires it to come out in this order.
    expected.sort();
    QStringList got;
    for (int i = 0; i < report.Errors.Count(); ++i)
        got << report.Errors[i];
    EXPECT_EQ(got, expected);
}

TEST_F(SerializerTest, ReferencesResolveAfterTheWholeTree)
{
    // Covers a reference to an object that comes later (Band2), one to a form that does not exist,
    // an explicit nil, and one to an earlier object in other letter case (view1).
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<TTestReport>\r\n"
                           "  <TTestView Name=\"View1\" DataSet=\"Band2\"/>\r\n"
                           "  <TTestView Name=\"View2\" DataSet=\"Form9.Missing\"/>\r\n"
                           "  <TTestView Name=\"View3\" DataSet=\"nil\"/>\r\n"
                           "  <TTestBand Name=\"Band2\">\r\n"
                           "    <TTestView Name=\"View4\" DataSet=\"view1\"/>\r\n"
                           "  </TTestBand>\r\n"
                           "</TTestReport>\r\n";
    TTestReport report;
    LoadTree(&report, doc);
    auto view = [&](const char *name) { return static_cast<TTestView *>(report.FindObject(name)); };
    EXPECT_EQ(view("View1")->DataSet, report.FindObject("Band2"));
    // A reference without a target ends as null and, as the error count shows, is not reported.
    EXPECT_EQ(view("View2")->DataSet, nullptr);
    EXPECT_EQ(view("View3")->DataSet, nullptr);
    EXPECT_EQ(view("View4")->DataSet, view("View1"));
    EXPECT_EQ(report.Errors.Count(), 0);
    for (const char *name : {"View1", "View2", "View3", "View4"}) {
        // The object must be told once, and not again for each reference resolved, that loading is
        // over.
        EXPECT_EQ(view(name)->LoadedCalls, 1) << name;
        EXPECT_FALSE(view(name)->IsLoading()) << name;
    }
    EXPECT_EQ(static_cast<TTestBand *>(report.FindObject("Band2"))->LoadedCalls, 1);
}

TEST_F(SerializerTest, DanglingReferenceThroughAGlobalComponentKeepsTheValue)
{
    // A form that exists, but without the component: the reference stays unresolved, the
    // property keeps what it had, and the load finishes.
    TComponent form(nullptr);
    // The part before the dot in "Form9.Missing" is matched against this name, and the part behind
    // it against the components the form owns.
    form.SetName("Form9");
    (new TComponent(&form))->SetName("Present");
    RegisterGlobalComponent(&form);
    TTestReport report;
    auto *band = new TTestBand(&report);
    band->SetName("Band1");
    auto *view = new TTestView(&report);
    // The property gets a value beforehand, so that "kept" and "set to null" can be told apart
    // after the read.
    view->DataSet = band;
    TfrxXMLSerializer s(nullptr);
    s.ReadPersistentStr(&report, view, R"(DataSet="Form9.Missing" Left="3")");
    EXPECT_EQ(view->DataSet, band);
    EXPECT_EQ(view->Left(), 3);
    EXPECT_EQ(s.ErrorTexts()->Count(), 0);
    EXPECT_EQ(frxFindComponent(&report, "Form9.Present"), form.Components(0));
    // A component under a global form gets the form's name in front, while an object of the report
    // itself gets its bare name.
    EXPECT_EQ(frxGetFullName(&report, form.Components(0)), "Form9.Present");
    EXPECT_EQ(frxGetFullName(&report, band), "Band1");
    // The form is a local object, so it has to leave the global list before it goes out of scope.
    UnregisterGlobalComponent(&form);
}

TEST_F(SerializerTest, ReadComponentStr)
{
    TTestReport report;
    TfrxXMLSerializer s(nullptr);
    // Empty or blank text means "no object" and gives null. A class name that cannot be found
    // throws instead, unlike in a whole tree, where it is collected as an error.
    EXPECT_EQ(s.ReadComponentStr(&report, ""), nullptr);
    EXPECT_EQ(s.ReadComponentStr(&report, "   "), nullptr);
    EXPECT_EQ(MessageOf<EClassNotFound>([&] { s.ReadComponentStr(&report, "TTestFrameLike Left=\"1\""); }),
              "Class TTestFrameLike not found");
    EXPECT_EQ(MessageOf<EClassNotFound>([&] { s.ReadComponentStr(&report, "TNothing"); }),
              "Class TNothing not found");
    auto *band = new TTestBand(&report);
    band->SetName("Band1");
    TfrxComponent *obj = s.ReadComponentStr(&report, R"(TTestView Name="View1" Left="5" DataSet="Band1")");
    ASSERT_NE(obj, nullptr);
    auto *view = static_cast<TTestView *>(obj);
    EXPECT_EQ(view->Left(), 5);
    // The reference is already resolved when the call returns, so one object read alone needs no
    // further step from the caller.
    EXPECT_EQ(view->DataSet, band);
    EXPECT_EQ(view->LoadedCalls, 1);
    EXPECT_FALSE(view->IsLoading());
    // Without fixups the references are dropped.
    auto *other = static_cast<TTestView *>(s.ReadComponentStr(&report, R"(TTestView DataSet="Band1")", true));
    // Band1 exists and would be found. The reference is null because the third argument drops it,
    // and nothing stays behind in the fixup list either.
    EXPECT_EQ(other->DataSet, nullptr);
    EXPECT_TRUE(s.Fixups().empty());
}

// Read once and applied to many objects, an attribute text gives each the object the joined text
// gives: the same values, references, errors and loading, also where the text would not split
// cleanly and when the decimal separator changes between two objects.
TEST_F(SerializerTest, AttributeTextReadsAsTheJoinedTextDoes)
{
    TTestReport source;
    auto *sourceBand = new TTestBand(&source);
    sourceBand->SetName("Band1");
    // Sets properties of many kinds to values other than their defaults, so that the written text
    // holds numbers, identifiers, escapes, a font and a reference.
    auto *full = new TTestMemo(&source);
    full->SetBounds(1.5, 2.25, 30, 40);
    full->Kind = tkOdd;
    full->Letter = u'Z';
    full->Color = 255;
    full->Shadow = false;
    full->Hint = "a \"quoted\" <hint> & more";
    full->Value = Variant(QStringLiteral("seven"));
    full->DataSet = sourceBand;
    full->SetParentFont(false);
    full->Font()->SetName("Courier New");
    full->Lines->SetText("one\r\ntwo");
    full->SetMemoText("first\r\nsecond");
    TfrxXMLSerializer writer(nullptr);
    writer.SetOwner(&source);
    const QString whole = writer.WriteComponentStr(full);

    struct Case
    {
        // base starts with the class name and is the part that is read once; diff holds further
        // attributes that are applied on top of it. Where both name the same property, the result
        // has to be the same as in the joined text.
        QString base, diff;
    };
    // Several bases only make sense together with their diff. In the one ending in Hint="open the
    // next quote is the one that opens "2" in the diff, so the value runs on into ` Top=`; reading
    // the base alone would end it elsewhere.
    const QList<Case> cases = {
        {whole, R"(Left="7" Font.Name="Arial" Lines.Text="a&#13;&#10;b" u="x&#38;y" DataSet="Band1")"},
        {whole, ""},
        {whole, "   \r\n"},
        {R"(TTestView Kind="tkNone" Color="x1" Left="1" Letter="AB" Missing="1" Color.Name="2" Font.Nothing="3")",
         R"(Kind="tkFancy")"},
        {R"(TTestView Left="1" Hint="open)", R"(Top="2")"},
        {R"(TTestView Left="1" junk)", R"(Top="2" Hint="x")"},
        {R"(TTestView ="1" Left="2")", R"(Top="3")"},
        {"TTestView", R"(Left="3")"},
        {"  TTestView  ", "  "},
        {"TTestView\tLeft=\"1\"", R"(Top="4")"},
        {R"(TTestMemo Text="in&#13;&#10;text" x="as is")", "Hint=\"unclosed  \r\n"},
        {R"(TTestMemo Lines.Text="l1" PropData="00")", R"(u="y")"},
    };
    // Folds all that can be observed into one string: the saved object, the number of Loaded
    // calls, whether the reference is set, and the errors. Two ways of reading are alike if their
    // strings are. An exception's message takes the place of the object, so a failure has to match
    // as well.
    auto read = [](TTestReport &report, const std::function<TfrxComponent *(TfrxXMLSerializer &)> &how) {
        // A fresh serializer for each read keeps the error texts of one read out of the next.
        TfrxXMLSerializer s(nullptr);
        QString result;
        try {
            TfrxComponent *obj = how(s);
            TMemoryStream stream;
            obj->SaveToStream(&stream, true, true);
            result = QString::fromUtf8(stream.Bytes());
            // The saved text does not show these two facts, so they are added by hand.
            result += QStringLiteral("\nloaded %1").arg(static_cast<TTestView *>(obj)->LoadedCalls);
            result += QStringLiteral("\nreference %1").arg(static_cast<TTestView *>(obj)->DataSet != nullptr);
        } catch (const Exception &e) {
            result = e.Message();
        }
        return result + u'\n' + s.ErrorTexts()->Text();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.base + u'|' + c.diff).toStdString());
        TTestReport report;
        (new TTestBand(&report))->SetName("Band1");
        const QString expected = read(report, [&](TfrxXMLSerializer &s) {
            return s.ReadComponentStr(&report, c.base + u' ' + c.diff);
        });
        // Made outside the loop on purpose: the second pass reads from a text that has already
        // been used once, and must give the same as the first.
        TfrxAttributeText text(c.base);
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(read(report, [&](TfrxXMLSerializer &s) { return s.ReadComponentStr(&report, text, c.diff); }),
                      expected);
    }
    EXPECT_TRUE(TfrxAttributeText(whole).Parsed());
    // The same base is among the cases above, so Parsed being false does not keep a text from
    // being read with the right result.
    EXPECT_FALSE(TfrxAttributeText(R"(TTestView Left="1" junk)").Parsed());

    // A class removed from the registry makes no more objects from a text read before, and one
    // registered again does.
    {
        TTestReport report;
        TfrxAttributeText viewText(R"(TTestView Left="2")");
        TfrxXMLSerializer s(nullptr);
        EXPECT_EQ(s.ReadComponentStr(&report, viewText, QString())->Left(), 2);
        // The text has made an object already. It must still ask the registry again, or it would
        // go on making objects of a class that is gone.
        UnRegisterClass(TTestView::StaticClass());
        EXPECT_EQ(MessageOf<EClassNotFound>([&] { s.ReadComponentStr(&report, viewText, QString()); }),
                  "Class TTestView not found");
        // Besides the check that follows, this puts the class back for whatever runs later.
        RegisterClass(TTestView::StaticClass());
        EXPECT_EQ(s.ReadComponentStr(&report, viewText, QString())->Left(), 2);
    }

    // A value decoded under one decimal separator is decoded again under another.
    TTestReport report;
    // "1;5" is a number only while the semicolon is the decimal separator, so the result shows
    // which separator was used for decoding.
    TfrxAttributeText text(R"(TTestView Left="1;5")");
    const QChar separator = FormatSettings.DecimalSeparator;
    // Going back to the point in the third round shows that the 1.5 decoded in the second is not
    // kept: the rounds give 0 with one error, 1.5 with none, and 0 with one error again.
    for (QChar now : {QChar(u'.'), QChar(u';'), QChar(u'.')}) {
        FormatSettings.DecimalSeparator = now;
        TfrxXMLSerializer s(nullptr);
        TfrxComponent *obj = s.ReadComponentStr(&report, text, QString());
        EXPECT_EQ(obj->Left(), now == u';' ? 1.5 : 0);
        EXPECT_EQ(s.ErrorTexts()->Count(), now == u';' ? 0 : 1);
    }
    // The separator is shared by the process, so the value from before the loop is put back.
    FormatSettings.DecimalSeparator = separator;
}

TEST_F(SerializerTest, WriteComponentAndReadComponentOverAStream)
{
    TTestReport report;
    auto *view = new TTestView(&report);
    view->Hint = "Привет";
    view->SetTop(4);
    TMemoryStream stream;
    TfrxXMLSerializer s(&stream);
    s.SetOwner(&report);
    s.WriteComponent(view);
    // The object is written twice in a row, so the first read has to stop exactly at the end of
    // its own tag for the second to find the next one.
    s.WriteComponent(view);
    // Forty characters reach just into the name Height; the cut keeps the check to the opening of
    // the tag and the first properties.
    EXPECT_EQ(QString::fromUtf8(stream.Bytes()).left(40), R"(<TTestView Left="0" Top="4" Width="0" He)");
    // Writing leaves the position at the end, so the stream is rewound before reading.
    stream.SetPosition(0);
    auto *a = static_cast<TTestView *>(s.ReadComponent(&report));
    auto *b = static_cast<TTestView *>(s.ReadComponent(&report));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Hint, "Привет");
    EXPECT_EQ(b->Top(), 4);
}

// A report object with two defined properties, each written when it has text.
class TTwoRecords : public TfrxComponent
{
    KILNAR_CLASS(TTwoRecords, TfrxComponent)
public:
    explicit TTwoRecords(TComponent *owner) : TfrxComponent(owner) {}
    // Serves both directions: the first function of each property reads its value, the second
    // writes it, and the last argument says whether there is anything to write. An empty text
    // gives no record, so reading then leaves the field as it was.
    void DefineProperties(TFiler *filer) override
    {
        filer->DefineProperty(
            "First", [this](TReader *r) { First = r->ReadString(); },
            [this](TWriter *w) { w->WriteString(First); }, !First.isEmpty());
        filer->DefineProperty(
            "Second", [this](TReader *r) { Second = r->ReadString(); },
            [this](TWriter *w) { w->WriteString(Second); }, !Second.isEmpty());
    }
    QString First, Second;
};

TEST_F(SerializerTest, ShorterPropDataAfterALongerOneReadsOnlyItsOwnBytes)
{
    // TTwoRecords is not registered here. That is enough because ObjToXML and XMLToObj work on
    // objects that already exist and need no class lookup.
    TTestReport report;
    auto *a = new TTwoRecords(&report);
    a->First = "abcdef";
    a->Second = "zzz";
    auto *b = new TTwoRecords(&report);
    b->First = "uvwxyz";
    // One serializer reads both texts, so anything it keeps from the longer data could show up
    // while it reads the shorter.
    TfrxXMLSerializer s(nullptr);
    const QString textA = s.ObjToXML(a);
    const QString textB = s.ObjToXML(b);
    // The test means something only if the second text is shorter than the first, so this is a
    // precondition and not a result.
    ASSERT_LT(textB.size(), textA.size());

    auto *ra = new TTwoRecords(&report);
    auto *rb = new TTwoRecords(&report);
    s.XMLToObj(textA, ra);
    s.XMLToObj(textB, rb);
    EXPECT_EQ(ra->First, "abcdef");
    EXPECT_EQ(ra->Second, "zzz");
    EXPECT_EQ(rb->First, "uvwxyz");
    // Left-over bytes of the first object would turn up here as a second record, such as "zzz".
    EXPECT_EQ(rb->Second, "");

    // Broken data ends the object's records without a message.
    s.XMLToObj(R"(PropData="0546697273740603616263FF")", rb);
    // The record in front of the broken end is still applied.
    EXPECT_EQ(rb->First, "abc");
    s.XMLToObj(R"(PropData="ZZ")", rb);
    // Data that is not even hexadecimal is passed over just as silently.
    EXPECT_EQ(s.ErrorTexts()->Count(), 0);
    // Against an ancestor with the same data nothing is written.
    b->First = a->First;
    b->Second = a->Second;
    EXPECT_FALSE(s.ObjToXML(a, QString(), b).contains("PropData"));
}

// ---- collections ----------------------------------------------------------------------------------

TEST_F(SerializerTest, CollectionInPropDataRoundTrips)
{
    TTestReport report;
    auto *target = new TTestView(&report);
    target->SetName("View1");
    auto *item = report.Variables.Add<TTestItem>();
    item->Caption = "Привет";
    item->Amount = 300;
    item->Rate = 2.5;
    // Points at an object of the same report, so the loaded copy must point at its own View1 and
    // not at this one.
    item->Target = target;
    item->Value = Variant(QStringLiteral("v"));
    report.Variables.Add<TTestItem>()->Caption = "x";

    const QByteArray bytes = SaveTree(&report);
    TTestReport copy;
    LoadTree(&copy, bytes);
    ASSERT_EQ(copy.Variables.Count(), 2);
    auto *got = copy.Variables.Items<TTestItem>(0);
    EXPECT_EQ(got->Caption, "Привет");
    EXPECT_EQ(got->Amount, 300);
    EXPECT_EQ(got->Rate, 2.5);
    EXPECT_EQ(got->Target, copy.FindObject("View1"));
    // Needed beside the check above: if View1 were missing in the copy, both sides there could be
    // null and still be equal.
    EXPECT_NE(got->Target, nullptr);
    EXPECT_EQ(VarToStr(got->Value), "v");
    EXPECT_EQ(copy.Variables.Items<TTestItem>(1)->Caption, "x");
    EXPECT_EQ(copy.Errors.Count(), 0);

    // The records: "Variables", a list, per item a list with one long string (type 12 even for a
    // short text) holding the item's attribute text.
    TfrxXMLDocument doc;
    TMemoryStream stream;
    SetBytes(stream, bytes);
    doc.LoadFromStream(&stream);
    // PropData holds the binary records as hexadecimal text, so it is turned back into bytes
    // before the comparison.
    const QByteArray data = QByteArray::fromHex(doc.RootItem()->GetProp("PropData").toLatin1());
    EXPECT_TRUE(data.startsWith(QByteArray("\x09Variables\x01\x01\x0C", 13))) << data.toHex().toStdString();
    // The length is given because the literal has zero bytes in it, at which a plain C string
    // would end. 1E is 30, the length of ` Caption="x" Rate="0" Value=""` (12 + 9 + 9), stored in
    // four bytes with the lowest first. With 6 bytes in front and 2 zeros behind, that makes 38.
    EXPECT_TRUE(data.endsWith(QByteArray("\x01\x0C\x1E\x00\x00\x00 Caption=\"x\" Rate=\"0\" Value=\"\"\x00\x00", 38)))
        << data.toHex().toStdString();
}

TEST_F(SerializerTest, CollectionOutsideXMLUsesTheCollectionValue)
{
    TTestReport report;
    report.Variables.Add<TTestItem>()->Caption = "a";
    TMemoryStream stream;
    // A bare writer, with no serializer around it, makes the collection come out in its general
    // form and not as attribute text.
    TWriter writer(&stream);
    frxWriteCollection(&report.Variables, &writer, &report);
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // gap, \x07 would swallow the C of Caption and \x01 the a. The length is 3 + 7 + 2 + 1 + 2 =
    // 15.
    EXPECT_EQ(stream.Bytes(), QByteArray("\x0E\x01\x07" "Caption\x06\x01" "a\x00\x00", 15));

    // Read back (no current reader: the collection value path).
    stream.SetPosition(0);
    TReader reader(&stream);
    TTestReport other;
    frxReadCollection(&other.Variables, &reader, &other);
    ASSERT_EQ(other.Variables.Count(), 1);
    EXPECT_EQ(other.Variables.Items<TTestItem>(0)->Caption, "a");
}

// ---- whole trees ----------------------------------------------------------------------------------

TEST_F(SerializerTest, LoadFromStreamFailuresAndWorkerThreadMode)
{
    TTestReport report;
    EXPECT_THROW(LoadTree(&report, "<?xml version=\"1.0\"?>\r\n<TTestReport><TTestView"), TfrxInvalidXMLException);
    // Reader must be null again after a failed load as well as after a good one.
    EXPECT_EQ(report.Reader, nullptr);
    // With Worker set, the same broken text ends the load without an exception, so a caller in
    // this mode cannot rely on one.
    report.Worker = true;
    LoadTree(&report, "<?xml version=\"1.0\"?>\r\n<TTestReport><TTestView");
    EXPECT_EQ(report.Reader, nullptr);
}

TEST_F(SerializerTest, AssignAssignAllAndAllDiff)
{
    TTestReport report;
    auto *band = new TTestBand(&report);
    band->SetName("Band1");
    auto *src = new TTestView(band);
    src->SetName("View1");
    src->SetLeft(12);
    src->Hint = "h";
    // A child of the source, there to tell the two ways of copying apart: Assign leaves it behind,
    // AssignAll brings it along.
    auto *child = new TTestView(src);
    child->SetName("Inner");

    TTestReport other;
    auto *dst = new TTestView(&other);
    dst->Assign(src);
    EXPECT_EQ(dst->Left(), 12);
    EXPECT_EQ(dst->Hint, "h");
    EXPECT_EQ(dst->ChildCount(), 0);
    dst->Assign(&report.Variables);  // not a report object: nothing

    TTestReport copy;
    copy.AssignAll(&report);
    auto *copied = copy.FindObject("View1");
    ASSERT_NE(copied, nullptr);
    // The parent has to be the band in the copy, found by name, and not the band of the source
    // report.
    EXPECT_EQ(copied->Parent(), copy.FindObject("Band1"));
    EXPECT_NE(copy.FindObject("Inner"), nullptr);

    // Unlike ObjToXML, the text has no leading blank.
    EXPECT_EQ(src->AllDiff(nullptr), R"(Left="12" Top="0" Width="0" Height="0" Color="0" Hint="h" Value="")");
    auto *templ = new TTestView(&report);
    // With an object to compare against, the full text stays the same and a part with short names
    // follows after two blanks. It holds l="12" because Left is 0 in the other view.
    EXPECT_EQ(src->AllDiff(templ),
              R"(Left="12" Top="0" Width="0" Height="0" Color="0" Hint="h" Value=""  l="12")");
}

// A tag from an 8-bit writer: the attributes in the system page, the memo text in UTF-8.
TEST_F(SerializerTest, EightBitWriterTagKeepsItsUtf8MemoText)
{
    // Put together as bytes because one tag mixes two encodings. The Hint in code page 1251 is not
    // valid UTF-8 although the header says so, and the reader has to settle the encoding for each
    // of the two attributes.
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TTestReport>\r\n  <TTestMemo Name=\"Memo1\" Hint=\"";
    doc += UnicodeToCodePage(QStringLiteral("Отчёт"), 1251);
    doc += "\" Text=\"";
    doc += QStringLiteral("Текст").toUtf8();
    doc += "\"/>\r\n</TTestReport>\r\n";
    TTestReport report;
    LoadTree(&report, doc);
    auto *memo = static_cast<TTestMemo *>(report.FindObject("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Hint, "Отчёт");
    EXPECT_EQ(memo->Memo.Get(0), "Текст");
}

TEST_F(SerializerTest, InheritedObjectsAndTheAncestorOfAReport)
{
    // Objects from an ancestor template are written as "inherited" (unless streaming) and read
    // into the objects that already exist; a placeholder without its object is skipped.
    TTestReport report;
    auto *band = new TTestBand(&report);
    band->SetName("Band1");
    // Marks the band alone. The view inside it is the report's own and is written under its class
    // name.
    band->SetFromAncestor(true);
    auto *view = new TTestView(band);
    view->SetName("View1");
    view->SetLeft(4);
    const QString saved = QString::fromUtf8([&] {
        TMemoryStream stream;
        report.SaveToStream(&stream);
        return stream.Bytes();
    }());
    EXPECT_TRUE(saved.contains("<inherited Name=\"Band1\"")) << saved.toStdString();
    TMemoryStream streamed;
    // The last argument is what turns "inherited" back into the class name.
    report.SaveToStream(&streamed, true, false, true);
    EXPECT_TRUE(QString::fromUtf8(streamed.Bytes()).contains("<TTestBand Name=\"Band1\""));

    TTestReport target;
    auto *existing = new TTestBand(&target);
    existing->SetName("Band1");
    // Without the mark the band would be gone by the time its tag is read, and the tag would find
    // no object to read into.
    existing->SetAncestor(true);  // kept by the Clear that loading starts with
    TMemoryStream stream;
    // Only the opening tag matches, as the closing one has a slash behind the bracket, so the root
    // gets the Name attribute just once.
    SetBytes(stream, saved.toUtf8().replace("<TTestReport", "<TTestReport Name=\"Renamed\""));
    target.LoadFromStream(&stream);
    EXPECT_EQ(target.Name(), "");  // "Name" on the report is not read
    // Compares pointers: the band must be the very object that was there before, not a new one of
    // the same name.
    EXPECT_EQ(target.FindObject("Band1"), existing);
    ASSERT_NE(target.FindObject("View1"), nullptr);
    EXPECT_EQ(target.FindObject("View1")->Parent(), existing);
    EXPECT_EQ(target.FindObject("View1")->Left(), 4);

    TTestReport empty;
    stream.SetPosition(0);
    empty.LoadFromStream(&stream);
    EXPECT_EQ(empty.FindObject("Band1"), nullptr);
    // View1 has a known class, but it stands inside the skipped band and is dropped with it.
    EXPECT_EQ(empty.FindObject("View1"), nullptr);
}

TEST_F(SerializerTest, GetComponentsOfTheReportAndTheGlobalComponents)
{
    TComponent module(nullptr);
    module.SetName("Module1");
    auto *inModule = new TTestBand(nullptr);
    module.InsertComponent(inModule);
    inModule->SetName("Data1");
    RegisterGlobalComponent(&module);
    TTestReport report;
    auto *b1 = new TTestBand(&report);
    b1->SetName("B1");
    auto *b2 = new TTestBand(&report);
    b2->SetName("B2");
    // Not a band, so it must not be listed; it shows that the search goes by class.
    new TTestView(&report);
    TStringList list;
    // An entry from before, which the call has to remove; the count of 2 would be 3 otherwise.
    list.Add("stale");
    // b2 is the object to leave out, so B1 is the one hit from the report itself. The second comes
    // from the global module, with the module's name in front.
    frxGetComponents(&report, TTestBand::StaticClass(), &list, b2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "B1");
    EXPECT_EQ(list.Objects(0), b1);
    EXPECT_EQ(list[1], "Module1.Data1");
    EXPECT_EQ(list.Objects(1), inModule);
    UnregisterGlobalComponent(&module);
}

// A report object that cannot be made.
class TRefusingBand : public TTestBand
{
    KILNAR_CLASS(TRefusingBand, TTestBand)
public:
    // Throws after the TTestBand part is built, so C++ destroys that part again and no finished
    // object is left.
    explicit TRefusingBand(TComponent *owner) : TTestBand(owner) { throw EComponentError("refused"); }
};

TEST_F(SerializerTest, LoadingEndsForEveryObjectWhenReadingFails)
{
    // Without this the tag would merely add a "class not found" entry to the errors, and no
    // exception would interrupt the load.
    RegisterClass(TRefusingBand::StaticClass());
    // View1 comes first and refers to the band that fails, so at the moment of the exception it is
    // still loading and its reference is still open.
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<TTestReport>\r\n"
                           "  <TTestView Name=\"View1\" DataSet=\"Band9\"/>\r\n"
                           "  <TRefusingBand Name=\"Band9\"/>\r\n"
                           "</TTestReport>\r\n";
    TTestReport report;
    EXPECT_EQ(MessageOf<EComponentError>([&] { LoadTree(&report, doc); }), "refused");
    auto *view = static_cast<TTestView *>(report.FindObject("View1"));
    // Objects made before the failure stay in the report. They must have finished loading, with
    // Loaded called once, or they would be left in the loading state for good.
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->IsLoading());
    EXPECT_EQ(view->LoadedCalls, 1);
    EXPECT_FALSE(report.IsLoading());
    EXPECT_EQ(report.Reader, nullptr);
}
