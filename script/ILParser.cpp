/*
 * Turns script text into an XML intermediate form by interpreting a grammar, a tree of elements,
 * by recursive descent with backtracking. A parse starts at the grammar's "program" rule; each
 * element matched moves the tokenizer on and may append XML lines to FLines, while a failure
 * rewinds the tokenizer and drops the lines of a failed node. Used units are parsed by nested
 * parsers that share the script object, and their XML is put in place of the clause that names
 * them. Only a parse that ends with no recorded error has its lines joined and loaded as a
 * document. A language must be selected before the grammar is walked, and the error text and
 * position are handed to the script at the end.
 */
#include "script/ILParser.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "script/Interpreter.h"

#include <QFileInfo>
#include <QStringDecoder>

using fsgrammar::Element;
using fsgrammar::Kind;

QString SNestedTooDeeply = QStringLiteral("Program nested too deeply");
QString SSyntaxError = QStringLiteral("Syntax error");

namespace {

// Rule activations one parse may nest. Far beyond any real program (a few hundred levels of
// brackets or blocks) and far below what the stack holds.
constexpr int MaxDepth = 4000;

const QString ProgramRule = QStringLiteral("program");

// A unit file: UTF-8 when it is valid UTF-8, else the system ANSI page.
QString DecodeUnitFile(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the file count as an error, so a file
    // ending in a lone E9 byte is read as ANSI.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Naming QString here forces the conversion at once; hasError() on the next line tells nothing
    // until the bytes have been decoded.
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? AnsiToUnicode(bytes) : text;
}

// The value of an attribute in an IL line written by this parser, as written (escaped).
QString RawAttribute(const QString& line, const QString& name)
{
    // The leading space keeps a search for "text" from matching the tail of a longer attribute
    // name such as "addtext".
    const QString pattern = u' ' + name + QStringLiteral("=\"");
    const qsizetype at = line.indexOf(pattern);
    if (at < 0)
        return QString();
    const qsizetype start = at + pattern.size();
    const qsizetype end = line.indexOf(u'"', start);
    return line.mid(start, (end < 0 ? line.size() : end) - start);
}

} // namespace

TfsILParser::TfsILParser(TfsScript* script) : FScript(script), FILScript(std::make_unique<TfsXMLDocument>())
{
}

TfsILParser::~TfsILParser() = default;

TfsXMLItem* TfsILParser::GrammarRoot() const
{
    return FGrammar ? FGrammar->Document()->Root() : nullptr;
}

// Works without a script object, unlike MakeILScript, which needs one.
void TfsILParser::SelectLanguage(const QString& name)
{
    FTokenizer.Clear();
    NeedDeclareVars = true;
    FLanguageName = name;
    FGrammar = fsgrammar::GrammarOf(name);
    const QString text = FTokenizer.Text();
    FTokenizer = FGrammar->Tokenizer();
    FTokenizer.SetText(text);
    NeedDeclareVars = FGrammar->NeedDeclareVars();
    // Must follow the assignment of the grammar's tokenizer, which would overwrite the added
    // characters.
    if (FScript && FScript->ExtendedIdentChars)
        FTokenizer.AddExtendedIdentChars();
}

