/*
 * Checks the XML model from the escaping functions up to whole documents. The first tests cover
 * StrToXML, XMLToStr and ValueToXML alone, the next ones a single item's attributes and the item
 * tree, and the rest load and save documents through memory, files and an outside parser. Shape
 * turns a tree into one line of text so that an expected tree can be written as a string, and Save
 * and Load carry a document through a memory stream. The tests build their own items and
 * documents; the global FormatSettings is changed in one test, which puts it back.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/testmain/QtPrinters.h"
#include "script/XmlModel.h"
#include "script/tests/XmlBytes.h"

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Streams.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Name, attribute text and children, as one line: a(x="1")[b,c(y="2")]
QString Shape(const TfsXMLItem* item)
{
    // The attribute text is printed as stored, with its references still escaped. The function
    // calls itself once per level, so it suits small trees and not the very deep one further down.
    QString s = item->Name();
    if (!item->Text().isEmpty())
        s += u'(' + item->Text() + u')';
    // Brackets appear only around children: a leaf prints as b, not b[].
    if (item->Count() > 0) {
        QStringList children;
        for (int i = 0; i < item->Count(); ++i)
            children << Shape(item->Items(i));
        s += u'[' + children.join(u',') + u']';
    }
    return s;
}

} // namespace

TEST(ScriptXml, StrToXMLEscapesWhatWouldEndOrChangeTheValue)
{
    // Control characters become decimal references because an XML parser turns a literal tab or
    // line break inside an attribute into a space. An existing &quot; counts as a quote already
    // escaped, so "&&quot;" gives &#38; for the first ampersand and &#34; for the rest.
    const struct
    {
        QString text, escaped;
    } cases[] = {
        {"a<b", "a&#60;b"},
        {"a>b", "a&#62;b"},
        {"say \"hi\"", "say &#34;hi&#34;"},
        {"\r\n", "&#13;&#10;"},
        {"\t\x01", "&#9;&#1;"},
        {"&quot;", "&#34;"},
        // Every other ampersand is escaped too: the written attribute stays well-formed and a
        // text that looks like a reference reads back as itself.
        {"R&D", "R&#38;D"},
        {"&#65;", "&#38;#65;"},
        {"&&quot;", "&#38;&#34;"},
        {"Größe Ёж €", "Größe Ёж €"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToXML(c.text), c.escaped) << c.text.toStdString();
}

TEST(ScriptXml, XMLToStrDecodesReferencesToTheCharactersTheyName)
{
    // Numbers may be decimal or hexadecimal, the latter marked by x or $: &#x416; is 1046, which
    // is Ж, and &#$41; is A. Of the named references in the table only &quot; is decoded. 128512
    // lies above FFFF and therefore becomes two UTF-16 units.
    const struct
    {
        QString escaped, text;
    } cases[] = {
        {"&#65;BC", "ABC"},
        {"x&quot;y", "x\"y"},
        {"&amp;", "&amp;"},
        {"&lt;&gt;", "&lt;&gt;"},
        {"&#1046;&#233;", "Жé"},
        {"&#x416;&#$41;", "ЖA"},
        {"&#128512;", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"&#0;", QString(QChar(0))},
        // A produced ampersand is not decoded again.
        {"&#38;#65;", "&#65;"},
        // No reference: a lone or final ampersand, or no ";" after "&#".
        {"a & b&", "a & b&"},
        {"&#", "&#"},
        {"&#;", "&#;"},
        {"&#65", "&#65"},
        {"x&#12 y", "x&#12 y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLToStr(c.escaped), c.text) << c.escaped.toStdString();
}

TEST(ScriptXml, XMLToStrRejectsReferencesThatNameNoCharacter)
{
    // 1114112 is 10FFFF hex plus one, just past the last code point, and 55296 is D800 hex, the
    // first surrogate. "&#;5;" is an error although "&#;" alone passes as plain text in the test
    // above.
    for (const char* bad : {"&#abc;", "&#;5;", "&#1114112;", "&#55296;", "&#-1;", "&#99999999999;", "&#x;"}) {
        EXPECT_THROW(XMLToStr(bad), EConvertError) << bad;
    }
}

TEST(ScriptXml, EscapingRoundTripsAnyText)
{
    // None of these texts holds &quot;, which would be written as &#34; and come back as a bare
    // quote.
    const QString texts[] = {
        "plain",
        "<>&\"'\r\n\t",
        "&#65; &#x41; &amp; & &# &#;",
        QString::fromUtf8("Ёжик в тумане, façade, 😀"),
        QString(QChar(0)) + "\x1f\x7f",
    };
    for (const QString& t : texts)
        EXPECT_EQ(XMLToStr(StrToXML(t)), t) << t.toStdString();
}

TEST(ScriptXml, ValueToXMLWritesEachTypeAsAttributeText)
{
    // FormatSettings is global, so it is saved here and restored after the loop. The checks use
    // EXPECT, which lets a failing case still reach the restore.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ShortDateFormat = "dd.mm.yyyy";
    FormatSettings.DateSeparator = u'.';
    // Fractions follow the decimal separator set above. Currency counts ten-thousandths, so 15000
    // is 1,5. Day 45000 is 15.03.2023, and its .75, which is 18:00, is dropped. Values with no
    // text form, such as an array or Null, give an empty string.
    const struct
    {
        Variant value;
        QString text;
    } cases[] = {
        {Variant::FromSmallint(-7), "-7"},
        {Variant(123456), "123456"},
        {Variant::FromByte(255), "255"},
        {Variant(qint64(1) << 40), "1099511627776"},
        {Variant::FromLongWord(4000000000u), "4000000000"},
        {Variant(2.5), "2,5"},
        {Variant(0.25f), "0,25"},
        {Variant(Currency::FromScaled(15000)), "1,5"},
        {Variant::FromDate(45000.75), "15.03.2023"},
        {Variant("a<\"b\"> Ж"), "a&#60;&#34;b&#34;&#62; Ж"},
        {Variant(true), "1"},
        {Variant(false), "0"},
        {Unassigned, ""},
        {Null, ""},
        {VarArrayOf({Variant(1)}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueToXML(c.value), c.text) << VarTypeName(c.value.VType()).toStdString();
    FormatSettings = saved;
}

TEST(ScriptXml, GetPropFindsWholeAttributeNamesIgnoringCase)
{
    TfsXMLItem item;
    // "addtext" comes first and ends in the name looked for, and the value "err20" begins with
    // another name, so a plain substring search would find the wrong place.
    item.SetText(R"(addtext="a" text="b" err="err20")");
    EXPECT_EQ(item.GetProp("TEXT"), "b");
    EXPECT_EQ(item.Prop("Err"), "err20");
    EXPECT_TRUE(item.PropExists("text"));
    EXPECT_EQ(item.GetProp("node"), "");
    EXPECT_FALSE(item.PropExists("node"));
    EXPECT_FALSE(item.PropExists("ext"));

    // GetProp decodes the value; the stored attribute text keeps its references.
    item.SetText(R"(text="&#62;" q="x&quot;y")");
    EXPECT_EQ(item.GetProp("text"), ">");
    EXPECT_EQ(item.GetProp("q"), "x\"y");
}

TEST(ScriptXml, SetPropAppendsOrReplacesInPlace)
{
    // A replaced attribute keeps its place but takes the new spelling of the name, so text="x"
    // becomes TEXT="y". An empty value leaves the attribute in place as text="". A trailing space
    // in the old text is not doubled when another attribute is appended.
    const struct
    {
        QString before, name, value, after;
    } cases[] = {
        {"", "text", "<", R"(text="&#60;")"},
        {R"(a="1")", "text", "<", R"(a="1" text="&#60;")"},
        {R"(a="1" )", "b", "2", R"(a="1" b="2")"},
        {R"(a="1" text="x" b="2")", "TEXT", "y", R"(a="1" TEXT="y" b="2")"},
        {R"(text="x" a="1")", "text", "", R"(text="" a="1")"},
        {R"(addtext="a")", "text", "b", R"(addtext="a" text="b")"},
        {R"(a="Ж")", "a", "ёж", R"(a="ёж")"},
    };
    for (const auto& c : cases) {
        TfsXMLItem item;
        item.SetText(c.before);
        item.SetProp(c.name, c.value);
        EXPECT_EQ(item.Text(), c.after) << c.before.toStdString() << " + " << c.name.toStdString();
        // The name is looked up as it was passed in and the value must come back unescaped, so "<"
        // is expected here and not &#60;.
        EXPECT_EQ(item.GetProp(c.name), c.value);
    }
}

TEST(ScriptXml, ItemTreeOperations)
{
    TfsXMLItem root, other;
    TfsXMLItem* a = root.Add();
    a->SetName("a");
    TfsXMLItem* b = other.Add();
    b->SetName("b");

    // FindItem adds a missing child once; a second look-up finds it.
    TfsXMLItem* errors = root.FindItem("Errors");
    // One child came from Add and one from FindItem. The look-ups below must leave the count at
    // two, and Find must report a missing name as -1 without adding it.
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(root.FindItem("ERRORS"), errors);
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(root.Find("A"), 0);
    EXPECT_EQ(root.Find("x"), -1);

    // AddItem takes an item away from its former parent; InsertItem then moves it.
    root.InsertItem(0, b);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(b->Parent(), &root);
    EXPECT_EQ(root.IndexOf(b), 0);
    EXPECT_EQ(root.IndexOf(a), 1);
    // This gives b a child, which the subtree checks below use as b->Items(0). Root climbs through
    // b to the top item.
    EXPECT_EQ(b->Add()->Root(), &root);

    // Adding an item that is already a child moves it to the end instead of listing it twice.
    root.AddItem(b);
    EXPECT_EQ(root.Count(), 3);
    EXPECT_EQ(root.IndexOf(b), 2);

    // An item cannot join its own subtree.
    EXPECT_THROW(b->Items(0)->AddItem(&root), Exception);
    EXPECT_THROW(b->AddItem(b), Exception);
    // The argument root.Add() has already appended a fourth child when index 7 is refused, so the
    // count below is 4 and not 3.
    EXPECT_THROW(root.InsertItem(7, root.Add()), Exception);
    EXPECT_EQ(root.Count(), 4);

    // Setting Parent leaves the old list without joining the new one.
    a->SetParent(&other);
    EXPECT_EQ(root.IndexOf(a), -1);
    EXPECT_EQ(other.Count(), 0);
    // After SetParent the item is in no child list, so the test has to delete it itself. root is
    // left with its three other children.
    delete a;
    EXPECT_EQ(root.Count(), 3);
}

TEST(ScriptXml, AssignCopiesTheWholeSubtree)
{
    TfsXMLDocument doc;
    Load(doc, R"(<?xml version="1.0"?><a x="1"><b><c y="2"/></b><d/></a>)");
    // Data is not part of the XML just loaded; it is set by hand to show that Assign carries it
    // along.
    doc.Root()->Items(0)->SetData(42);

    TfsXMLItem copy;
    copy.Add()->SetName("old");
    // The child named "old" must be gone afterwards, since Assign replaces the children and does
    // not add to them.
    copy.Assign(doc.Root());
    EXPECT_EQ(Shape(&copy), R"(a(x="1")[b[c(y="2")],d])");
    EXPECT_EQ(copy.Items(0)->Data(), 42);
    EXPECT_EQ(copy.Items(0)->Parent(), &copy);

    // From an item inside its own subtree: the copy is taken before the old children go.
    copy.Assign(copy.Items(0));
    EXPECT_EQ(Shape(&copy), R"(b[c(y="2")])");

    // Assigning null empties the item of its children.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 0);
}

TEST(ScriptXml, LoadBuildsTheTree)
{
    // The header does not become an item: the document's root is the first element after it. In
    // the three-dash case <a/> is still inside the comment, which ends at the later " -->", so z
    // is the root.
    const struct
    {
        QByteArray xml;
        QString shape;
    } cases[] = {
        {R"(<?xml version="1.0"?><a x="1"><b/><c y="2"/></a>)", R"(a(x="1")[b,c(y="2")])"},
        // Comments and character data are skipped; a slash before ">" makes an empty element.
        {"<?xml version=\"1.0\"?>\r\n<!-- <not> a -- tag -->\r\n<a>text<b />more<char text=\";\"/></a>",
         R"(a[b,char(text=";")])"},
        // A closing tag matches ignoring case.
        {"<?xml version=\"1.0\"?><Lang><Parser></parser></LANG>", "Lang[Parser]"},
        // The end of the stream closes whatever is open.
        {R"(<?xml version="1.0"?><a><b/>)", "a[b]"},
        // Three dashes and ">" do not end a comment.
        {R"(<?xml version="1.0"?><!-- x ---><a/> --><z/>)", "z"},
        // A byte order mark before the header is skipped like character data.
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "a"},
        {R"(<?xml version="1.0"?><ж text="Größe"/>)", "ж(text=\"Größe\")"},
        // Trailing text after the document element is not read.
        {R"(<?xml version="1.0"?><a/><b><)", "a"},
    };
    for (const auto& c : cases) {
        TfsXMLDocument doc;
        Load(doc, c.xml);
        EXPECT_EQ(Shape(doc.Root()), c.shape) << c.xml.toStdString();
    }
}

TEST(ScriptXml, LoadRejectsBadStructure)
{
    // In order: no header, a closing tag for the wrong element, "<" inside a tag, the stream
    // ending inside a tag, a slash not followed by ">", an open comment and an empty stream. An
    // element left open at the end is accepted by the test above, but a tag or comment cut off in
    // the middle is not.
    const QByteArray cases[] = {
        R"(<a x="1"/>)",
        R"(<?xml version="1.0"?><a><b></a>)",
        R"(<?xml version="1.0"?><a><b<c>)",
        R"(<?xml version="1.0"?><a x="1")",
        R"(<?xml version="1.0"?><a/ )",
        R"(<?xml version="1.0"?><a><!-- open)",
        "",
    };
    for (const QByteArray& xml : cases) {
        TfsXMLDocument doc;
        try {
            Load(doc, xml);
            // Reached only when Load returns without throwing.
            ADD_FAILURE() << "loaded: " << xml.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid file format") << xml.toStdString();
        }
    }
}

TEST(ScriptXml, ReaderLeavesTheStreamAfterWhatItConsumed)
{
    const QByteArray doc = R"(<?xml version="1.0"?><a><b/></a>)";
    TMemoryStream stream;
    // The bytes after the document stand for other data in the same stream. However far the reader
    // looks ahead, the stream must end up at the document's last byte plus one.
    stream.WriteBuffer(doc + QByteArray(10000, 'x'));
    stream.SetPosition(0);
    TfsXMLDocument d;
    d.LoadFromStream(&stream);
    EXPECT_EQ(stream.Position(), doc.size());

    {
        // The header takes 21 bytes, so position 21 is the start of <a>, and three bytes later the
        // stream stands at 24. The inner block ends the reader's life before the position is
        // checked.
        TfsXMLReader reader(&stream);
        reader.SetPosition(21);
        QString name, text;
        reader.ReadItem(name, text);
        EXPECT_EQ(name, "a");
    }
    EXPECT_EQ(stream.Position(), 24);
}

TEST(ScriptXml, SaveWritesOneLineOrIndentedLines)
{
    TfsXMLDocument doc;
    TfsXMLItem* root = doc.Root();
    root->SetName("program");
    TfsXMLItem* var = root->Add();
    var->SetName("var");
    var->SetProp("pos", "1:1");
    TfsXMLItem* ident = var->Add();
    ident->SetName("ident");
    ident->SetProp("text", "Größe");
    root->Add()->SetName("types");

    // Without indenting there is no line break at all, not even at the end. With it each line ends
    // in CR LF and each level adds two spaces.
    EXPECT_EQ(Save(doc), QString(R"(<?xml version="1.0"?><program><var pos="1:1"><ident text="Größe"/></var><types/></program>)").toUtf8());

    doc.SetAutoIndent(true);
    EXPECT_EQ(Save(doc), QString("<?xml version=\"1.0\"?>\r\n"
                                 "<program>\r\n"
                                 "  <var pos=\"1:1\">\r\n"
                                 "    <ident text=\"Größe\"/>\r\n"
                                 "  </var>\r\n"
                                 "  <types/>\r\n"
                                 "</program>\r\n")
                             .toUtf8());

    // Both forms load back to the same tree.
    for (bool indent : {false, true}) {
        // The indented form loads to the same tree because the white space between tags is
        // character data, which the loader skips.
        doc.SetAutoIndent(indent);
        TfsXMLDocument back;
        Load(back, Save(doc));
        EXPECT_EQ(Shape(back.Root()), Shape(doc.Root()));
        EXPECT_EQ(back.Root()->Items(0)->Items(0)->GetProp("text"), "Größe");
    }
}

TEST(ScriptXml, DeepTreesCostNoStack)
{
    // A method that called itself once per level would run out of stack at this depth. The text
    // needs no closing tags, since the end of the stream closes what is open.
    const int depth = 200000;
    QByteArray xml = R"(<?xml version="1.0"?>)";
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    TfsXMLDocument doc;
    Load(doc, xml);
    const TfsXMLItem* deepest = doc.Root();
    int levels = 0;
    while (deepest->Count() > 0) {
        deepest = deepest->Items(0);
        ++levels;
    }
    // The root is the first of the 200000 elements, so 199999 steps lead down to the deepest.
    EXPECT_EQ(levels, depth - 1);

    TfsXMLItem copy;
    copy.Assign(doc.Root());
    const QByteArray saved = Save(doc);
    // The innermost element has no children and is written as <e/>; the others get an opening and
    // a closing tag.
    EXPECT_EQ(saved, R"(<?xml version="1.0"?>)" + QByteArray("<e>").repeated(depth - 1) + "<e/>"
                         + QByteArray("</e>").repeated(depth - 1));
}

TEST(ScriptXml, FilesAndTheirErrors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("grammar.xml");
    TfsXMLDocument doc;
    doc.Root()->SetName("language");
    doc.Root()->SetProp("text", "Ёж");
    doc.SaveToFile(path);

    TfsXMLDocument back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Root()->GetProp("text"), "Ёж");

    // The stream layer's errors pass unchanged.
    EXPECT_THROW(back.LoadFromFile(dir.filePath("missing.xml")), EFOpenError);
    EXPECT_THROW(back.SaveToFile(dir.filePath("no/such/folder.xml")), EFCreateError);
    // The failed load above must not have emptied the document.
    EXPECT_EQ(back.Root()->GetProp("text"), "Ёж");
}

// A document the model writes is well-formed XML, and an independent parser reads every
// attribute value back as the text that was set.
TEST(ScriptXml, WrittenDocumentsAreWellFormedXml)
{
    // An outside program does the checking here, so the test is skipped on machines that lack it.
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";

    const QString values[] = {
        "a<b>c",
        "R&D &amp; &#65; &#x41; &",
        "quote \" apostrophe '",
        "line 1\r\nline 2\tend",
        QString::fromUtf8("Ёжик, Größe, façade, €, 😀"),
        "",
    };
    QTemporaryDir dir;
    for (bool indent : {false, true}) {
        TfsXMLDocument doc;
        doc.SetAutoIndent(indent);
        TfsXMLItem* root = doc.Root();
        root->SetName("program");
        for (const QString& v : values) {
            // The outer item becomes "expr" and the inner one "string"; the outer one is reached
            // again through Parent.
            TfsXMLItem* item = root->Add()->Add();
            item->Parent()->SetName("expr");
            item->Parent()->SetProp("pos", "1:1");
            item->SetName("string");
            item->SetProp("text", v);
        }
        const QString path = dir.filePath(indent ? "indented.xml" : "flat.xml");
        doc.SaveToFile(path);

        QProcess lint;
        lint.start(xmllint, {"--noout", path});
        ASSERT_TRUE(lint.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

        for (int i = 0; i < int(std::size(values)); ++i) {
            QProcess xpath;
            // XPath counts from 1, hence i + 1.
            xpath.start(xmllint, {"--xpath", QString("string(/program/expr[%1]/string/@text)").arg(i + 1), path});
            ASSERT_TRUE(xpath.waitForFinished(30 * 60 * 1000));
            QString value = QString::fromUtf8(xpath.readAllStandardOutput());
            if (value.endsWith(u'\n'))
                value.chop(1); // xmllint ends its output with a line feed
            EXPECT_EQ(value, values[i]);
        }
    }
}
