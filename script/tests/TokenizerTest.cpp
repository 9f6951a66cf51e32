/*
 * Checks how TfsParser splits script text into words, numbers, strings, punctuation and line ends
 * under three sets of lexical settings. Configure applies the settings, Make adds the text, and
 * Read drives the parser by a string of kind letters, so that a table row holds the calls and the
 * expected tokens side by side. The number and string tables call the parser directly because they
 * also check where reading stops. Positions count from 1, and a failed read shows as an empty
 * token.
 */
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/Tokenizer.h"

#include <functional>

namespace {

enum Language { Pascal, Cpp, Basic };

// The lexical settings the language grammars give.
void Configure(TfsParser& p, Language language)
{
    // Clear brings back the defaults, which Pascal uses as they are apart from its keywords. The
    // other branches set what differs: Cpp sets no line comment, for instance, because the default
    // is already "//".
    p.Clear();
    switch (language) {
    case Pascal:
        for (const char* k : {"begin", "end", "if", "then", "var", "procedure"})
            p.AddKeyword(k);
        break;
    case Cpp:
        // Both block slots have to be overwritten. Left at their defaults, "{,}" and "(*,*)", they
        // would make the parser skip the body of a braced C++ block as a comment.
        p.SetCommentBlock1("/*,*/");
        p.SetCommentBlock2("/*,*/");
        p.SetStringQuotes(u'"');
        p.SetHexSequence("0x");
        p.SetSpecStrChar(true);
        p.SetCaseSensitive(true);
        for (const char* k : {"if", "else", "return", "int"})
            p.AddKeyword(k);
        break;
    case Basic:
        p.SetCommentLine1("'");
        p.SetCommentLine2("rem");
        p.SetCommentBlock1("/\\,/\\");
        p.SetCommentBlock2("/\\,/\\");
        p.SetStringQuotes(u'"');
        p.SetHexSequence("0x");
        // Line ends become tokens for GetEOL instead of spaces, and the skip character lets a
        // statement run on: "a = 1 _" with "+ 2" on the next line gives its first EOL after the 2.
        p.SetSkipEOL(false);
        p.SetSkipChar(u'_');
        for (const char* k : {"if", "then", "end", "dim"})
            p.AddKeyword(k);
        break;
    }
}

// The settings go in before the text, so the first read already follows them. Returning by value
// needs a parser that can be copied or moved, as does the reassignment in LongRunsCostNoStack.
TfsParser Make(Language language, const QString& text)
{
    TfsParser p;
    Configure(p, language);
    p.SetText(text);
    return p;
}

// Reads tokens by kind letter: w word, i ident, c char, n number, s string, e end of line
// (yields "EOL" or ""). The result joins the tokens with "|".
QString Read(TfsParser& p, const QString& kinds)
{
    QStringList out;
    for (QChar k : kinds) {
        switch (k.unicode()) {
        case 'w': out << p.GetWord(); break;
        case 'i': out << p.GetIdent(); break;
        // GetChar does not pass over spaces by itself, so without SkipSpaces the "=" in "a = 1"
        // would come out as an empty token.
        case 'c': p.SkipSpaces(); out << p.GetChar(); break;
        case 'n': out << p.GetNumber(); break;
        case 's': out << p.GetString(); break;
        case 'e': out << (p.GetEOL() ? "EOL" : ""); break;
        }
    }
    return out.join(u'|');
}

} // namespace

// An opener inside another comment has no effect, so "(* { *) x" gives x, and an unclosed comment
// runs to the end of the text. In Basic several line ends in a row give one EOL, and the end of
// the text gives none.
TEST(ScriptTokenizer, CommentsSpacesAndLineEnds)
{
    const struct
    {
        Language language;
        QString text, kinds, tokens;
    } cases[] = {
        {Pascal, "{ brace } (* paren *) // line\r\nx", "w", "x"},
        {Pascal, "(* { *) x", "w", "x"},
        {Pascal, "{ open", "w", ""},
        {Cpp, "/* a */ x // b\r\n/* unterminated", "ww", "x|"},
        // A comment after a statement leaves its line end to the grammar...
        {Basic, "a = 1 ' comment\r\nb", "wcnewe", "a|=|1|EOL|b|"},
        // ...a comment that fills a line swallows it.
        {Basic, "' whole line\r\nb", "ew", "|b"},
        {Basic, "a = 1 _\r\n + 2\r\nb", "wcncnew", "a|=|1|+|2|EOL|b"},
        {Basic, "a _ ' note\r\n _\r\n\r\n b", "wwe", "a|b|"},
        {Basic, "x\r\n\r\n\r\ny", "wewe", "x|EOL|y|"},
        // Line ends are spaces where the language says so.
        {Pascal, "x\r\ny", "ewe", "|x|"},
        // Delimiters match as written; a word delimiter does not start inside a longer word.
        {Basic, "rem comment\r\nx", "ew", "|x"},
        {Basic, "REM x", "ww", "REM|x"},
        {Basic, "remark = 1", "wcn", "remark|=|1"},
        {Basic, "/\\ block /\\ x", "w", "x"},
    };
    for (const auto& c : cases) {
        TfsParser p = Make(c.language, c.text);
        EXPECT_EQ(Read(p, c.kinds), c.tokens) << c.text.toStdString();
    }
}