// Returns true only when the text matched and no error is recorded; on failure ILScript stays
// cleared. A language picked by a "#language" line stays selected for the next text given to the
// same parser.
bool TfsILParser::MakeILScript(const QString& text)
{
    FLines.clear();
    FErrorMessage.clear();
    FErrorPos.clear();
    FErrorTerm = false;
    FAborted = false;
    FFurthest = 1;
    FILScript->Clear();
    // Only the outermost parser has no unit name. A nested one must leave the field alone, or the
    // name of a unit that failed earlier would be lost.
    if (UnitName.isEmpty())
        FScript->CompileErrorUnit.clear();
    if (!FGrammar)
        SelectLanguage(FScript->SyntaxType);

    // A first line "#language NAME" selects the language of the rest of the text.
    qsizetype start = 1;
    // "#language" fills indexes 0 to 8, so index 9 must not continue the word: "#languages" is
    // ordinary text.
    if (text.startsWith(u'#') && QStringView(text).mid(1, 8).compare(u"language", Qt::CaseInsensitive) == 0
        && (text.size() == 9 || !FTokenizer.IsIdentChar(text[9]))) {
        const qsizetype cr = text.indexOf(u'\r', 9);
        SelectLanguage(text.mid(9, (cr < 0 ? text.size() : cr) - 9).trimmed());
        // Tokenizer positions count from 1, string indexes from 0, and the line ends in CR LF. In
        // "#language X" the CR has index 11, so parsing starts at position 14, the first character
        // of the next line. Without a CR nothing is left to parse.
        start = cr < 0 ? text.size() + 1 : cr + 3;
    }
    FTokenizer.SetText(text);
    FTokenizer.SetPosition(start);
    Reached(FTokenizer.Position());

    const Element* program = FGrammar->Rule(ProgramRule);
    bool matched = !program || MatchGrammarRule(program);

    // Without an end marker, text the program did not take would silently be dropped.
    if (matched && FErrorMessage.isEmpty() && FGrammar->WholeText()) {
        do
            FTokenizer.SkipSpaces();
        while (FTokenizer.GetEOL());
        if (FTokenizer.Position() <= FTokenizer.Length())
            RecordError(FGrammar->ErrorMessage(QStringLiteral("err3")), FTokenizer.Position(), false);
    }
    // A program that failed must not pass for one that compiled: when no element recorded an
    // error, the error is where the parse got furthest.
    if (!matched && FErrorMessage.isEmpty())
        RecordError(FGrammar->ErrorMessage(QStringLiteral("err3")), FFurthest, false);
    // An element can record an error inside an optional part or a later loop pass and the program
    // still match; the recorded error decides.
    if (!FErrorMessage.isEmpty())
        matched = false;

    if (matched) {
        QString xml = QStringLiteral("<?xml version=\"1.0\"?>\r\n<program>\r\n");
        for (const QString& line : FLines) {
            xml += line;
            xml += QLatin1String("\r\n");
        }
        xml += QLatin1String("</program>\r\n");
        TStringStream stream(xml.toUtf8());
        FILScript->LoadFromStream(&stream);
        auto* types = new TfsXMLItem;
        types->Assign(GrammarRoot()->FindItem(QStringLiteral("types")));
        FILScript->Root()->AddItem(types);
    }
    FLines.clear();
    FScript->CompileErrorAt = FErrorPos;
    FScript->CompileErrorText = FErrorMessage;
    return matched;
}

