/*
 * Exercises an XML tree of items from single escapes up to files of a hundred thousand pages.
 * Trees are compared through the text form made by Dump, and documents through their exact saved
 * bytes. Elements marked unloadable may stay in the stream they came from or be moved out to a
 * swap file, and a save has to bring memory, source and swap together into the same bytes that a
 * whole load would give. The later tests make saves fail on purpose and check that the old file
 * survives and the document can still be saved.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestFiles.h"
#include "report/core/XMLDocument.h"

namespace {

// The tree as text: name, attribute text in braces, children in brackets; an unloaded item ~.
QString Dump(const TfrxXMLItem *item)
{
    QString s = item->Name;
    if (!item->Text.isEmpty())
        s += u'{' + item->Text + u'}';
    // Loaded says something just for unloadable items, so an ordinary element gets no mark
    // whatever its flag holds.
    if (item->Unloadable && !item->Loaded)
        s += u'~';
    if (item->GetCount() > 0) {
        QStringList children;
        for (int i = 0; i < item->GetCount(); ++i)
            children << Dump(item->GetItems(i));
        s += u'[' + children.join(u',') + u']';
    }
    return s;
}

// The document takes over the stream, because after a partial load it reads skipped items from it
// later. Writing leaves the position at the end, so it goes back to 0 before the stream is handed
// over.
void LoadBytes(TfrxXMLDocument &doc, const QByteArray &bytes, bool partial = false)
{
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes);
    stream->SetPosition(0);
    doc.LoadFromStream(std::move(stream), partial);
}

QByteArray SaveBytes(TfrxXMLDocument &doc)
{
    TMemoryStream stream;
    doc.SaveToStream(&stream);
    return stream.Bytes();
}

} // namespace

TEST(frxXMLEscaping, StrToXML)
{
    // Ampersand, angle brackets, double quote, CR and LF become decimal references; tabs, single
    // quotes and Cyrillic pass unchanged. A complete quote entity in the input counts as a quote
    // already escaped and becomes &#34;, but without its semicolon the ampersand is escaped like
    // any other.
    const struct { QString text, escaped; } cases[] = {
        {"a&b", "a&#38;b"},
        {"&quot;", "&#34;"},
        {"x&quot;y&quot", "x&#34;y&#38;quot"},
        {"\r\n", "&#13;&#10;"},
        {"tab\there 'quoted'", "tab\there 'quoted'"},
        {"<\">", "&#60;&#34;&#62;"},
        {"Привет, мир", "Привет, мир"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frxStrToXML(c.text), c.escaped) << c.text.toStdString();
}

TEST(frxXMLEscaping, XMLToStr)
{
    // Decimal and hexadecimal references are decoded, and so are the names amp, lt, gt and quot in
    // lower case. Other names and references that are never closed stay as they stand. 128512 is
    // 0x1F600, which takes a surrogate pair in the QString.
    const struct { QString escaped, text; } cases[] = {
        {"&#65;&amp;&lt;&gt;&quot;", "A&<>\""},
        {"&#300;", QString(QChar(300))}, // the character named, not its low byte
        {"&#1055;&#x440;", "Пр"},
        {"&#128512;", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"&apos;", "&apos;"},
        {"&x", "&x"},
        {"&#5", "&#5"},
        {"&#55", "&#55"}, // no ';' before the end: left as it stands
        {"a&", "a&"},
        {"&", "&"},
        {"&#38;#34;", "&#34;"}, // a produced ampersand is not decoded again
        {"&AMP;", "&AMP;"},
        {"&#13;&#10;", "\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frxXMLToStr(c.escaped), c.text) << c.escaped.toStdString();

    // Unlike an unclosed reference, one that is closed but names no character raises. 1114112 is
    // 0x110000, one past the last code point, and 55296 is 0xD800, a lone surrogate.
    for (const char *bad : {"&#ab;", "&#;;", "&#1114112;", "&#55296;", "&#-5;"})
        EXPECT_THROW(frxXMLToStr(QString::fromLatin1(bad)), EConvertError) << bad;
}

TEST(frxXMLEscaping, RoundTripsEveryTextWithoutTheQuoteEntity)
{
    // Mostly pieces of entities, so random texts often contain half a reference or something that
    // nearly is one.
    const QString alphabet = QStringLiteral("&#;\"<>\r\n\tqQuot'aбв0129x");
    // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (int n = 0; n < 2000; ++n) {
        QString text;
        const int len = rng.bounded(40);
        for (int i = 0; i < len; ++i)
            text += alphabet[rng.bounded(int(alphabet.size()))];
        // This entity is escaped to &#34; and reads back as a plain quote, so such a text cannot
        // come back unchanged.
        if (text.contains(QLatin1String("&quot;")))
            continue;
        ASSERT_EQ(frxXMLToStr(frxStrToXML(text)), text) << text.toStdString();
    }
}

TEST(frxXMLEscaping, ValueToXML)
{
    // FormatSettings is global to the program and is put back at the end. The checks are EXPECT
    // and not ASSERT, so a mismatch does not leave the function before that.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ShortDateFormat = "dd.mm.yyyy";
    FormatSettings.DateSeparator = u'.';
    // Numbers and dates follow the settings above, and the time of day, here 0.75, is dropped.
    // 0.1f is widened to double and shows 15 digits of what the float really holds. A currency
    // scaled by 10000 turns 12345 into 1,2345. An unassigned value and Null both give empty text.
    const struct { Variant value; const char *text; } cases[] = {
        {Variant(42), "42"},
        {Variant::FromSmallint(-7), "-7"},
        {Variant::FromByte(255), "255"},
        {Variant(qint64(1) << 40), "1099511627776"}, // every integer type, not only the short ones
        {Variant::FromLongWord(4000000000u), "4000000000"},
        {Variant(2.5), "2,5"},
        {Variant(0.1f), "0,100000001490116"},
        {Variant(Currency::FromScaled(12345)), "1,2345"},
        {Variant::FromDate(EncodeDate(2026, 12, 12) + 0.75), "12.12.2026"},
        {Variant(QStringLiteral("a<\"b\">&c")), "a&#60;&#34;b&#34;&#62;&#38;c"},
        {Variant(true), "1"},
        {Variant(false), "0"},
        {Variant(), ""},
        {Null, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frxValueToXML(c.value), QString::fromUtf8(c.text)) << c.text;
    FormatSettings = saved;
}

TEST(TfrxXMLReader, ReadsTolerantlyAndRejectsStructuralFaults)
{
    const char *header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // Attribute text loses the space in front of it and behind it but is otherwise kept as
    // written. An element name ends at a space and not at a tab, so in the tab row the attribute
    // becomes part of the name and Dump shows it without braces.
    const struct { QByteArray body; const char *tree; } cases[] = {
        // comment with '<', empty element, text between tags, attribute text kept as written
        {"<a><!-- x < y --><b/>word<c x=\"1\"></c></a>", "a[b,c{x=\"1\"}]"},
        {"<A><b></B></a>", "A[b]"},               // end tags compared ignoring case
        {"\xEF\xBB\xBF<a>><b/></a>", "a[b]"},       // signature and stray '>' skipped
        {"<a><!-- x ---><b/> --><c/></a>", "a[c]"}, // "--->" does not close a comment
        {"<a><!----><b/></a>", "a[b]"},
        {"<a><b x=\"1\"/><c/ ></a>", "a[b{x=\"1\"},c]"},
        {"<a x=\"1\" ><b\tx=\"2\"/></a>", "a{x=\"1\"}[b\tx=\"2\"]"}, // tab is no separator
        {"<a></a><b/>", "a"},                     // nothing after the root is read
    };
    for (const auto &c : cases) {
        TfrxXMLDocument doc;
        LoadBytes(doc, header + c.body);
        EXPECT_EQ(Dump(doc.RootItem()), QString::fromUtf8(c.tree)) << c.body.toStdString();
    }

    // Covers a wrong end tag, a "<" inside an attribute value, text that ends too early, a missing
    // root and a missing header. The same exception and message must come from each of them.
    const QByteArray faults[] = {
        QByteArray(header) + "<a><b></a>",
        QByteArray(header) + "<a><b x=\"<\"/></a>",
        QByteArray(header) + "<a><b",
        QByteArray(header) + "<a><b>", // cut off: open elements do not close quietly
        QByteArray(header),            // no root
        "<a></a>",
        "<!-- only a comment --><a></a>",
    };
    for (const QByteArray &bytes : faults) {
        TfrxXMLDocument doc;
        try {
            LoadBytes(doc, bytes);
            ADD_FAILURE() << "no error for " << bytes.toStdString();
        } catch (const TfrxInvalidXMLException &e) {
            EXPECT_EQ(e.Message(), "Invalid file format");
        }
    }
}

TEST(TfrxXMLReader, HeaderGivesLegacyFormat)
{
    // Legacy needs version 1.0 and no standalone attribute as in the second row. A header without
    // a version is not legacy, and a comment before the header does not hide it.
    const struct { const char *header; bool legacy; } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>", false},
        {"<?xml version=\"1.1\" encoding=\"utf-8\"?>", false},
        {"<?xml?>", false},
        {"<!-- first --><?xml version=\"1.0\"?>", true},
    };
    for (const auto &c : cases) {
        TfrxXMLDocument doc;
        LoadBytes(doc, QByteArray(c.header) + "<a/>");
        EXPECT_EQ(doc.LegacyFormat(), c.legacy) << c.header;
        EXPECT_EQ(doc.RootItem()->Name, "a");
    }
}

TEST(TfrxXMLReader, DecodesUtf8AndFallsBackToTheAnsiPageForOtherBytes)
{
    // Fixes the page used for the second document, where CF F0 E8 is not valid UTF-8 and stands
    // for three Cyrillic letters in 1251.
    qputenv("KILNAR_ANSI_CODEPAGE", "1251");
    TfrxXMLDocument doc;
    LoadBytes(doc, "<?xml version=\"1.0\"?><a u=\"\xD0\x9F\xD1\x80\xD0\xB8\"/>");
    EXPECT_EQ(doc.RootItem()->GetProp("u"), "При");
    // A tag that is not valid UTF-8 is read in the ANSI page, all of it.
    TfrxXMLDocument legacy;
    LoadBytes(legacy, "<?xml version=\"1.0\"?><a x=\"\xCF\xF0\xE8\" y=\"\xD0\x9F\"/>");
    EXPECT_EQ(legacy.RootItem()->GetProp("x"), "При");
    // D0 9F on its own would be one UTF-8 letter. The bytes of x make the whole tag ANSI, so here
    // they are two letters, one for each byte.
    EXPECT_EQ(legacy.RootItem()->GetProp("y"), "Рџ");
    qunsetenv("KILNAR_ANSI_CODEPAGE");
    // Saved again, the text is UTF-8 as the header says.
    EXPECT_TRUE(SaveBytes(legacy).contains("\xD0\x9F\xD1\x80\xD0\xB8"));
}

// A document cut anywhere after its header (inside a tag, between elements, inside a comment,
// before the root's end tag or before the root itself) is no document: "Invalid file format",
// read completely or partially. Only the whole text loads.
TEST(TfrxXMLReader, RefusesADocumentCutShort)
{
    const QByteArray whole = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"1\"><p ld=\"0\"><c/><!-- x --><d t=\"2\"/></p><q/></r>";
    // The offset just behind the header, so the first cut leaves the header alone and the last one
    // lacks a single byte.
    const int header = int(whole.indexOf('>') + 1);
    // A partial load skips the children of p instead of building them, and a cut inside the
    // skipped part has to be noticed all the same.
    for (bool partial : {false, true}) {
        for (int cut = header; cut < whole.size(); ++cut) {
            SCOPED_TRACE(whole.left(cut).toStdString());
            TfrxXMLDocument doc;
            EXPECT_THROW(LoadBytes(doc, whole.left(cut), partial), TfrxInvalidXMLException);
        }
        TfrxXMLDocument doc;
        LoadBytes(doc, whole, partial);
        EXPECT_EQ(doc.RootItem()->Name, "r");
        // The children are p and q; the others belong to p.
        EXPECT_EQ(doc.RootItem()->GetCount(), 2);
    }
}

// The ".tmp" name a document is saved under is created new: a link or a FIFO of that name is
// neither followed nor written into, and the save raises.
TEST(TfrxXMLDocument, SaveLeavesWhatIsUnderItsTemporaryNameAlone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("report.fr3");
    const QString outside = dir.filePath("outside.txt");
    // The system calls below need the name as bytes in the file system's encoding.
    const QByteArray temporary = QFile::encodeName(target + ".tmp");
    TfrxXMLDocument doc;
    doc.RootItem()->Name = "new";
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        WriteFileBytes(outside, "outside");
        if (fifo)
            ASSERT_EQ(::mkfifo(temporary.constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), temporary.constData()), 0);
        ::alarm(60); // an open that blocks on the FIFO ends the test program instead
        EXPECT_THROW(doc.SaveToFile(target), EFCreateError);
        ::alarm(0);
        EXPECT_EQ(ReadFileBytes(outside), "outside");
        // The save gave up before the rename, so nothing appeared under the final name either.
        EXPECT_FALSE(QFileInfo::exists(target));
        // Succeeds just when the failed save left the foreign entry in place, and it frees the
        // name for the next round.
        ASSERT_EQ(::unlink(temporary.constData()), 0);
    }
    // With the temporary name free, the same document saves normally: the two refusals did it no
    // harm.
    doc.SaveToFile(target);
    EXPECT_EQ(ReadFileBytes(target), "<?xml version=\"1.0\" encoding=\"utf-8\"?><new/>");
}

TEST(TfrxXMLReader, RefusesNestingDeeperThanItsLimit)
{
    // Taken from the reader's own constant, so the test keeps going past the limit if that value
    // changes.
    const int depth = TfrxXMLReader::MaxDepth + 10;
    QByteArray bytes = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        bytes += "<a>";
    TfrxXMLDocument doc;
    EXPECT_THROW(LoadBytes(doc, bytes), TfrxInvalidXMLException);
}

TEST(TfrxXMLReader, LeavesTheStreamBehindTheElementItRead)
{
    // TAIL plays the part of data that follows the element in a larger stream.
    TStringStream stream(QByteArray("<?xml version=\"1.0\"?><a><b/></a>TAIL"));
    {
        // The inner block destroys the reader before the stream is used again. From then on the
        // stream must stand right behind the root's end tag, whatever the reader fetched ahead.
        TfrxXMLReader reader(stream);
        reader.ReadHeader();
        TfrxXMLItem item;
        reader.ReadRootItem(&item);
        EXPECT_EQ(Dump(&item), "a[b]");
    }
    // Asks for more than is left, so anything too much or too little in front of TAIL would show.
    EXPECT_EQ(stream.ReadString(100), "TAIL");
}

TEST(TfrxXMLDocument, UnloadableElementsStayInThePartiallyLoadedStream)
{
    // The ld attribute marks an element that may stay unloaded. p has content and is skipped in a
    // partial load, with the marker taken out of its text and kept as a flag. q is an empty
    // element with nothing to skip, so its marker stays an ordinary attribute in both modes.
    const QByteArray bytes = "<?xml version=\"1.0\"?><r><p ld=\"0\"><c/></p><q a=\"1\" ld=\"0\"/></r>";
    TfrxXMLDocument partial;
    LoadBytes(partial, bytes, true);
    EXPECT_EQ(Dump(partial.RootItem()), "r[p~,q{a=\"1\" ld=\"0\"}]");
    TfrxXMLItem *p = partial.RootItem()->GetItems(0);
    EXPECT_TRUE(p->Text.isEmpty());
    partial.LoadItem(p);
    EXPECT_EQ(Dump(p), "p[c]");

    TfrxXMLDocument whole;
    LoadBytes(whole, bytes, false);
    EXPECT_EQ(Dump(whole.RootItem()), "r[p[c],q{a=\"1\" ld=\"0\"}]");
    EXPECT_TRUE(whole.RootItem()->GetItems(0)->Unloadable); // so a save keeps the marker
    // The marker of p is written from the flag and that of q from its text, and both ways of
    // loading have to end in the same bytes.
    EXPECT_EQ(SaveBytes(whole), SaveBytes(partial));
}

TEST(TfrxXMLDocument, DamagedSwapStreamLeavesTheItemUnloaded)
{
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(QByteArray("<?xml version=\"1.0\"?><r><p n=\"1\" ld=\"0\"><c x=\"1\"/></p></r>"));
    stream->SetPosition(0);
    // Kept before ownership moves into the document. It stays valid because a partially loaded
    // document holds on to its stream.
    TMemoryStream *source = stream.get();
    TfrxXMLDocument doc;
    doc.LoadFromStream(std::move(stream), true);
    TfrxXMLItem *p = doc.RootItem()->GetItems(0);
    // The two end tags take 8 of the 12 bytes. The other 4 come off the child, whose attribute
    // value now ends right after its opening quote.
    source->SetSize(source->Size() - 12); // cuts into <c x="1"/>
    EXPECT_THROW(doc.LoadItem(p), TfrxInvalidXMLException);
    // No half-read child remains, the item's own attributes are intact and it still counts as
    // unloaded.
    EXPECT_EQ(Dump(p), "p{n=\"1\"}~");
}

TEST(TfrxXMLItem, AttributeAccess)
{
    // Names match without regard to case, and a set writes the name as the caller spelled it. A
    // match must be a whole name, so setting a beside xa adds a new attribute. A trailing space
    // serves as the separator instead of being doubled. Deleting takes the space behind the
    // attribute, which leaves the one before it when the last attribute goes.
    const struct { const char *text, *op, *name, *value, *result; } cases[] = {
        {"a=\"1\" b=\"2\" c=\"3\"", "set", "B", "x", "a=\"1\" B=\"x\" c=\"3\""},
        {"", "set", "text", "<", "text=\"&#60;\""},
        {"a=\"1\"", "set", "text", "<", "a=\"1\" text=\"&#60;\""},
        {"a=\"1\" ", "set", "b", "2", "a=\"1\" b=\"2\""},
        {"xa=\"1\"", "set", "a", "2", "xa=\"1\" a=\"2\""},
        {"a=\"1\" b=\"2\" c=\"3\"", "delete", "b", "", "a=\"1\" c=\"3\""},
        {"a=\"1\" b=\"2\"", "delete", "B", "", "a=\"1\" "},
        {"a=\"1\"", "delete", "z", "", "a=\"1\""},
    };
    for (const auto &c : cases) {
        TfrxXMLItem item;
        item.Text = QString::fromUtf8(c.text);
        if (QByteArray(c.op) == "set")
            item.SetProp(c.name, QString::fromUtf8(c.value));
        else
            item.DeleteProp(c.name);
        EXPECT_EQ(item.Text, QString::fromUtf8(c.result)) << c.op << " " << c.name << " on " << c.text;
    }

    TfrxXMLItem item;
    // addtext ends in text, so a plain search for the name would stop inside the wrong attribute.
    // The last value has no closing quote and is read up to the end.
    item.Text = "addtext=\"a\" text=\"b&#38;&amp;\" Name=\"Тест\" x=\"unterminated";
    EXPECT_EQ(item.GetProp("TEXT"), "b&&");
    EXPECT_EQ(item.GetProp("name"), "Тест");
    EXPECT_EQ(item.GetProp("x"), "unterminated");
    EXPECT_EQ(item.GetProp("missing"), "");
    EXPECT_TRUE(item.PropExists("ADDTEXT"));
    EXPECT_FALSE(item.PropExists("dtext"));
}

TEST(TfrxXMLItem, ChildrenAreOwnedAndMovable)
{
    TfrxXMLItem root("root");
    TfrxXMLItem *a = root.Add("a");
    TfrxXMLItem *b = root.Add("B");
    TfrxXMLItem *c = a->Add("c");
    EXPECT_EQ(root.Find("b"), 1);
    EXPECT_EQ(root.FindItem("A"), a);
    TfrxXMLItem *d = root.FindItem("d"); // created when missing
    EXPECT_EQ(root.GetCount(), 3);
    EXPECT_EQ(c->Root(), &root);

    // An item has one parent, so inserting it elsewhere moves it: a loses c, and root owns it from
    // here on.
    root.InsertItem(0, c); // taken out of a
    EXPECT_EQ(Dump(&root), "root[c,a,B,d]");
    EXPECT_EQ(a->GetCount(), 0);
    EXPECT_EQ(c->Parent(), &root);
    // A deleted child takes itself out of its parent, so root keeps no pointer to it.
    delete b;
    EXPECT_EQ(Dump(&root), "root[c,a,d]");
    EXPECT_EQ(root.IndexOf(d), 2);
    EXPECT_THROW(root.GetItems(3), EListError);
    TfrxXMLItem loose;
    // Root has three children, so 5 is out of range. The refused item must stay without a parent
    // and so remain the caller's.
    EXPECT_THROW(root.InsertItem(5, &loose), EListError);
    EXPECT_EQ(loose.Parent(), nullptr);

    d->Unloadable = true;
    d->Add("e");
    // Emptying an unloadable item also resets Loaded, so it then counts as swapped out.
    d->Clear();
    EXPECT_FALSE(d->Loaded);
    EXPECT_EQ(d->GetCount(), 0);
}

TEST(TfrxXMLWriter, WritesIndentedOrAsOneLine)
{
    TfrxXMLDocument doc;
    doc.RootItem()->Name = "r";
    doc.RootItem()->Add("c")->Value = "v";
    doc.Indented = true;
    // Each level is indented by two spaces and lines end in CR LF, while a value stays on the line
    // of its element so that no white space gets into it.
    EXPECT_EQ(SaveBytes(doc), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n  <c>v</c>\r\n</r>\r\n");

    TfrxXMLItem *u = doc.RootItem()->Add("u");
    u->Unloadable = true;
    TfrxXMLItem *w = doc.RootItem()->Add("w");
    // The text begins with a space of its own, and the output below still has a single one between
    // name and attribute.
    w->Text = " a=\"1\"";
    w->Unloadable = true;
    w->Add("x");
    doc.Indented = false;
    EXPECT_EQ(SaveBytes(doc), "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><c>v</c><u ld=\"0\"/>"
                              "<w a=\"1\" ld=\"0\"><x/></w></r>");
}

TEST(TfrxXMLDocument, WrittenDocumentsAreWellFormed)
{
    QTemporaryDir dir;
    for (bool indented : {false, true}) {
        TfrxXMLDocument doc;
        doc.Indented = indented;
        TfrxXMLItem *root = doc.RootItem();
        root->Name = "report";
        // Everything that could break an attribute. CR and LF have to be written as references,
        // since an XML parser turns raw line breaks in attribute values into spaces.
        root->SetProp("Name", "Отчёт \"1\" <a & b>\r\n\ttab 'q' &quot;");
        for (int i = 0; i < 50; ++i) {
            TfrxXMLItem *page = root->Add("page" + QString::number(i));
            page->Unloadable = true;
            page->SetProp("l", QString::number(i * 1.5));
            page->Add("TfrxMemoView")->SetProp("Text", QStringLiteral("строка\r\nline & <more>"));
        }
        // Page 3 goes to the swap file, so the save has to join it with 49 pages still in memory.
        doc.UnloadItem(root->GetItems(3));
        const QString path = dir.filePath(indented ? "indented.xml" : "flat.xml");
        doc.SaveToFile(path);

        // A separate parser judges the file, so a fault shared by this writer and this reader
        // would still be seen.
        QProcess xmllint;
        xmllint.start("xmllint", {"--noout", path});
        ASSERT_TRUE(xmllint.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();

        TfrxXMLDocument back;
        back.LoadFromFile(path);
        // Compared with what the original returns and not with the literal, because the quote
        // entity in it was already turned into a plain quote when it was set.
        EXPECT_EQ(back.RootItem()->GetProp("Name"), root->GetProp("Name"));
        // Loading from a file leaves unloadable items with content unloaded, so the page has no
        // children before this call.
        back.LoadItem(back.RootItem()->GetItems(3));
        EXPECT_EQ(back.RootItem()->GetItems(3)->GetItems(0)->GetProp("Text"),
                  QStringLiteral("строка\r\nline & <more>"));
    }
}

TEST(TfrxXMLDocument, SwapsItemsThroughATempFile)
{
    QTemporaryDir dir;
    TfrxXMLDocument doc;
    doc.TempFolder = dir.path();
    TfrxXMLItem *page = doc.RootItem()->Add("page");
    page->Unloadable = true;
    page->SetProp("n", "1");
    page->Add("child")->SetProp("v", "x");
    // Saved while everything is in memory, as the measure for the save after the swap.
    const QByteArray before = SaveBytes(doc);

    doc.UnloadItem(page);
    const QString swap = doc.SwapFileName();
    EXPECT_TRUE(QFileInfo(swap).fileName().startsWith("fr"));
    EXPECT_EQ(QFileInfo(swap).absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_FALSE(page->Loaded);
    EXPECT_EQ(page->GetCount(), 0);
    EXPECT_EQ(SaveBytes(doc), before); // written from the swap file
    // The save copied the swapped content without bringing the item back into memory.
    EXPECT_EQ(page->GetCount(), 0);

    page->SetProp("n", "2"); // changed while swapped out: the change survives
    // Brings back the children and leaves the item's attributes as they are in memory, so n is 2
    // and not the value from the time of the swap.
    doc.LoadItem(page);
    EXPECT_TRUE(page->Loaded);
    EXPECT_EQ(Dump(page), "page{n=\"2\"}[child{v=\"x\"}]");

    // The swap file belongs to the document and goes away with its contents.
    doc.Clear();
    EXPECT_FALSE(QFile::exists(swap));
}

TEST(TfrxXMLDocument, HundredThousandItemsSwapAndSaveAsWhenLoadedWhole)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("big.fp3");
    {
        TfrxXMLDocument doc;
        TfrxXMLItem *root = doc.RootItem();
        root->Name = "preparedreport";
        TfrxXMLItem *pages = root->Add("previewpages");
        for (int i = 0; i < 100000; ++i) {
            TfrxXMLItem *page = pages->Add("page" + QString::number(i % 3));
            page->Unloadable = true;
            page->SetProp("n", QString::number(i));
            TfrxXMLItem *memo = page->Add("m");
            memo->SetProp("u", QStringLiteral("Строка %1 & \"q\"").arg(i));
        }
        root->Add("outline")->Add("item")->SetProp("text", "x");
        doc.SaveToFile(source);
    }

    TfrxXMLDocument whole;
    {
        // This stream stays with the caller and ends with the block: a document loaded whole needs
        // nothing more from it.
        TFileStream file(source, fmOpenRead);
        whole.LoadFromStream(&file);
    }
    // The bytes that each later save is held against, whatever mix of pages is in memory at that
    // moment.
    const QByteArray expected = SaveBytes(whole);
    EXPECT_EQ(expected, ReadFileBytes(source));

    TfrxXMLDocument partial;
    partial.TempFolder = dir.path();
    partial.LoadFromFile(source);
    TfrxXMLItem *pages = partial.RootItem()->GetItems(0);
    ASSERT_EQ(pages->GetCount(), 100000);
    // Skipped pages already have their attributes, so n can be read, but no children.
    EXPECT_FALSE(pages->GetItems(5)->Loaded);
    EXPECT_EQ(pages->GetItems(5)->GetCount(), 0);
    EXPECT_EQ(pages->GetItems(5)->GetProp("n"), "5");

    // Bring some pages in, swap some of them out again to the swap file, leave others loaded.
    for (int i = 0; i < 100000; i += 7)
        partial.LoadItem(pages->GetItems(i));
    EXPECT_EQ(Dump(pages->GetItems(7)->GetItems(0)), QStringLiteral("m{u=\"Строка 7 &#38; &#34;q&#34;\"}"));
    // These are every second page of those just loaded. Page 14 goes to the swap file, page 21
    // stays in memory and page 5 was never loaded, so the next save has to draw on three places
    // and still keep the order.
    for (int i = 0; i < 100000; i += 14)
        partial.UnloadItem(pages->GetItems(i));
    EXPECT_FALSE(partial.SwapFileName().isEmpty());
    EXPECT_FALSE(pages->GetItems(14)->Loaded);
    EXPECT_TRUE(pages->GetItems(21)->Loaded);

    EXPECT_EQ(SaveBytes(partial), expected);
    const QString copy = dir.filePath("copy.fp3");
    partial.SaveToFile(copy);
    EXPECT_EQ(ReadFileBytes(copy), expected);
    // cmp -s prints nothing and returns 0 for equal files.
    EXPECT_EQ(QProcess::execute("cmp", {"-s", source, copy}), 0);
    // Reloaded from the new file: still complete.
    EXPECT_EQ(SaveBytes(partial), expected);

    // Saved over the file it was loaded from, with pages swapped out again. (A save reloads
    // the tree: items are new.)
    pages = partial.RootItem()->GetItems(0);
    // Pages 1, 11, 21 and so on are loaded and swapped out at once, so the save below has a swap
    // file to read again.
    for (int i = 1; i < 100000; i += 10) {
        partial.LoadItem(pages->GetItems(i));
        partial.UnloadItem(pages->GetItems(i));
    }
    partial.SaveToFile(source);
    EXPECT_EQ(ReadFileBytes(source), expected);
    // The new content is written under this name and then renamed, so nothing may remain here
    // after a successful save.
    EXPECT_FALSE(QFile::exists(source + ".tmp"));
}

namespace {

// Reads the file's attribute flags, changes the immutable bit and writes them back, so the other
// flags survive. Returns false if the file cannot be opened, the file system has no such flags or
// the process lacks the right, and the caller then skips its case. Whoever sets the bit must clear
// it again, since an immutable file cannot be replaced or deleted, not even by the temporary
// folder's cleanup.
bool SetImmutable(const QString &path, bool on)
{
    // Read access is enough for these calls, and an immutable file could not be opened for writing
    // when the bit is to be cleared.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

TEST(TfrxXMLDocument, FailedRenameKeepsTheOriginalAndRaises)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("report.fr3");
    const QByteArray original = "<?xml version=\"1.0\"?><original/>";
    WriteFileBytes(target, original);
    // A folder of that name: rename() cannot put a file there.
    const QString folder = dir.filePath("folder.fr3");
    QDir().mkpath(folder + "/inside");

    TfrxXMLDocument doc;
    TfrxXMLItem *page = doc.RootItem()->Add("page");
    page->Unloadable = true;
    page->Add("c");
    doc.RootItem()->Name = "new";
    // With the page in the swap file, the checks after each failed save also prove that the swap
    // file is still there and readable.
    doc.UnloadItem(page);

    // The bit protects the file and not its folder, so the temporary file can still be created and
    // the save gets as far as the rename.
    bool immutable = SetImmutable(target, true);
    const struct { QString path; bool run; } cases[] = {
        {target, immutable}, // rename over an immutable file fails (needs root: skipped otherwise)
        {folder, true},
    };
    for (const auto &c : cases) {
        if (!c.run)
            continue;
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_THROW(doc.SaveToFile(c.path), EFCreateError);
        // After a failed rename the save removes the temporary file it created itself.
        EXPECT_FALSE(QFile::exists(c.path + ".tmp"));
        // The document is untouched and can still be saved elsewhere.
        EXPECT_EQ(SaveBytes(doc), "<?xml version=\"1.0\" encoding=\"utf-8\"?><new><page ld=\"0\"><c/></page></new>");
    }
    // The bit has to go before the saves below, the last of which must replace this file.
    if (immutable)
        SetImmutable(target, false);
    else
        std::printf("immutable files unavailable here: only the folder case ran\n");
    EXPECT_EQ(ReadFileBytes(target), original);
    EXPECT_TRUE(QFileInfo(folder + "/inside").isDir());

    // A full disk: the write error is raised and the old file keeps every byte.
    {
        // Limited to the block, because the final save has to succeed. A failed write raises
        // another class than a file that cannot be created.
        FullDisk full(8);
        EXPECT_THROW(doc.SaveToFile(target), EWriteError);
    }
    EXPECT_EQ(ReadFileBytes(target), original);
    EXPECT_FALSE(QFile::exists(target + ".tmp"));

    // A folder that does not exist: nothing is created, the error is raised.
    EXPECT_THROW(doc.SaveToFile(dir.filePath("missing/report.fr3")), EFCreateError);
    doc.SaveToFile(target);
    // After all the failures the same document replaces the old file, and its content in memory
    // matches what was written.
    EXPECT_EQ(ReadFileBytes(target), SaveBytes(doc));
}