// GetIdent refuses a word that is a keyword as a whole, so "beginning" passes. Case counts if the
// language says so: "Begin" is refused in Pascal, while "If" passes in Cpp. GetWord makes no
// keyword check, and a word cannot start with a digit.
TEST(ScriptTokenizer, WordsIdentifiersAndKeywords)
{
    const struct
    {
        Language language;
        QString text, kinds, tokens;
    } cases[] = {
        {Pascal, "begin", "i", ""},
        {Pascal, "Begin", "i", ""},
        {Pascal, "BEGIN", "w", "BEGIN"},
        {Pascal, "beginning", "i", "beginning"},
        {Cpp, "If", "i", "If"},
        {Cpp, "if", "i", ""},
        {Pascal, "_a1.b2", "wcw", "_a1|.|b2"},
        {Pascal, "1abc", "w", ""},
        // Letters outside ASCII are not identifier characters unless the script asks for them.
        {Pascal, "Größe", "w", "Gr"},
    };
    for (const auto& c : cases) {
        TfsParser p = Make(c.language, c.text);
        EXPECT_EQ(Read(p, c.kinds), c.tokens) << c.text.toStdString();
    }

    // GetIdent leaves a rejected keyword consumed: the grammar's backtracking resets it.
    TfsParser p = Make(Pascal, "  begin x");
    EXPECT_EQ(p.GetIdent(), "");
    // Two spaces and the five letters of the keyword are behind, so the next character is the 8th.
    EXPECT_EQ(p.Position(), 8);

    p.AddExtendedIdentChars();
    // SetText moves reading back to the start but keeps the widened character set. The emoji is a
    // pair of UTF-16 units, so both halves have to count as identifier characters for the last
    // word to come out whole.
    p.SetText(QString::fromUtf8("Größe := Ёжик1 + 😀x"));
    EXPECT_EQ(Read(p, "wccwcw"), QString::fromUtf8("Größe|:|=|Ёжик1|+|😀x"));
}

// GetChar looks at the current character and does not search ahead. In these six characters the
// space at 1, the letter at 3, the digit at 4 and the tab at 6 give an empty token, and so does
// position 7, just past the end.
TEST(ScriptTokenizer, CharactersArePunctuationOnly)
{
    TfsParser p = Make(Pascal, " +a1~\t");
    EXPECT_EQ(p.GetChar(), "");
    EXPECT_EQ(p.Position(), 1);
    p.SetPosition(2);
    EXPECT_EQ(p.GetChar(), "+");
    EXPECT_EQ(p.GetChar(), "");
    p.SetPosition(4);
    EXPECT_EQ(p.GetChar(), "");
    EXPECT_EQ(p.GetChar(), "");
    p.SetPosition(5);
    EXPECT_EQ(p.GetChar(), "~");
    EXPECT_EQ(p.GetChar(), "");
    p.SetPosition(7);
    EXPECT_EQ(p.GetChar(), "");
    EXPECT_EQ(p.Position(), 7);
}