// Matches one element and then, for kinds that do not return early, its children in order as the
// continuation. Switches, loops and optional elements return from the switch statement, so their
// own node and add texts are not written.
bool TfsILParser::MatchGrammarRule(const Element* e)
{
    if (FAborted)
        return false;
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(++d) {}
        // Runs on every way out, including the exception for an unresolved call, so the depth
        // stays balanced.
        ~DepthGuard() { --depth; }
    } guard(FDepth);
    if (FDepth > MaxDepth) {
        FTokenizer.SkipSpaces();
        FErrorMessage = SNestedTooDeeply;
        FErrorPos = FTokenizer.GetXYPosition();
        FErrorTerm = false;
        // From here each further call returns false at once, which unwinds the whole parse and
        // keeps this message as the error.
        FAborted = true;
        return false;
    }

    const qsizetype start = FTokenizer.Position();
    // Lines from this index on were written by this element. It is passed on by reference because
    // inlining units moves it.
    qsizetype entryCount = FLines.size();
    QString token;
    bool matched = false;
    switch (e->kind) {
    case Kind::Char:
    case Kind::Keyword:
    case Kind::Ident:
    case Kind::Number:
    case Kind::String:
    case Kind::FRString:
        matched = MatchToken(e, token);
        if (matched)
            Reached(FTokenizer.Position());
        break;
    case Kind::Eol:
        matched = FTokenizer.GetEOL();
        if (matched)
            Reached(FTokenizer.Position());
        break;
    case Kind::Sequence:
        matched = true;
        break;
    case Kind::Switch:
    case Kind::OptionalSwitch:
        // The first alternative that matches wins, so their order in the grammar matters.
        for (const Element* child : e->children)
            if (MatchGrammarRule(child))
                return true;
        if (e->kind == Kind::OptionalSwitch)
            return true;
        RecordSyntaxError(e, start);
        return false;
    case Kind::Loop:
    case Kind::OptionalLoop:
        return MatchLoop(e, start);
    case Kind::Optional:
        for (const Element* child : e->children)
            if (!MatchGrammarRule(child)) {
                FTokenizer.SetPosition(start);
                break;
            }
        return true;
    case Kind::Call:
        if (!e->callee)
            throw Exception(SInvalidLanguage);
        matched = MatchGrammarRule(e->callee);
        break;
    }

    bool result = matched;
    if (matched) {
        // A node on an ordinary element closes before its children run and so wraps only what the
        // element itself wrote, such as the lines of a called rule. A rule's node is written after
        // the children and wraps them too.
        if (!e->isRule)
            EmitILNode(e, true, start, entryCount);
        if (!e->add.isEmpty())
            FLines.append(u'<' + e->add + QStringLiteral(" text=\"")
                          + StrToXML(e->hasAddText ? e->addText : token) + QStringLiteral("\" pos=\"")
                          + FTokenizer.GetXYPosition() + QStringLiteral("\"/>"));
        for (const Element* child : e->children)
            if (!MatchGrammarRule(child)) {
                result = false;
                break;
            }
    } else {
        RecordSyntaxError(e, start);
    }
    if (!result)
        FTokenizer.SetPosition(start);
    if (e->isRule)
        EmitILNode(e, result, start, entryCount);
    return result;
}

bool TfsILParser::MatchToken(const Element* e, QString& token)
{
    switch (e->kind) {
    case Kind::Char:
        if (!e->noSkip)
            FTokenizer.SkipSpaces();
        token = FTokenizer.GetChar();
        break;
    case Kind::Keyword: token = FTokenizer.GetWord(); break;
    case Kind::Ident: token = FTokenizer.GetIdent(); break;
    case Kind::Number: token = FTokenizer.GetNumber(); break;
    case Kind::String: token = FTokenizer.GetString(); break;
    default: {
        // A bracketed report expression becomes a call of Get with its text, written at once.
        token = FTokenizer.GetFRString();
        const QString pos = QStringLiteral(" pos=\"") + FTokenizer.GetXYPosition() + u'"';
        FLines.append(QStringLiteral("<dsgn") + pos + u'>');
        FLines.append(QStringLiteral("<node text=\"Get\"") + pos + QStringLiteral("/>"));
        FLines.append(QStringLiteral("<expr") + pos + u'>');
        FLines.append(QStringLiteral("<string text=\"'") + StrToXML(token) + u'\'' + u'"' + pos
                      + QStringLiteral("/>"));
        FLines.append(QStringLiteral("</expr>"));
        FLines.append(QStringLiteral("</dsgn>"));
        break;
    }
    }
    // An empty token means that the tokenizer found none of this kind; an element without text
    // accepts any token that was found.
    if (token.isEmpty())
        return false;
    if (e->text.isEmpty())
        return true;
    return FTokenizer.CaseSensitive() ? token == e->text : token.compare(e->text, Qt::CaseInsensitive) == 0;
}

