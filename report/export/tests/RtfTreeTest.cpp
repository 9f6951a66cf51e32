/*
 * Parses short RTF texts with TGmlRtf and compares the node tree, the bytes written back and the
 * font and colour tables with literal expectations. Dump and Tables turn a parsed document into
 * one line of text and Written serializes it, so a failure shows readable strings. A table of
 * cases runs through one parameterized test; the tests after it check exception messages, limits
 * and edits of a live tree. Nodes are reached by position from Root(), so the indexes depend on
 * the exact RTF literal. The last test sends a document through RtfExportContent.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Streams.h"
#include "platform/testmain/ExceptionMessage.h"
#include "report/export/RtfTree.h"
#include "report/export/tests/RtfTreeFlow.h"

#include <memory>

namespace {

QByteArray Written(const TGmlRtfNode *node)
{
    TMemoryStream out;
    node->Serialize(&out);
    return out.Bytes();
}

// The root adds no braces of its own, so the result is the document's groups alone: "{\b bold}"
// comes back with a single pair.
QByteArray Written(const TGmlRtf &document)
{
    return Written(document.Root());
}

// The tree as text: {…} group, \word or \word=value, "text" (CR and LF shown as \r \n),
// #value for a hexadecimal escape, sym(c) for a control symbol; sub-nodes separated by blanks.
QByteArray Dump(const TGmlRtfNode *node)
{
    // Sub-nodes are dumped first, depth first, with a blank before each but the first. The casts
    // below then pick the node's own form: a group wraps this text in braces, while a word, text,
    // number or symbol leaves it out.
    QByteArray sub;
    for (int i = 0; i < node->NodesCount(); ++i)
        sub += (i ? " " : "") + Dump(node->Node(i));
    if (dynamic_cast<const TGmlRtfGroup *>(node))
        return '{' + sub + '}';
    // HasValue is asked first because GetValue raises on a word without a number. The output keeps
    // \b apart from \b0, which becomes \b=0.
    if (auto *word = dynamic_cast<const TGmlRtfControl *>(node))
        return '\\' + word->GetHeader() + (word->HasValue() ? '=' + QByteArray::number(word->GetValue()) : "");
    // A text node keeps the line breaks that Serialize leaves out, so they are made visible here.
    // CrLfDropped relies on this: the tree has \r\n, the written bytes do not.
    if (dynamic_cast<const TGmlRtfText *>(node))
        return '"' + node->GetBody().replace("\r", "\\r").replace("\n", "\\n") + '"';
    // The value is printed in decimal, so \'E9 appears as #233.
    if (auto *number = dynamic_cast<const TGmlRtfNumber *>(node))
        return '#' + QByteArray::number(number->Value);
    if (auto *symbol = dynamic_cast<const TGmlRtfSymbol *>(node))
        return "sym(" + QByteArray(1, symbol->Symbol) + ')';
    return sub;  // the root
}

// The font and colour tables as "f0/204/Arial" and "\red…" entries, separated by blanks.
QByteArray Tables(const TGmlRtf &document)
{
    QByteArrayList entries;
    for (int i = 0; i < document.FontsCount(); ++i) {
        const TGmlRtfFont *font = document.Font(i);
        // GetIndex is the number that "\f" words refer to, which need not equal the position i.
        // The name comes without the ";" that closes it in the text node.
        entries << "f" + QByteArray::number(font->GetIndex()) + '/' + QByteArray::number(font->GetCharset()) + '/' +
                       font->GetName();
    }
    // The empty automatic entry is not among these colours, so Color(0) is the one that \cf1
    // refers to.
    for (int i = 0; i < document.ColorsCount(); ++i)
        entries << document.Color(i)->Serialize();
    return entries.join(' ');
}

// One row of the table: the input, the expected Dump, the expected bytes of the first writing and
// the expected Tables text.
struct ParseCase
{
    const char *name;
    QByteArray rtf;
    QByteArray tree;
    QByteArray written;
    // Rows without a font or colour table leave this out and thereby expect that no entries were
    // found.
    QByteArray tables = {};
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ParseCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class RtfTreeParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(RtfTreeParse, TreeAndBytesWrittenAndWrittenAgainStably)
{
    const ParseCase &c = GetParam();
    TGmlRtf document(c.rtf);
    EXPECT_EQ(Dump(document.Root()).toStdString(), c.tree.toStdString());
    EXPECT_EQ(Written(document).toStdString(), c.written.toStdString());
    EXPECT_EQ(Tables(document).toStdString(), c.tables.toStdString());

    // From the second writing on, the bytes no longer change.
    TGmlRtf again(c.written);
    // The first writing may still change on the second pass, so c.written is not compared with it.
    // In TwoBlanks the first writing ends \i with a blank because a text of line breaks follows.
    // Parsed again, that blank is a delimiter and the text is gone, so the second writing has
    // \i\b0.
    const QByteArray second = Written(again);
    TGmlRtf third(second);
    EXPECT_EQ(Written(third).toStdString(), second.toStdString());
}

// Fields follow the order of ParseCase. Raw strings hold the trees so that their quotes and
// backslashes need no escapes. NulEndsTheList passes the length 7 explicitly, because a QByteArray
// built from the bare literal would stop at the zero byte and never hold "{b}".
const ParseCase parseCases[] = {
    {"Bold", "{\\b bold}", R"({\b "bold"})", "{\\b bold}"},
    {"NegativeValue", "{\\fs-20 x}", R"({\fs=-20 "x"})", "{\\fs-20 x}"},
    {"PlusSignDropped", "{\\fs+20 x}", R"({\fs=20 "x"})", "{\\fs20 x}"},
    {"HexEscape", "{\\'E9\\'0a}", R"({#233 #10})", "{\\'e9\\'0a}"},
    {"EscapedSymbols", "{a\\{b\\}c\\\\d\\~}", R"({"a" sym({) "b" sym(}) "c" sym(\) "d" sym(~)})",
     "{a\\{b\\}c\\\\d\\~}"},
    {"CrLfDropped", "{one\r\ntwo}", R"({"one\r\ntwo"})", "{onetwo}"},
    {"ColorTableWithAutomaticEntry", "{\\colortbl;\\red255\\green0\\blue0;}",
     R"({\colortbl ";" \red=255 \green=0 \blue=0 ";"})", "{\\colortbl ;\\red255\\green0\\blue0 ;}",
     "\\red255\\green0\\blue0"},
    {"FontTable", "{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}}}",
     R"({\rtf=1 {\fonttbl {\f=0 \fcharset=204 "Arial;"}}})", "{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}}}",
     "f0/204/Arial"},
    // An empty group is a group; the groups around it form as usual.
    {"EmptyGroupInsideGroup", "{\\rtf1{}{\\b x}}", R"({\rtf=1 {} {\b "x"}})", "{\\rtf1{}{\\b x}}"},
    // Bytes 0x81..0x83 (cp1251 letters) are text, not structure.
    {"Cp1251TextWithHighBytes", "{\\f0 \x81\x82\x83 \xc0}", "{\\f=0 \"\x81\x82\x83 \xc0\"}",
     "{\\f0 \x81\x82\x83 \xc0}"},
    // 32 letters at most: the 33rd starts a text, and a blank keeps them apart when written.
    {"ThirtyThreeLetters", "{\\abcdefghijklmnopqrstuvwxyzabcdefg}", R"({\abcdefghijklmnopqrstuvwxyzabcdef "g"})",
     "{\\abcdefghijklmnopqrstuvwxyzabcdef g}"},
    // Ten digits at most; the eleventh is text.
    {"ElevenDigits", "{\\fs12345678901}", R"({\fs=1234567890 "1"})", "{\\fs1234567890 1}"},
    {"LargestValues", "{\\a2147483647\\b-2147483648}", R"({\a=2147483647 \b=-2147483648})",
     "{\\a2147483647\\b-2147483648}"},
    // The blank after a word is its delimiter; a second blank is text.
    {"TwoBlanks", "{\\b  x\\i\r\n\\b0 y}", R"({\b " x" \i "\r\n" \b=0 "y"})", "{\\b  x\\i \\b0 y}"},
    {"QuoteWithoutHexDigits", "{\\'4z}", R"({sym(') "4z"})", "{\\'4z}"},
    // A lone backslash at the end carries no symbol: the list ends before it.
    {"TrailingBackslash", "{\\b x}\\", R"({\b "x"})", "{\\b x}"},
    // An unclosed group ends the list.
    {"UnclosedGroup", "{\\b x}{\\i y", R"({\b "x"})", "{\\b x}"},
    {"NulEndsTheList", QByteArray("{a}\0{b}", 7), R"({"a"})", "{a}"},
};

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RtfTreeParse, testing::ValuesIn(parseCases),
                         [](const testing::TestParamInfo<ParseCase> &info) { return info.param.name; });

// ---- messages --------------------------------------------------------------------------------

// Reaches the scanner's stack.
class ScannerProbe : public TGmlRtf
{
public:
    using TGmlRtf::TGmlRtf;
    using TGmlRtf::Pop;
};

TEST(RtfTreeMessages, TextAndScanner)
{
    // One byte and no bytes are both refused by the constructor, even though the quoted range
    // equals the quoted bounds.
    EXPECT_EQ(MessageOf<Exception>([] { TGmlRtf("x"); }), "Range for parsing [0, 1) is out of bounds [0, 1)");
    EXPECT_EQ(MessageOf<Exception>([] { TGmlRtf(""); }), "Range for parsing [0, 0) is out of bounds [0, 0)");

    // Six bytes, so the valid positions are 0 to 5; the calls below take both ends and the first
    // position beyond each.
    ScannerProbe document("{\\b x}");
    EXPECT_EQ(document.Char(0), '{');
    EXPECT_EQ(document.Char(5), '}');
    EXPECT_EQ(MessageOf<Exception>([&] { document.Char(6); }), "The specified index 6 is out of bounds [0, 5]");
    EXPECT_EQ(MessageOf<Exception>([&] { document.Char(-1); }), "The specified index -1 is out of bounds [0, 5]");
    // A finished parse leaves nothing on the stack, so the first Pop raises.
    EXPECT_EQ(MessageOf<Exception>([&] { document.Pop(true); }), "Parser stack is empty");
}

TEST(RtfTreeMessages, NodeRanges)
{
    TGmlRtf document("{\\b x\\i y}");
    TGmlRtfNode *group = document.Root()->Node(0);
    ASSERT_EQ(group->NodesCount(), 4);
    TMemoryStream out;
    // The group holds \b, "x", \i and "y", indexes 0 to 3. The pairs are a negative start, a
    // reversed range, an end one past the last node, and a start past the last node with an open
    // end.
    for (const auto &bounds : {std::pair{-1, 2}, {2, 1}, {0, 4}, {4, -1}}) {
        const int from = bounds.first;
        const int to = bounds.second;
        // An end of -1 stands for the last node and is replaced before the message is made, so {4,
        // -1} is reported as [4, 3].
        const QByteArray range = '[' + QByteArray::number(from) + ", " + QByteArray::number(to == -1 ? 3 : to) + ']';
        EXPECT_EQ(MessageOf<Exception>([&] { group->Select(from, to); }), "Invalid range of subnodes " + range);
        EXPECT_EQ(MessageOf<Exception>([&] { group->SerializeSubNodes(&out, from, to); }),
                  "Invalid range " + range + " for serialization");
    }
    // The range is checked before any output, so a refused call leaves the stream empty.
    EXPECT_EQ(out.Size(), 0);
    // A node without sub-nodes writes nothing, whatever the range.
    group->Node(1)->SerializeSubNodes(&out, 3, 1);
    EXPECT_EQ(out.Size(), 0);

    // The node names the group as its parent but was never put in the group's list, a state in
    // which a search for its own position must fail.
    TGmlRtfText stray(&document);
    stray.Parent = group;
    EXPECT_EQ(MessageOf<Exception>([&] { stray.SelfSubIndex(); }),
              "RTF node is not contained in the list of parent's subnodes");
    EXPECT_EQ(MessageOf<Exception>([&] { stray.Remove(false); }),
              "RTF node is not contained in the list of parent's subnodes");
    // Without a parent the answer is -1 and not an exception, so callers have to tell the two
    // cases apart.
    stray.Parent = nullptr;
    EXPECT_EQ(stray.SelfSubIndex(), -1);

    auto *bold = dynamic_cast<TGmlRtfControl *>(group->Node(0));
    ASSERT_TRUE(bold);
    EXPECT_EQ(MessageOf<Exception>([&] { bold->GetValue(); }), "RTF control word doesn't have a value");
}

TEST(RtfTreeMessages, ColorTables)
{
    // The entries have a repeated \red, a second colour that stops after \red, and a colour
    // without \red.
    for (const char *rtf : {"{\\colortbl;\\red255\\red0\\green0\\blue0;}", "{\\colortbl;\\red1\\green2\\blue3;\\red4;}",
                            "{\\colortbl;\\green2\\blue3;}"}) {
        // The object needs a name: TGmlRtf(rtf); as a statement would declare a new variable rtf
        // and parse nothing.
        EXPECT_EQ(MessageOf<Exception>([&] { TGmlRtf document(rtf); }), "Invalid RTF color table") << rtf;
    }
}

TEST(RtfTreeMessages, ValueBeyond32Bits)
{
    // Both numbers have ten digits and so pass the digit limit; they lie one beyond the 32-bit
    // range on either side. The row LargestValues holds the neighbours that are accepted.
    EXPECT_EQ(MessageOf<EConvertError>([] { TGmlRtf("{\\fs2147483648 x}"); }),
              "'2147483648' is not a valid integer value");
    EXPECT_EQ(MessageOf<EConvertError>([] { TGmlRtf("{\\fs-2147483649 x}"); }),
              "'-2147483649' is not a valid integer value");
}

TEST(RtfTreeMessages, NestingIsLimited)
{
    const int limit = TGmlRtf::MaxNesting;
    // Exactly the limit is accepted, and FindAll and Serialize must also reach the innermost
    // group.
    TGmlRtf deepest(QByteArray(limit, '{') + "\\b x" + QByteArray(limit, '}'));
    EXPECT_EQ(deepest.Root()->FindAll("b").size(), 1u);
    EXPECT_EQ(Written(deepest), QByteArray(limit, '{') + "\\b x" + QByteArray(limit, '}'));

    const QString refusal = "RTF groups are nested deeper than 1000 levels";
    EXPECT_EQ(MessageOf<Exception>([&] { TGmlRtf(QByteArray(limit + 1, '{') + QByteArray(limit + 1, '}')); }),
              refusal);
    // These groups are never closed, yet the result is the refusal and not a list that ends early
    // as in UnclosedGroup: depth is checked while groups open.
    EXPECT_EQ(MessageOf<Exception>([] { TGmlRtf(QByteArray(100000, '{')); }), refusal);
    EXPECT_EQ(MessageOf<Exception>([] { TGmlRtf("{\\rtf1{\\b x}" + QByteArray(100000, '{')); }), refusal);
}

// ---- tree operations -------------------------------------------------------------------------

TEST(RtfTreeOperations, FindAgainstFindAll)
{
    // The outer group has four sub-nodes: \rtf1, {\b x}, \b and {\i\b y}. The three \b words are
    // thus one inside a group, one directly below and one second in its group.
    TGmlRtf document("{\\rtf1{\\b x}\\b{\\i\\b y}}");
    TGmlRtfNode *rtf = document.Root()->Node(0);
    TGmlRtfNode *first = rtf->Node(1)->Node(0);
    TGmlRtfNode *second = rtf->Node(2);
    TGmlRtfNode *third = rtf->Node(3)->Node(1);

    EXPECT_EQ(rtf->Find("b"), first);
    EXPECT_EQ(rtf->FindAll("b"), (TGmlRtfNodeList{first, second, third}));
    // The second argument caps the number of hits, taken in document order.
    EXPECT_EQ(rtf->FindAll("b", 2), (TGmlRtfNodeList{first, second}));
    EXPECT_EQ(rtf->FindAll("b", 1), (TGmlRtfNodeList{first}));
    EXPECT_EQ(rtf->Find("nothing"), nullptr);
    EXPECT_TRUE(rtf->FindAll("nothing").empty());

    // The node itself: FindAll tests it, Find does not.
    EXPECT_EQ(second->Find("b"), nullptr);
    EXPECT_EQ(second->FindAll("b"), TGmlRtfNodeList{second});

    // The empty name: every node for FindAll; for Find, the first node with an empty header.
    const TGmlRtfNodeList all = rtf->FindAll("");
    // Ten nodes, parents before children: the group itself, \rtf1, {\b x} with its two, the lone
    // \b, and {\i\b y} with its three.
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[0], rtf);
    EXPECT_EQ(all[1], rtf->Node(0));
    EXPECT_EQ(all[2], rtf->Node(1));
    EXPECT_EQ(all[9], rtf->Node(3)->Node(2));
    EXPECT_EQ(rtf->FindAll("", 3).size(), 3u);
    // Node(0) is skipped because its header is "rtf"; the group after it has none.
    EXPECT_EQ(rtf->Find(""), rtf->Node(1));
}

TEST(RtfTreeOperations, RemoveWithAndWithoutDestroy)
{
    TGmlRtf document("{\\rtf1{\\b x}\\i y}");
    TGmlRtfNode *rtf = document.Root()->Node(0);
    TGmlRtfNode *group = rtf->Node(1);
    TGmlRtfNode *italic = rtf->Node(2);

    italic->Remove(false);
    EXPECT_EQ(italic->Parent, nullptr);
    EXPECT_EQ(Written(document), "{\\rtf1{\\b x}y}");
    // Still the document's: it can go back into the tree.
    rtf->Nodes().push_back(italic);
    // Adding to Nodes() does not set Parent; UpdateParent does, and SelfSubIndex needs it to find
    // the list. The word comes back last, at index 3 behind \rtf1, the group and the text.
    rtf->UpdateParent();
    EXPECT_EQ(italic->SelfSubIndex(), 3);
    EXPECT_EQ(Written(document), "{\\rtf1{\\b x}y\\i}");

    // From here on the pointer group must not be used. With the group gone, \rtf1 stands directly
    // before the text "y", so a delimiting blank appears in the output.
    group->Remove(true);
    EXPECT_EQ(Written(document), "{\\rtf1 y\\i}");
    EXPECT_EQ(document.Root()->FindAll("").size(), 5u);  // root, rtf, text, i
    EXPECT_EQ(document.Root()->Find("b"), nullptr);
}

TEST(RtfTreeOperations, SelectSharesNodesAndFreeingTheGroupKeepsThem)
{
    TGmlRtf document("{\\rtf1\\pard\\b x\\par\\b0 y}");
    TGmlRtfNode *rtf = document.Root()->Node(0);
    // Both ends are inclusive and -1 means the last node, so 2 to 6 gives five nodes.
    const TGmlNodeList selected = rtf->Select(2, -1);
    ASSERT_EQ(selected.size(), 5u);
    EXPECT_EQ(selected.front(), rtf->Node(2));
    EXPECT_EQ(selected.back(), rtf->Node(6));
    EXPECT_EQ(rtf->Select(1, 1), TGmlNodeList{rtf->Node(1)});

    {
        // The inner block makes the group die before the checks that follow; the seven nodes it
        // partly shared must still be in the tree.
        auto group = std::make_unique<TGmlRtfGroup>(&document);
        group->SetNodes(selected);
        EXPECT_EQ(Written(group.get()), "{\\b x\\par\\b0 y}");
        // An edit through the group is an edit of the tree.
        dynamic_cast<TGmlRtfControl *>(group->Node(0))->SetValue(1);
    }
    EXPECT_EQ(Written(document), "{\\rtf1\\pard\\b1 x\\par\\b0 y}");
    EXPECT_EQ(rtf->NodesCount(), 7);
}

TEST(RtfTreeOperations, UpdateParentAndDestroyTree)
{
    TGmlRtf document("{\\rtf1{\\b x{\\i y}}z}");
    TGmlRtfNode *rtf = document.Root()->Node(0);
    TGmlRtfNode *inner = rtf->Node(1);
    EXPECT_EQ(inner->Parent, rtf);
    EXPECT_EQ(inner->Node(2)->Node(0)->Parent, inner->Node(2));

    TGmlRtfGroup other(&document);
    other.SetNodes(inner->Select(0, -1));
    // Two lists now hold the same nodes, and Parent names whichever owner called UpdateParent
    // last.
    other.UpdateParent();
    EXPECT_EQ(inner->Node(0)->Parent, &other);
    inner->UpdateParent();
    EXPECT_EQ(inner->Node(0)->Parent, inner);
    // Emptied so that other no longer points at the nodes when DestroyTree runs on inner.
    other.SetNodes({});

    inner->DestroyTree();
    EXPECT_TRUE(inner->Empty());
    EXPECT_EQ(inner->Parent, rtf);
    EXPECT_EQ(Written(document), "{\\rtf1{}z}");
    EXPECT_EQ(document.Root()->FindAll("").size(), 5u);  // root, rtf, rtf1, {}, z
}

TEST(RtfTreeOperations, NodeAndCopyBounds)
{
    TGmlRtf document("{\\b x}");
    TGmlRtfNode *group = document.Root()->Node(0);
    // An index out of range gives null here, unlike Select, which raises.
    EXPECT_EQ(group->Node(-1), nullptr);
    EXPECT_EQ(group->Node(2), nullptr);
    EXPECT_NE(group->Node(1), nullptr);
    EXPECT_EQ(document.Root()->Node(1), nullptr);

    EXPECT_EQ(document.Copy(1, 2), "\\b");
    // A count past the end is cut to what is left, and a start right at the end, as with 6 below,
    // gives nothing.
    EXPECT_EQ(document.Copy(4, 100), "x}");
    EXPECT_EQ(document.Copy(2, 0), "");
    EXPECT_EQ(document.Copy(6, 1), "");
    char buffer[8] = {};
    // The return value is the number of bytes copied. The count is cut to the 3 bytes left in the
    // document, not to the size of the buffer, which the call does not know.
    EXPECT_EQ(document.Copy(3, 100, buffer), 3);
    EXPECT_EQ(QByteArray(buffer, 3), " x}");
    EXPECT_EQ(document.Copy(6, 4, buffer), 0);
    EXPECT_EQ(document.Copy(2, 0, buffer), 0);

    // Explicit text wins over the stretch of the document.
    TGmlStr str{1, 2, {}};
    EXPECT_EQ(document.Copy(str), "\\b");
    group->Node(0)->SetHeader("i");
    group->Node(1)->SetBody("italic");
    EXPECT_EQ(Written(document), "{\\i italic}");
}

TEST(RtfTreeFlow, FirstPardOnRenumberedIntoOtherTables)
{
    TGmlRtf document("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204 Times;}}"
                     "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                     "\\pard\\f1\\cf2 one\\par\\pard\\f0\\cf1 two\\f1 three\\par}");
    // Both tables start with an entry so that numbers must shift: Times becomes font 0, Arial is
    // appended as 1, and red and blue follow as colours 2 and 3.
    RtfTables tables;
    tables.Fonts << "\\fcharset204 Times";
    tables.Colors << "\\red1\\green2\\blue3";
    // Arial turns \f0 into \f1 first; the done flags then keep the Times pass, 1 to 0, from
    // turning that word back. The call also removes the \pard words from the document, so a second
    // export of it would raise.
    EXPECT_EQ(RtfExportContent(document, tables), "{\\f0\\cf3 one\\par\\f1\\cf2 two\\f0 three\\par}");
    EXPECT_EQ(tables.Fonts, (QByteArrayList{"\\fcharset204 Times", "\\fcharset0 Arial"}));
    EXPECT_EQ(tables.Colors, (QByteArrayList{"\\red1\\green2\\blue3", "\\red255\\green0\\blue0", "\\red0\\green0\\blue255"}));
    EXPECT_EQ(tables.Serialize(), "{\\fonttbl{\\f0\\fcharset204 Times;}{\\f1\\fcharset0 Arial;}}"
                                  "{\\colortbl;\\red1\\green2\\blue3;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}");

    TGmlRtf plain("{\\rtf1 no paragraphs}");
    EXPECT_EQ(MessageOf<Exception>([&] { RtfExportContent(plain, tables); }),
              "RTF text in a memo does not contain \\pard tags");
}

} // namespace