// The longest valid number is taken and the rest left: "1.e5" stops after the 1 because no digit
// follows the point, and "2E+" gives up its exponent. A hex prefix without digits gives nothing
// and returns to its start, so "0xg" is not read as 0. Hex comes back with "$" whatever the prefix
// was, and a sign is not part of a number.
TEST(ScriptTokenizer, Numbers)
{
    const struct
    {
        Language language;
        QString text, number;
        qsizetype after; // position after the number (or where reading stopped)
    } cases[] = {
        {Cpp, "0x1F;", "$1F", 5},
        {Pascal, "$ff", "$ff", 4},
        {Pascal, "12abc", "12", 3},
        {Pascal, "1.e5", "1", 2},
        {Pascal, "1.", "1", 2},
        {Pascal, " 1.5.3", "1.5", 5},
        {Pascal, "2e10", "2e10", 5},
        {Pascal, "2E+", "2", 2},
        {Pascal, "1.5e-3x", "1.5e-3", 7},
        {Pascal, "-1", "", 1},
        {Pascal, "$", "", 1},
        {Cpp, "0xg", "", 1},
        {Cpp, "0", "0", 2},
        {Pascal, "  x", "", 3},
    };
    for (const auto& c : cases) {
        TfsParser p = Make(c.language, c.text);
        EXPECT_EQ(p.GetNumber(), c.number) << c.text.toStdString();
        // Leading spaces stay consumed even if no number follows: "  x" stops at 3, on the x.
        EXPECT_EQ(p.Position(), c.after) << c.text.toStdString();
    }
}