// Repeats the children, with the element's text, if any, as separator. For "a, b" pass 1 takes a
// and the comma, pass 2 takes b and finds no comma, and the loop matches with two passes.
bool TfsILParser::MatchLoop(const Element* e, qsizetype start)
{
    int passes = 0;
    bool lastFailed = false;
    for (;;) {
        ++passes;
        const qsizetype passStart = FTokenizer.Position();
        for (const Element* child : e->children)
            if (!MatchGrammarRule(child)) {
                lastFailed = true;
                break;
            }
        // A pass that consumed nothing ends the loop; children that are all optional would
        // otherwise repeat for ever.
        if (lastFailed || FTokenizer.Position() == passStart)
            break;
        if (!e->text.isEmpty()) {
            FTokenizer.SkipSpaces();
            const qsizetype before = FTokenizer.Position();
            if (FTokenizer.GetChar() != e->text) {
                FTokenizer.SetPosition(before);
                break;
            }
        }
    }
    // Comes before the clearing below, which could wipe the message of the abort.
    if (FAborted)
        return false;
    // A second pass was begun, so the first one succeeded and the loop matches however the last
    // one ended. An error from that last pass is forgotten only if the loop or the error allows
    // it; otherwise it stays and fails the compilation.
    if (passes > 1) {
        if (e->loopSkip || FErrorTerm) {
            FErrorMessage.clear();
            FErrorPos.clear();
            FErrorTerm = false;
        }
        return true;
    }
    if (e->kind == Kind::Loop)
        return !lastFailed;
    // The single pass failed part of the way, so what its first children consumed is given back.
    if (lastFailed)
        FTokenizer.SetPosition(start);
    return true;
}

void TfsILParser::EmitILNode(const Element* e, bool success, qsizetype start, qsizetype& entryCount)
{
    if (e->node.isEmpty())
        return;
    // With files a and b, b is handled first: its three lines go in at entryCount, which moves
    // past them, and then its file element is removed from the end. Then a follows, so b's code
    // precedes a's.
    if (e->node == u"uses") {
        // The file elements the clause wrote, last first, each replaced by the unit it names.
        while (FLines.size() > entryCount && !FAborted) {
            const QString line = FLines.last();
            if (line.startsWith(QLatin1String("<file "))) {
                QString name = XMLToStr(RawAttribute(line, QStringLiteral("text")));
                if (name.size() >= 2)
                    name = name.mid(1, name.size() - 2);
                InlineUsedUnit(name, entryCount);
            }
            FLines.removeLast();
        }
        return;
    }
    if (!success) {
        FLines.erase(FLines.begin() + entryCount, FLines.end());
        return;
    }
    QString open = u'<' + e->node + QStringLiteral(" pos=\"") + PositionText(start) + u'"';
    if (e->node == u"expr")
        open += QStringLiteral(" pos1=\"") + FTokenizer.GetXYPosition() + u'"';
    open += u'>';
    // With 5 lines at entry and 2 written since, the opening tag goes to index 5 and the closing
    // tag to index 8.
    FLines.insert(entryCount, open);
    FLines.append(QStringLiteral("</") + e->node + u'>');
}