// Quoted parts and character codes that touch join into one token in single quotes:
// 'abc'#13#10'def' has 16 characters and stops at 17. A space ends the token, and a "#" without
// digits stays unread. "\x" takes the hex digits that follow, so \x416 is one character and a bare
// \x adds nothing. A code beyond 0x10FFFF becomes U+FFFD.
TEST(ScriptTokenizer, Strings)
{
    const struct
    {
        Language language;
        QString text, token;
        qsizetype after;
    } cases[] = {
        {Pascal, "'abc'#13#10'def'", "'abc\r\ndef'", 17},
        {Pascal, "'it''s'", "'it's'", 8},
        {Pascal, "''", "''", 3},
        {Pascal, "#$41'b'", "'Ab'", 8},
        {Pascal, " 'open\r\n'", "", 2},
        {Pascal, "'a' 'b'", "'a'", 4},
        {Pascal, "'a'#", "'a'", 4},
        {Pascal, "'tab\there'", "'tab\there'", 11},
        // Character codes and escapes yield the character they name, beyond 8 bits too.
        {Pascal, "#1046#$451", "'Жё'", 11},
        {Pascal, "#99999999999999999999", QString::fromUtf8("'\xEF\xBF\xBD'"), 22},
        {Pascal, "'Größe'", "'Größe'", 8},
        {Cpp, R"("a\nb\Nc\rd")", "'a\nb\nc\rd'", 13},
        {Cpp, R"("\x41\x416\x")", "'AЖ'", 14},
        {Cpp, R"("q\"q\\")", "'q\"q\\'", 9},
        {Cpp, R"("it's")", "'it's'", 7},
        {Cpp, "\"end\\", "", 1},
        {Cpp, "\"a\\\nb\"", "", 1},
        {Cpp, R"("\x110000")", QString::fromUtf8("'\xEF\xBF\xBD'"), 11},
        {Basic, R"("say ""hi""")", "'say \"hi\"'", 13},
    };
    for (const auto& c : cases) {
        TfsParser p = Make(c.language, c.text);
        EXPECT_EQ(p.GetString(), c.token) << c.text.toStdString();
        // A string left open gives an empty token and puts the position back on its opening quote,
        // past the leading space, hence 2 for the open string. A line end breaks a string too,
        // even after a backslash.
        EXPECT_EQ(p.Position(), c.after) << c.text.toStdString();
    }
}

// GetFRString reads up to the ">" or "]" that closes the expression, passing over quoted text and
// nested brackets: in "<a>> x" the first ">" closes the inner "<" and the second stops the read.
// Without a closer it runs to the end, even with a "[" still open.
TEST(ScriptTokenizer, BracketedReportExpressions)
{
    const struct
    {
        QString text, token;
        QChar stop;
    } cases[] = {
        {R"(Table1."Name"> x)", R"(Table1."Name")", u'>'},
        {"a[1]> x", "a[1]", u'>'},
        {"'>'> x", "'>'", u'>'},
        {R"("it's >"> x)", R"("it's >")", u'>'},
        {"<a>> x", "<a>", u'>'},
        {"x] y", "x", u']'},
        {"open [", "open [", QChar()},
    };
    for (const auto& c : cases) {
        TfsParser p = Make(Pascal, c.text);
        EXPECT_EQ(p.GetFRString(), c.token) << c.text.toStdString();
        const qsizetype stop = p.Position();
        // Position counts from 1 and QString from 0, hence stop - 1. For "open [", six characters
        // long, stop is 7 and there is no character to compare, so a null QChar stands in.
        EXPECT_EQ(stop <= c.text.size() ? c.text[stop - 1] : QChar(), c.stop) << c.text.toStdString();
    }
}

TEST(ScriptTokenizer, PositionsAsLineAndColumn)
{
    // Eleven characters, so 12 is the position just after the end. LF ends a line and CR is a
    // column like another: positions 6 and 7 are 2:3 and 2:4. The tab at 9 is one column wide.
    TfsParser p = Make(Pascal, "ab\ncd\r\n\n\txy");
    const struct
    {
        qsizetype pos;
        QString xy;
    } cases[] = {
        {1, "1:1"}, {3, "1:3"}, {4, "2:1"}, {6, "2:3"}, {7, "2:4"}, {8, "3:1"}, {9, "4:1"}, {10, "4:2"}, {12, "4:4"},
    };
    for (const auto& c : cases) {
        p.SetPosition(c.pos);
        EXPECT_EQ(p.GetXYPosition(), c.xy) << c.pos;
        const QStringList lc = c.xy.split(u':');
        // The text form puts the line first, while QPoint takes the column as x, so the two parts
        // change places.
        EXPECT_EQ(p.GetPlainPosition(QPoint(lc[1].toInt(), lc[0].toInt())), c.pos);
    }
    EXPECT_EQ(p.GetPlainPosition(QPoint(1, 0)), -1);
    EXPECT_EQ(p.GetPlainPosition(QPoint(1, 5)), -1);

    // Positions stay inside the text.
    p.SetPosition(100);
    EXPECT_EQ(p.Position(), 12);
    p.SetPosition(-5);
    EXPECT_EQ(p.GetXYPosition(), "1:1");
    TfsParser empty;
    EXPECT_EQ(empty.GetXYPosition(), "1:1");
    EXPECT_EQ(empty.GetFRString(), "");
    EXPECT_EQ(empty.GetString(), "");
}

TEST(ScriptTokenizer, ClearRestoresEveryDefault)
{
    TfsParser p;
    Configure(p, Basic);
    // The getter returns the text as it was set, while its first two parts work as opener and
    // closer.
    p.SetCommentBlock1("<<,>>,extra");
    EXPECT_EQ(p.CommentBlock1(), "<<,>>,extra");
    p.SetText("<< c >> x");
    EXPECT_EQ(p.GetWord(), "x");
    // ConstructCharset replaces the identifier characters instead of adding to them, so the c ends
    // the word. Clear has to undo this as well.
    p.ConstructCharset("ab");
    p.SetText("abc");
    EXPECT_EQ(p.GetWord(), "ab");

    p.Clear();
    EXPECT_FALSE(p.CaseSensitive());
    EXPECT_EQ(p.CommentLine1(), "//");
    EXPECT_EQ(p.CommentLine2(), "");
    EXPECT_EQ(p.CommentBlock1(), "{,}");
    EXPECT_EQ(p.CommentBlock2(), "(*,*)");
    EXPECT_EQ(p.HexSequence(), "$");
    EXPECT_TRUE(p.SkipChar().isNull());
    EXPECT_TRUE(p.SkipEOL());
    EXPECT_EQ(p.StringQuotes(), u'\'');
    EXPECT_FALSE(p.SpecStrChar());
    EXPECT_TRUE(p.Keywords().isEmpty());
    EXPECT_TRUE(p.IsIdentChar(u'_') && p.IsIdentChar(u'Z') && p.IsIdentChar(u'7'));
    EXPECT_FALSE(p.IsIdentChar(u'$') || p.IsIdentChar(QChar(0xE9)) || p.IsIdentChar(QChar(0x416)));
    // The text stays.
    EXPECT_EQ(p.Text(), "abc");

    // The keyword list is sorted and holds a keyword once, whatever its case.
    for (const char* k : {"end", "Begin", "BEGIN", "and"})
        p.AddKeyword(k);
    // The first spelling added stays, so BEGIN is dropped in favour of Begin. The order ignores
    // case; by character code Begin would come before and.
    EXPECT_EQ(p.Keywords(), QStringList({"and", "Begin", "end"}));
}

// The single word lies behind 200000 continuation marks, then behind 300000 comments. Skipping has
// to loop: one nested call for each skipped piece could exhaust the stack.
TEST(ScriptTokenizer, LongRunsCostNoStack)
{
    TfsParser p = Make(Basic, QString("_ ").repeated(200000) + "x");
    EXPECT_EQ(p.GetWord(), "x");
    p = Make(Pascal, QString("{}(**)//\n").repeated(100000) + "y");
    EXPECT_EQ(p.GetWord(), "y");
}