void TfsILParser::InlineUsedUnit(const QString& name, qsizetype& entryCount)
{
    if (UsedUnits.contains(name, Qt::CaseInsensitive))
        return;
    // Listed before the unit is parsed and handed to the nested parser, so units that use each
    // other in a circle do not recurse without end.
    UsedUnits.append(name);

    TStringList lines;
    lines.SetText(UnitText(name));
    QString il;
    if (lines.Count() > 0) {
        const bool unitErrorBefore = !FScript->CompileErrorUnit.isEmpty();
        TfsILParser nested(FScript);
        nested.UnitName = name;
        // Depth carries over, so a chain of units counts against the same limit as nesting within
        // one text.
        nested.FDepth = FDepth;
        nested.SelectLanguage(FLanguageName);
        nested.UsedUnits = UsedUnits;
        FUnitTexts.insert(name.toUpper(), lines.Text());
        if (nested.MakeILScript(lines.Text())) {
            UsedUnits = nested.UsedUnits;
            FUnitTexts.insert(nested.FUnitTexts);
            TMemoryStream out;
            nested.FILScript->SaveToStream(&out);
            il = QString::fromUtf8(out.Bytes());
            // An XML declaration may stand only at the start of a document, so it is cut off
            // before the unit goes inside another.
            const qsizetype header = il.indexOf(QLatin1String("?>"));
            if (header >= 0)
                il.remove(0, header + 2);
        } else if (!unitErrorBefore) {
            // The first failing unit names the error; a loop may not discard it.
            FErrorMessage = FScript->CompileErrorText;
            FErrorPos = FScript->CompileErrorAt;
            FErrorTerm = false;
            // If a unit used by this one failed, its name is already set and is kept, so the
            // innermost unit is reported.
            if (FScript->CompileErrorUnit.isEmpty())
                FScript->CompileErrorUnit = name;
        }
        FAborted = FAborted || nested.FAborted;
    }
    FLines.insert(entryCount, QStringLiteral("<uses unit=\"") + StrToXML(name) + QStringLiteral("\">"));
    FLines.insert(entryCount + 1, il);
    FLines.insert(entryCount + 2, QStringLiteral("</uses>"));
    entryCount += 3;
}

// The script's OnGetUnit, when set, replaces the file search altogether. Otherwise the first
// folder holding the file wins; if none does, the path tried last is opened, or the bare name when
// there are no folders.
QString TfsILParser::UnitText(const QString& name)
{
    if (FScript->OnGetUnit) {
        QString text;
        FScript->OnGetUnit(FScript, name, text);
        return text;
    }
    QString path = name;
    const TStringList* folders = FScript->UnitSearchPath();
    for (int i = 0; i < folders->Count(); ++i) {
        // An empty folder is the current one: a separator after it would name the root.
        const QString folder = folders->Strings(i);
        path = folder.isEmpty() ? name : folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
        if (QFileInfo(path).isFile())
            break;
    }
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    QByteArray bytes(qsizetype(file.Size()), '\0');
    // Read may deliver fewer bytes than the size asked for; the zero padding must not reach the
    // decoder.
    bytes.truncate(qsizetype(file.Read(bytes.data(), bytes.size())));
    return DecodeUnitFile(bytes);
}

void TfsILParser::RecordSyntaxError(const Element* e, qsizetype start)
{
    // The first error is kept, since enclosing elements fail after it and would report a less
    // exact place.
    if (e->errMessage.isEmpty() || !FErrorMessage.isEmpty())
        return;
    const qsizetype current = FTokenizer.Position();
    FTokenizer.SetPosition(start);
    FTokenizer.SkipSpaces();
    FErrorPos = FTokenizer.GetXYPosition();
    FErrorMessage = e->errMessage;
    FErrorTerm = e->term;
    FTokenizer.SetPosition(current);
}

void TfsILParser::RecordError(const QString& message, qsizetype at, bool term)
{
    FErrorMessage = message.isEmpty() ? SSyntaxError : message;
    FErrorPos = PositionText(at);
    FErrorTerm = term;
}

QString TfsILParser::PositionText(qsizetype pos)
{
    const qsizetype current = FTokenizer.Position();
    FTokenizer.SetPosition(pos);
    FTokenizer.SkipSpaces();
    const QString text = FTokenizer.GetXYPosition();
    FTokenizer.SetPosition(current);
    return text;
}

// Writes to the stream only on success. Every failed parse leaves a non-empty error text, so that
// text alone decides the result.
bool TfsScript::GetILCode(TStream* stream)
{
    CompileErrorText.clear();
    TfsILParser parser(this);
    parser.SelectLanguage(SyntaxType);
    if (parser.MakeILScript(Lines()->Text()))
        parser.ILScript()->SaveToStream(stream);
    if (!CompileErrorText.isEmpty())
        return false;
    CompileErrorAt.clear();
    return true;
}
