/*
 * Turns the text of a spreadsheet formula into BIFF token code and writes that code as the record
 * of a formula cell. The compiler drives the work: the parser has the lexer cut the text, drops
 * spaces without meaning, and descends through the grammar while an RPN stack puts operators
 * behind their operands. The compiler then replays that postfix list to give each value a
 * reference, value or array class, marks where extra parentheses are needed, and has the emitter
 * append the bytes to one memory stream. SaveToStream is for after Compile, since it copies
 * whatever that stream holds. Text that cannot be handled ends in an exception of the stage that
 * noticed it: parser, RPN stack, compiler or emitter.
 */
#include "report/excel/BiffFormula.h"

#include <QtEndian>
#include <cmath>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/excel/BiffWorkbook.h"

namespace {

[[noreturn]] void ParserError(const QString& message)
{
    throw EBiffFormulaParserError(message);
}

[[noreturn]] void InvalidFormula()
{
    ParserError(QStringLiteral("Invalid formula"));
}

[[noreturn]] void RpnStackFailed()
{
    throw EBiffFormulaRPNStackError(QStringLiteral("RPN stack failed"));
}

[[noreturn]] void CompilerError(const QString& message)
{
    throw EBiffFormulaCompilerError(message);
}

[[noreturn]] void EmitterError(const QString& message)
{
    throw EBiffFormulaCodeEmitterError(message);
}

// Only the 26 Latin letters in both cases count. Any other letter outside a quoted text becomes a
// symbol lexem, which no grammar rule accepts.
bool IsLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Relies on the enum listing the operand kinds in one unbroken block from fokNull to fokCell, so a
// new operand kind has to go inside that block.
bool IsOperand(TBiffFormulaOperatorKind op)
{
    return op >= fokNull && op <= fokCell;
}

// The value field depends on the token: absolute flags for a cell, 0 or 1 for a boolean, and for
// operator tokens the number of operands they take.
TBiffFormulaToken Operand(TBiffFormulaOperatorKind op, const QString& text, int value = 0)
{
    return TBiffFormulaToken{ftkArg, op, text, value};
}

} // namespace

// ---- lexer ------------------------------------------------------------------------------------

void TBiffFormulaLexer::Analyse(const QString& text)
{
    Source = text;
    // Positions count from 1, hence the "- 1" wherever Source.mid is called.
    CharPos = 1;
    LexemList.clear();
    while (CharPos <= Source.size()) {
        // Each attempt either consumes text and adds a lexem or leaves CharPos where it was, so
        // the order decides only who gets the first try. AddSymbol takes one character
        // unconditionally, which guarantees that the loop ends.
        if (AddSpace() || AddNumber() || AddName() || AddString(u'"') || AddString(u'\'') || AddOp())
            continue;
        AddSymbol();
    }
}

void TBiffFormulaLexer::GetLexem(int index, TBiffFormulaLexem& lexem) const
{
    KILNAR_ASSERT_MSG(index >= 0 && index < GetLexemsCount(), "Index out of bounds");
    lexem = LexemList[size_t(index)];
}

// Takes the longest run of characters that the predicate accepts. "A12" therefore becomes the name
// "A" and the integer "12", and the parser joins them again where a cell or a name is wanted.
bool TBiffFormulaLexer::AddRun(TBiffFormulaLexemKind kind, bool (*belongs)(QChar))
{
    const int start = CharPos;
    while (CharPos <= Source.size() && belongs(At(CharPos)))
        ++CharPos;
    if (CharPos == start)
        return false;
    LexemList.push_back({kind, Source.mid(start - 1, CharPos - start)});
    return true;
}

bool TBiffFormulaLexer::AddSpace()
{
    return AddRun(flkSpace, [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; });
}

bool TBiffFormulaLexer::AddNumber()
{
    return AddRun(flkInt, IsDigit);
}

bool TBiffFormulaLexer::AddName()
{
    return AddRun(flkName, IsLetter);
}

// Reads a quoted text and stores it without its quotes. A doubled quote inside stands for one:
// "a""b" in double quotes yields a"b. CharPos moves only once the closing quote is found, so a
// failed attempt leaves nothing to undo.
bool TBiffFormulaLexer::AddString(QChar quote)
{
    if (At(CharPos) != quote)
        return false;
    QString text;
    for (int pos = CharPos + 1; pos <= Source.size(); ++pos) {
        if (At(pos) != quote) {
            text += At(pos);
            continue;
        }
        if (pos < Source.size() && At(pos + 1) == quote) {
            text += quote;
            ++pos;
            continue;
        }
        LexemList.push_back({flkString, text});
        CharPos = pos + 1;
        return true;
    }
    return false;  // no closing quote: the quote is a symbol
}

bool TBiffFormulaLexer::AddOp()
{
    // The two-character comparisons go first, or "<=" would be cut into "<" and "=" and parsed as
    // two operators. At the last character the pair is one character long and matches none of
    // them.
    const QString two = Source.mid(CharPos - 1, 2);
    if (two == u"<=" || two == u"<>" || two == u">=") {
        LexemList.push_back({flkOp, two});
        CharPos += 2;
        return true;
    }
    static const QString ops = QStringLiteral("!%&*+-/:=^<>");
    if (!ops.contains(At(CharPos)))
        return false;
    LexemList.push_back({flkOp, QString(At(CharPos))});
    ++CharPos;
    return true;
}

void TBiffFormulaLexer::AddSymbol()
{
    LexemList.push_back({flkSymbol, QString(At(CharPos))});
    ++CharPos;
}

// ---- RPN stack --------------------------------------------------------------------------------

int TBiffFormulaRPNStack::OpPriority(TBiffFormulaOperatorKind op)
{
    // Higher numbers bind tighter. fokPush tops them all, so an operand's push is emitted before
    // any operator that uses it; fokJoin and fokId fall to 0, which puts "&" below the
    // comparisons.
    switch (op) {
    case fokPush: return 8;
    case fokArea:
    case fokColon: return 7;
    case fokExt: return 6;
    case fokDiv100:
    case fokNeg: return 5;
    case fokPow: return 4;
    case fokMul:
    case fokDiv:
    case fokIsect: return 3;
    case fokAdd:
    case fokSub: return 2;
    case fokL:
    case fokG:
    case fokE:
    case fokNE:
    case fokLE:
    case fokGE: return 1;
    default: return 0;
    }
}

// A frame record keeps the operator count at its opening * 256 + the value depth at its opening;
// the depth never passes 255, so it fits its byte.
int TBiffFormulaRPNStack::FrameOpsBase() const
{
    return Frames.empty() ? 0 : Frames.back().Value / 256;
}

int TBiffFormulaRPNStack::FrameDepthBase() const
{
    return Frames.empty() ? 0 : Frames.back().Value % 256;
}

int TBiffFormulaRPNStack::GetFrameOps() const
{
    // Counts only the operators added since the innermost frame opened, so closing a parenthesis
    // or an argument cannot pop operators that belong to the text around it.
    return int(Operators.size()) - FrameOpsBase();
}

int TBiffFormulaRPNStack::GetFrameArgs() const
{
    return Depth - FrameDepthBase();
}

// More pending values would not fit the frame record's byte.
void TBiffFormulaRPNStack::AddDepth(int delta)
{
    Depth += delta;
    if (Depth > BIFF_FORMULA_MAX_DEPTH)
        RpnStackFailed();
}

// An operand goes straight into the output, while operators wait on their own stack until their
// right operand is complete.
void TBiffFormulaRPNStack::PushArg(const TBiffFormulaToken& token)
{
    AddDepth(1);
    Instructions.push_back(token);
}

// Emits the waiting operators that bind at least as tightly as the new one, then lets the new one
// wait. In "1+2*3" the "*" (3) leaves "+" (2) waiting, so the output is 1 2 3 * +, leaving out the
// pushes. Equal priority pops, which groups "8-3-2" as (8-3)-2.
void TBiffFormulaRPNStack::PushOp(TBiffFormulaOperatorKind op, int operands)
{
    const int priority = OpPriority(op);
    while (GetFrameOps() > 0) {
        const TBiffFormulaOperatorKind top = Operators.back().Op;
        // "^" is the exception to grouping from the left: a second "^" leaves the first one
        // waiting, so "2^3^2" becomes 2^(3^2).
        const bool joinable = OpPriority(top) < priority || (top == fokPow && op == fokPow);
        if (joinable)
            break;
        PopOp();
    }
    Operators.push_back({ftkOp, op, QString(), operands});
}

// Must not pop anything: the operators already waiting still lack their right operand, which
// starts with this prefix. In "2^-3" the negation lands above "^" and is emitted before it.
void TBiffFormulaRPNStack::PushPrefixOp(TBiffFormulaOperatorKind op)
{
    Operators.push_back({ftkOp, op, QString(), 1});
}

// For operators whose operands were pushed just before as bare arguments. They are emitted at once
// and never wait, so priorities do not affect them.
void TBiffFormulaRPNStack::ApplyOp(TBiffFormulaOperatorKind op, int operands)
{
    Emit({ftkOp, op, QString(), operands});
}

// An operator replaces its operands with one result, so the depth changes by 1 minus their number.
// The check is against the values of the current frame, so an operator cannot take values from the
// text around its parenthesis.
void TBiffFormulaRPNStack::Emit(const TBiffFormulaToken& op)
{
    if (GetFrameArgs() < op.Value)
        RpnStackFailed();
    Instructions.push_back(op);
    AddDepth(1 - op.Value);
}

void TBiffFormulaRPNStack::PopOp()
{
    const TBiffFormulaToken op = Operators.back();
    Operators.pop_back();
    Emit(op);
}

void TBiffFormulaRPNStack::Unroll()
{
    while (GetFrameOps() > 0)
        PopOp();
}

void TBiffFormulaRPNStack::PushFrame(const QString& name)
{
    // Packs both counts into one number: 2 operators and a depth of 3 give 2 * 256 + 3 = 515, and
    // dividing by 256 returns 2 with remainder 3. A frame with an empty name only groups and
    // produces no instruction of its own.
    Frames.push_back({ftkOp, fokFunc, name, qint32(Operators.size()) * 256 + Depth});
}

void TBiffFormulaRPNStack::PopFrame()
{
    KILNAR_ASSERT_MSG(!Frames.empty(), "No frame to close");
    // The waiting operators have to be emitted before the values are counted, and the count is
    // taken while the frame is still on the stack, because GetFrameArgs measures from the top
    // frame.
    Unroll();
    const int args = GetFrameArgs();
    TBiffFormulaToken frame = Frames.back();
    Frames.pop_back();
    // A nameless frame leaves its value on the stack, where it counts as an operand or argument of
    // the enclosing frame.
    if (frame.Text.isEmpty())
        return;
    // The token's value held the packed counts until here; from now on it is the number of
    // arguments, as the compiler expects of an operator token.
    frame.Value = args;
    Instructions.push_back(frame);
    AddDepth(1 - args);  // a call without arguments adds a value
}

// ---- parser -----------------------------------------------------------------------------------

TBiffFormulaParser::~TBiffFormulaParser()
{
    delete RpnStack;
}

void TBiffFormulaParser::GetToken(int index, TBiffFormulaToken& token) const
{
    KILNAR_ASSERT_MSG(index >= 0 && index < GetTokensCount(), "Index out of bounds");
    token = Tokens[size_t(index)];
}

// Replaces the result of an earlier call. When the text is not a formula it throws, and Tokens
// then stays empty, because it is filled only after the whole text has been consumed.
void TBiffFormulaParser::Parse(const QString& text)
{
    TBiffFormulaLexer lexer;
    lexer.Analyse(text);
    std::vector<TBiffFormulaLexem> lexems(size_t(lexer.GetLexemsCount()));
    for (int i = 0; i < lexer.GetLexemsCount(); ++i)
        lexer.GetLexem(i, lexems[size_t(i)]);
    CleanLexems(lexems);
    LexemPos = 0;
    SavedPositions.clear();
    Tokens.clear();
    Nesting = 0;

    // The stack lives while the text is parsed, and goes also when parsing fails.
    RpnStack = new TBiffFormulaRPNStack;
    // Holds a reference to the RpnStack member, so its destructor both deletes the stack and
    // clears the pointer, on a normal return as well as on an exception.
    struct Release
    {
        TBiffFormulaRPNStack*& stack;
        ~Release()
        {
            delete stack;
            stack = nullptr;
        }
    } release{RpnStack};

    ParseFormula();
    // Text after a complete formula is not ignored: "1,5" is not the number 1.
    if (LexemPos < int(Lexems.size()))
        InvalidFormula();
    Tokens = RpnStack->GetInstructions();
}

// A space between two operands is the intersection operator; every other space goes.
void TBiffFormulaParser::CleanLexems(const std::vector<TBiffFormulaLexem>& lexems)
{
    const auto isSymbol = [](const TBiffFormulaLexem& l, const char16_t* text) {
        return l.Kind == flkSymbol && l.Text == text;
    };
    const auto isSeparator = [&](const TBiffFormulaLexem& l) {
        return isSymbol(l, u",") || isSymbol(l, u";");
    };
    Lexems.clear();
    for (size_t i = 0; i < lexems.size(); ++i) {
        const TBiffFormulaLexem& lexem = lexems[i];
        if (lexem.Kind != flkSpace) {
            Lexems.push_back(lexem);
            continue;
        }
        // Spaces at either end have no operand on one side. Past this check both neighbours exist,
        // and neither is a space because the lexer puts a whole run of them into one lexem.
        if (i == 0 || i + 1 == lexems.size())
            continue;
        const TBiffFormulaLexem& left = lexems[i - 1];
        const TBiffFormulaLexem& right = lexems[i + 1];
        // "A1:B2 B1:C3" keeps its space as an operator, while those in "1 + 2" and "( A1 )" go. A
        // space before "(" or after ")" stays unless the other neighbour rules it out.
        if (left.Kind == flkOp || right.Kind == flkOp || isSymbol(left, u"(") || isSymbol(right, u")")
            || isSeparator(left) || isSeparator(right))
            continue;
        Lexems.push_back({flkSpace, QStringLiteral(" ")});
    }
}

// Past the last lexem this returns a default one, so the grammar methods can look ahead without
// checking for the end. The reference is into Lexems, so a text that is still needed after Next is
// copied first.
const TBiffFormulaLexem& TBiffFormulaParser::Peek(int ahead) const
{
    static const TBiffFormulaLexem none;
    const size_t at = size_t(LexemPos + ahead);
    return at < Lexems.size() ? Lexems[at] : none;
}

bool TBiffFormulaParser::IsSymbol(const QString& text, int ahead) const
{
    const TBiffFormulaLexem& l = Peek(ahead);
    return l.Kind == flkSymbol && l.Text == text;
}

bool TBiffFormulaParser::IsOp(const QString& text, int ahead) const
{
    const TBiffFormulaLexem& l = Peek(ahead);
    return l.Kind == flkOp && l.Text == text;
}

bool TBiffFormulaParser::IsSeparator(int ahead) const
{
    return IsSymbol(QStringLiteral(","), ahead) || IsSymbol(QStringLiteral(";"), ahead);
}

// Each Save is matched by one Load, which goes back, or one Discard, which keeps the new position.
// Load restores the position alone and not the RPN stack, so a Try method may push only once it
// can no longer fail over to another rule.
void TBiffFormulaParser::Load()
{
    LexemPos = SavedPositions.back();
    SavedPositions.pop_back();
}

void TBiffFormulaParser::Enter()
{
    // Deeper nesting would only exhaust the thread's stack.
    if (++Nesting > BIFF_FORMULA_MAX_DEPTH)
        RpnStackFailed();
}

// Covers the binary operators, with the single space from CleanLexems as intersection. "%" is
// absent because ParsePPTerm consumes it as a postfix, so the second sign in "5%%" is reported as
// unknown.
TBiffFormulaOperatorKind TBiffFormulaParser::OpKind(const QString& text)
{
    static const struct
    {
        const char16_t* Text;
        TBiffFormulaOperatorKind Op;
    } ops[] = {{u" ", fokIsect}, {u"!", fokExt}, {u"&", fokJoin}, {u"*", fokMul}, {u"+", fokAdd},
               {u"-", fokSub},   {u"/", fokDiv}, {u":", fokColon}, {u"<", fokL},  {u"=", fokE},
               {u">", fokG},     {u"^", fokPow}, {u"<=", fokLE},  {u">=", fokGE}, {u"<>", fokNE}};
    for (const auto& op : ops)
        if (text == op.Text)
            return op.Op;
    return fokVoid;
}

// Reads one operand and then pairs of operator and operand. The grammar knows no priorities;
// PushOp does the ordering. The frame of its own keeps the operators of an argument or parenthesis
// apart from those outside.
void TBiffFormulaParser::ParseFormula()
{
    RpnStack->PushFrame(QString());
    ParsePPTerm();
    for (;;) {
        const TBiffFormulaLexem& lexem = Peek();
        if (lexem.Kind != flkOp && lexem.Kind != flkSpace)
            break;
        const TBiffFormulaOperatorKind op = OpKind(lexem.Text);
        if (op == fokVoid)
            ParserError(QStringLiteral("Operator \"%1\" is unknown").arg(lexem.Text));
        Next();
        RpnStack->PushOp(op, 2);
        ParsePPTerm();
    }
    RpnStack->PopFrame();
}

// Accepts one sign before a term and one "%" after it; a second sign, as in "--1", fails in
// ParseTerm. A leading "+" changes nothing and leaves no token.
void TBiffFormulaParser::ParsePPTerm()
{
    if (IsOp(QStringLiteral("-"))) {
        Next();
        RpnStack->PushPrefixOp(fokNeg);
    } else if (IsOp(QStringLiteral("+"))) {
        Next();
    }
    ParseTerm();
    if (IsOp(QStringLiteral("%"))) {
        Next();
        // Goes through PushOp so that the term's pending push, and a negation, come out first:
        // "-5%" is negated and then divided by 100. In "2^5%" the "^" binds looser and waits,
        // giving 2^(5%).
        RpnStack->PushOp(fokDiv100, 1);
    }
}

void TBiffFormulaParser::ParseTerm()
{
    // The order matters because the rules share beginnings. "Sheet1!A1" starts like a cell,
    // "LOG10(" too, and a quoted sheet name starts like a string, so the longer forms are tried
    // first. Areas come before single cells for the same reason, with and without a sheet.
    if (TryExt(true) || TryExt(false) || TryCall() || TryString() || TryNumber() || TryBool() || TryArea()
        || TryCell())
        return;
    InvalidFormula();
}

// Joins letters with the digits right after them, as in "LOG10" or "Sheet1", which the lexer
// delivers as two lexems. Digits followed by more letters are not joined.
bool TBiffFormulaParser::ParseName(QString& name)
{
    if (Peek().Kind != flkName)
        return false;
    name = Peek().Text;
    Next();
    if (Peek().Kind == flkInt) {
        name += Peek().Text;
        Next();
    }
    return true;
}

// The "$" signs become flags and leave the text: 2 for an absolute column, 1 for an absolute row.
// "$B7" gives "B7" with 2 and "$A$1" gives "A1" with 3; GetCellPos reads the same bits. On failure
// the position is restored.
bool TBiffFormulaParser::ParseCell(TBiffFormulaToken& cell)
{
    Save();
    int flags = 0;
    if (IsSymbol(QStringLiteral("$"))) {
        Next();
        flags |= 2;
    }
    if (Peek().Kind != flkName) {
        Load();
        return false;
    }
    const QString letters = Peek().Text;
    Next();
    if (IsSymbol(QStringLiteral("$"))) {
        Next();
        flags |= 1;
    }
    if (Peek().Kind != flkInt) {
        Load();
        return false;
    }
    const QString digits = Peek().Text;
    Next();
    Discard();
    cell = Operand(fokCell, letters + digits, flags);
    return true;
}

bool TBiffFormulaParser::ParseSheet(QString& sheet)
{
    if (Peek().Kind == flkString) {
        sheet = Peek().Text;
        Next();
        return true;
    }
    return ParseName(sheet);
}

// On failure the position is back at the start, though first may already have been filled in;
// callers must look at the result before using either token.
bool TBiffFormulaParser::ParseArea(TBiffFormulaToken& first, TBiffFormulaToken& last)
{
    Save();
    if (ParseCell(first) && IsOp(QStringLiteral(":"))) {
        Next();
        if (ParseCell(last)) {
            Discard();
            return true;
        }
    }
    Load();
    return false;
}

// sheet "!" area, or sheet "!" cell.
bool TBiffFormulaParser::TryExt(bool area)
{
    Save();
    QString sheet;
    TBiffFormulaToken first, last;
    if (ParseSheet(sheet) && IsOp(QStringLiteral("!"))) {
        Next();
        if (area ? ParseArea(first, last) : ParseCell(first)) {
            Discard();
            // The sheet and the corners go in as bare arguments without a fokPush, because "!"
            // turns them into a single reference token and EmitExt reads their texts directly.
            RpnStack->PushArg(Operand(fokString, sheet));
            RpnStack->PushArg(first);
            if (area)
                RpnStack->PushArg(last);
            RpnStack->ApplyOp(fokExt, area ? 3 : 2);
            return true;
        }
    }
    Load();
    return false;
}

// Handles function calls and plain parentheses alike, the latter as a call without a name. Once
// "(" is seen no other rule can match, so from there on errors throw instead of returning false.
bool TBiffFormulaParser::TryCall()
{
    Save();
    QString name;
    const bool named = ParseName(name);
    if (!IsSymbol(QStringLiteral("("))) {
        Load();
        return false;
    }
    Discard();
    Next();
    Enter();
    RpnStack->PushFrame(name);
    // With ")" straight after "(" no argument is parsed and the frame closes with a count of 0.
    if (!IsSymbol(QStringLiteral(")"))) {
        ParseFormula();
        while (IsSeparator()) {
            Next();
            // An argument may be left out only between two separators: "IF(A1,,2)" gets a null as
            // its second one. Only one separator is consumed per turn, so the next turn finds the
            // one that ended the gap.
            if (IsSeparator()) {
                // A missing argument, in a frame of its own like any other argument.
                RpnStack->PushFrame(QString());
                Push(Operand(fokNull, QString()));
                RpnStack->PopFrame();
            } else if (IsSymbol(QStringLiteral(")"))) {
                InvalidFormula();
            } else {
                ParseFormula();
            }
        }
    }
    if (!IsSymbol(QStringLiteral(")")))
        InvalidFormula();
    Next();
    // Plain parentheses leave an operator of their own, so that the code keeps them. It needs one
    // value, so "()" fails on the RPN stack when the frame closes.
    if (!named)
        RpnStack->PushOp(fokId, 1);
    RpnStack->PopFrame();
    Leave();
    return true;
}

bool TBiffFormulaParser::TryString()
{
    if (Peek().Kind != flkString)
        return false;
    Push(Operand(fokString, Peek().Text));
    Next();
    return true;
}

bool TBiffFormulaParser::TryNumber()
{
    if (Peek().Kind != flkInt)
        return false;
    // The lexer knows no fractions: "1.5" arrives as integer, symbol and integer. "2." is
    // completed to "2.0", so that digits follow the point whenever there is one, which EmitPush
    // relies on.
    QString text = Peek().Text;
    Next();
    if (IsSymbol(QStringLiteral("."))) {
        Next();
        text += u'.';
        if (Peek().Kind == flkInt) {
            text += Peek().Text;
            Next();
        } else {
            text += u'0';
        }
    }
    Push(Operand(fokNumber, text));
    return true;
}

bool TBiffFormulaParser::TryBool()
{
    Save();
    QString name;
    if (ParseName(name)) {
        // Either case is accepted. TryCall runs earlier, so "TRUE()" is a function call and only
        // the bare word ends up here.
        const QString upper = name.toUpper();
        if (upper == u"TRUE" || upper == u"FALSE") {
            Discard();
            Push(Operand(fokBool, name, upper == u"TRUE" ? 1 : 0));
            return true;
        }
    }
    Load();
    return false;
}

bool TBiffFormulaParser::TryArea()
{
    TBiffFormulaToken first, last;
    if (!ParseArea(first, last))
        return false;
    RpnStack->PushArg(first);
    RpnStack->PushArg(last);
    RpnStack->ApplyOp(fokArea, 2);
    return true;
}

bool TBiffFormulaParser::TryCell()
{
    TBiffFormulaToken cell;
    if (!ParseCell(cell))
        return false;
    Push(cell);
    return true;
}

// A bare operand produces no code; the fokPush after it does. That separates an operand that is a
// value of its own from the cells of an area or sheet reference, which are folded into one token.
void TBiffFormulaParser::Push(const TBiffFormulaToken& operand)
{
    RpnStack->PushArg(operand);
    RpnStack->PushOp(fokPush, 1);
}

// ---- code emitter -----------------------------------------------------------------------------

void TBiffFormulaCodeEmitter::Write(quint8 byte)
{
    CodeStream->WriteBuffer(&byte, 1);
}

void TBiffFormulaCodeEmitter::WriteBytes(quint32 value, int size)
{
    // Writes the low bytes of the value, least significant first; size may be at most 4, the
    // length of the buffer.
    uchar bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    CodeStream->WriteBuffer(bytes, size);
}

// The same token exists in three classes, told apart by an offset: a cell, 0x04, goes out as 0x24
// for a reference, 0x44 for a value and 0x64 for an array. RetTypeMode must have been set for the
// current token before.
void TBiffFormulaCodeEmitter::WriteOpCode(quint8 base)
{
    KILNAR_ASSERT_MSG(base < 32, "Invalid opcode");
    switch (RetTypeMode) {
    case frtRef: Write(base + 0x20); break;
    case frtVal: Write(base + 0x40); break;
    case frtArray: Write(base + 0x60); break;
    default: EmitterError(QStringLiteral("Invalid RetType mode"));
    }
}

void TBiffFormulaCodeEmitter::Push(int value)
{
    // The token holds an unsigned 16-bit integer, so negative and larger numbers have to take
    // another form.
    if (value < 0 || value > 0xFFFF)
        EmitterError(QStringLiteral("Cannot emit opcode"));
    Write(0x1E);
    WriteBytes(quint32(value), 2);
}

void TBiffFormulaCodeEmitter::Push(double value)
{
    uchar bytes[8];
    qToLittleEndian<double>(value, bytes);
    Write(0x1F);
    CodeStream->WriteBuffer(bytes, 8);
}

// Latin-1 texts as one byte a character, others as UTF-16LE.
void TBiffFormulaCodeEmitter::Push(const QString& text)
{
    // The length is written in a single byte, ahead of the flag that tells whether each character
    // takes one byte or two.
    if (text.size() > BIFF_MAX_NAME)
        EmitterError(QStringLiteral("String is too long"));
    bool wide = false;
    for (QChar c : text)
        wide = wide || c.unicode() > 0xFF;
    Write(0x17);
    Write(quint8(text.size()));
    Write(wide ? 1 : 0);
    for (QChar c : text)
        WriteBytes(c.unicode(), wide ? 2 : 1);
}

void TBiffFormulaCodeEmitter::Push(bool value)
{
    Write(0x1D);
    Write(value ? 1 : 0);
}

// Form for functions with a fixed number of arguments: the count is not written, as a reader knows
// it from the function. The overload with argCount writes it, which functions with a variable
// number need.
void TBiffFormulaCodeEmitter::Call(int funcId)
{
    if (funcId < 0 || funcId > 0xFFFF)
        EmitterError(QStringLiteral("Cannot emit opcode"));
    WriteOpCode(0x01);
    WriteBytes(quint32(funcId), 2);
}

void TBiffFormulaCodeEmitter::Call(int funcId, int argCount)
{
    if (funcId < 0 || funcId > 0x7FFF || argCount < 0 || argCount > 0x7F)
        EmitterError(QStringLiteral("Cannot emit opcode"));
    WriteOpCode(0x02);
    Write(quint8(argCount));
    WriteBytes(quint32(funcId), 2);
}

void TBiffFormulaCodeEmitter::CheckCell(const TBiffFormulaCellRef& cell)
{
    // Indexes count from 0, so the sheet ends at row 65535 and column 255. A text such as "A0"
    // arrives here as row -1 and is refused.
    if (cell.Row < 0 || cell.Row > 0xFFFF)
        EmitterError(QStringLiteral("Row index is out of bounds"));
    if (cell.Col < 0 || cell.Col > 0xFF)
        EmitterError(QStringLiteral("Column index is out of bounds"));
}

// The column with the relative flags: 0x8000 row relative, 0x4000 column relative.
quint32 TBiffFormulaCodeEmitter::ColumnField(const TBiffFormulaCellRef& cell)
{
    // The flags mark what is relative, the reverse of the "$" signs: column C (2) gives 0xC002
    // when written "C5" and 0x0002 when written "$C$5".
    return quint32(cell.Col) | (cell.RowAbs ? 0 : 0x8000) | (cell.ColAbs ? 0 : 0x4000);
}

void TBiffFormulaCodeEmitter::WriteCell(const TBiffFormulaCellRef& cell)
{
    CheckCell(cell);
    WriteBytes(quint32(cell.Row), 2);
    WriteBytes(ColumnField(cell), 2);
}

void TBiffFormulaCodeEmitter::WriteSheetRef(int sheetRef)
{
    if (sheetRef < 0 || sheetRef > 0xFFFF)
        EmitterError(QStringLiteral("Cannot emit opcode"));
    WriteBytes(quint32(sheetRef), 2);
}

void TBiffFormulaCodeEmitter::PushCell(const TBiffFormulaCellRef& cell)
{
    WriteOpCode(0x04);
    WriteCell(cell);
}

void TBiffFormulaCodeEmitter::WriteArea(const TBiffFormulaCellRef& first, const TBiffFormulaCellRef& last)
{
    CheckCell(first);
    CheckCell(last);
    // An area lists both rows before both columns, unlike two cells written one after the other.
    WriteBytes(quint32(first.Row), 2);
    WriteBytes(quint32(last.Row), 2);
    WriteBytes(ColumnField(first), 2);
    WriteBytes(ColumnField(last), 2);
}

void TBiffFormulaCodeEmitter::PushArea(const TBiffFormulaCellRef& first, const TBiffFormulaCellRef& last)
{
    WriteOpCode(0x05);
    WriteArea(first, last);
}

void TBiffFormulaCodeEmitter::PushExtCell(int sheetRef, const TBiffFormulaCellRef& cell)
{
    WriteOpCode(0x1A);
    WriteSheetRef(sheetRef);
    WriteCell(cell);
}

void TBiffFormulaCodeEmitter::PushExtArea(int sheetRef, const TBiffFormulaCellRef& first,
                                          const TBiffFormulaCellRef& last)
{
    WriteOpCode(0x1B);
    WriteSheetRef(sheetRef);
    WriteArea(first, last);
}

// ---- compiler ---------------------------------------------------------------------------------

TBiffFormulaCompiler::TBiffFormulaCompiler()
    : Parser(new TBiffFormulaParser), Code(new TMemoryStream)
{
    Emitter = new TBiffFormulaCodeEmitter(Code);
}

// The emitter writes into Code and so is deleted before it. LinkTable is only used, not owned.
TBiffFormulaCompiler::~TBiffFormulaCompiler()
{
    delete Emitter;
    delete Code;
    delete Parser;
}

void TBiffFormulaCompiler::SaveToStream(TStream* stream)
{
    // Emitting leaves the position at the end of the code, so it has to go back before copying.
    Code->SetPosition(0);
    stream->CopyFrom(Code, Code->Size());
}

// Reads the letters as a number in base 26 with A as 1, then shifts both indexes to start at 0.
// "AB12" gives 1 * 26 + 2 = 28, so column 27, and row 11.
TBiffFormulaCellRef TBiffFormulaCompiler::GetCellPos(const QString& text, int flags)
{
    const QString upper = text.toUpper();
    int i = 0;
    qint64 col = 0;
    // The cap stops a long run of letters from overflowing while leaving the column far beyond
    // 255, so CheckCell still refuses it.
    for (; i < upper.size() && IsLetter(upper.at(i)); ++i)
        col = std::min<qint64>(col * 26 + (upper.at(i).unicode() - u'A' + 1), 1 << 20);
    TBiffFormulaCellRef cell;
    cell.Col = qint32(col - 1);
    cell.Row = StrToInt(upper.mid(i)) - 1;  // at most 2^31 - 1, so no overflow
    cell.RowAbs = (flags & 1) != 0;
    cell.ColAbs = (flags & 2) != 0;
    return cell;
}

// Throws for an unknown function or a wrong number of arguments. Callers pass the name in upper
// case.
void TBiffFormulaCompiler::CheckFunc(const QString& name, int argCount, TBiffFormulaFunc& func)
{
    if (!TBiffFormulaFuncList::Exists(name))
        CompilerError(QStringLiteral("Function %1 is not supported").arg(name));
    TBiffFormulaFuncList::Get(name, func);
    if (argCount < func.MinArgs || argCount > func.MaxArgs)
        CompilerError(QStringLiteral("Function %1 cannot be called with %2 arguments").arg(name).arg(argCount));
}

// A value has exactly one consumer, so its class is set once; a second attempt means that the
// token list was misread.
void TBiffFormulaCompiler::SetRetType(int index, TBiffFormulaRetType type)
{
    KILNAR_ASSERT_MSG(RetTypes[size_t(index)] == frtVoid, "Ret type is already set");
    RetTypes[size_t(index)] = type;
}

// Replays the postfix list with a stack of token indexes instead of values. For "SUM(A1)" the
// tokens are the cell (0), its push (1) and the function (2): the push takes 0, the function takes
// 1 and gives it the class of its argument, and 2 remains. The push then knows which class of cell
// token to emit.
void TBiffFormulaCompiler::CalcRetTypes()
{
    const int count = int(Tokens.size());
    RetTypes.assign(size_t(count), frtVoid);
    Operands.assign(size_t(count), {});
    std::vector<int> producers;
    for (int i = 0; i < count; ++i) {
        const TBiffFormulaToken& token = Token(i);
        if (token.Kind == ftkArg) {
            producers.push_back(i);
            continue;
        }
        const int n = token.Value;
        if (n < 0 || n > int(producers.size()))
            CompilerError(QStringLiteral("Cannot compile formula"));
        std::vector<int> operands(producers.end() - n, producers.end());
        producers.resize(producers.size() - size_t(n));
        if (token.Op == fokFunc) {
            const QString name = token.Text.toUpper();
            TBiffFormulaFunc func;
            CheckFunc(name, n, func);
            for (int k = 0; k < n; ++k) {
                const QChar type = TBiffFormulaFuncList::GetArgType(name, k);
                SetRetType(operands[size_t(k)], type == u'A' ? frtArray : type == u'R' ? frtRef : frtVal);
            }
        } else if (token.Op == fokColon || token.Op == fokIsect) {
            // Range and intersection work on references and not on the values in the cells, so
            // their operands must keep the reference class.
            for (int k : operands)
                SetRetType(k, frtRef);
        } else if (token.Op != fokId) {
            for (int k : operands)
                SetRetType(k, frtVal);
        }
        // Kept because the emitting pass looks up the operands of each operator here.
        Operands[size_t(i)] = std::move(operands);
        producers.push_back(i);
    }
    // A complete formula leaves one value. More than one remains, for example, after "(1,2)",
    // where the parenthesis takes only one of the two.
    if (producers.size() != 1)
        CompilerError(QStringLiteral("Not all tokens produced by parser are supported by compiler"));
    SetRetType(producers.front(), frtVal);
    // Parentheses hand the class they are given on to what they enclose, outermost first.
    for (int i = count - 1; i >= 0; --i)
        if (Token(i).Kind == ftkOp && Token(i).Op == fokId && Operands[size_t(i)].size() == 1)
            SetRetType(Operands[size_t(i)][0], RetTypes[size_t(i)]);
}

// How tightly a reader's own formula syntax binds the binary operators (all of them group from
// the left there), or -1 for other tokens.
static int ReaderPrecedence(const TBiffFormulaToken& token)
{
    // Prefix and postfix operators have one operand and drop out here; two-argument functions,
    // areas and sheet references fall to the default below.
    if (token.Kind != ftkOp || token.Value != 2)
        return -1;
    switch (token.Op) {
    case fokColon:
    case fokIsect: return 6;
    case fokPow: return 4;
    case fokMul:
    case fokDiv: return 3;
    case fokAdd:
    case fokSub: return 2;
    case fokJoin: return 1;
    case fokL:
    case fokG:
    case fokE:
    case fokNE:
    case fokLE:
    case fokGE: return 0;
    default: return -1;
    }
}

// Where our grouping is not the one a reader's syntax gives the same text ("^" from the right, "&"
// looser than comparisons, " " no tighter than "*"), the inner operator is followed by a tParen,
// so that readers that show and recalculate the formula from its text keep its meaning.
void TBiffFormulaCompiler::MarkParentheses()
{
    ParenAfter.assign(Tokens.size(), false);
    for (size_t i = 0; i < Tokens.size(); ++i) {
        const int outer = ReaderPrecedence(Tokens[i]);
        if (outer < 0)
            continue;
        for (size_t k = 0; k < Operands[i].size(); ++k) {
            const int inner = ReaderPrecedence(Token(Operands[i][k]));
            // In "2^3^2" the right operand of the outer "^" is another "^" of equal rank, so it is
            // marked. In "1&2=3" the comparison is grouped first but ranks below "&" for a reader,
            // so it is marked too. Parentheses from the text rank -1 and are not doubled.
            if (inner >= 0 && (inner < outer || (k == 1 && inner == outer)))
                ParenAfter[size_t(Operands[i][k])] = true;
        }
    }
}

// Has to run before a token is compiled: Operand looks up the operands of TokenPos, and the
// emitter takes the class from RetTypeMode.
void TBiffFormulaCompiler::SelectToken(int index)
{
    TokenPos = index;
    Emitter->RetTypeMode = RetTypes[size_t(index)];
}

const TBiffFormulaToken& TBiffFormulaCompiler::Operand(int i) const
{
    return Token(Operands[size_t(TokenPos)][size_t(i)]);
}

// Appends to Code without emptying it first, so one compiler object serves one formula. Both
// analysis passes must be finished before the first byte is emitted, because a token's class
// depends on the operator that follows it.
void TBiffFormulaCompiler::Compile(const QString& text)
{
    Parser->Parse(text);
    Tokens.resize(size_t(Parser->GetTokensCount()));
    for (int i = 0; i < Parser->GetTokensCount(); ++i)
        Parser->GetToken(i, Tokens[size_t(i)]);
    CalcRetTypes();
    MarkParentheses();
    for (int i = 0; i < int(Tokens.size()); ++i) {
        SelectToken(i);
        // Arguments emit nothing themselves; the operator that takes them writes their bytes.
        if (Token(i).Kind == ftkOp)
            CompileToken(Token(i));
        if (ParenAfter[size_t(i)])
            Emitter->CallId();
    }
    // One FORMULA record holds the tokens; longer code would be a corrupt record.
    if (Code->Size() > BIFF_FORMULA_MAX_CODE)
        CompilerError(QStringLiteral("Formula is too long"));
}

// By the time an operator is reached the code of its operands is already written, so a plain
// operator adds just its own token. Areas, sheet references and pushes instead build their token
// from the texts of their arguments.
void TBiffFormulaCompiler::CompileToken(const TBiffFormulaToken& token)
{
    if (token.Op == fokFunc) {
        EmitFunc(token);
        return;
    }
    if (token.Op == fokVoid || IsOperand(token.Op))
        CompilerError(QStringLiteral("Operator (%1) %2 not supported").arg(token.Text).arg(int(token.Op)));
    if (token.Op == fokExt) {
        EmitExt(token);
        return;
    }
    TBiffFormulaCodeEmitter& e = *Emitter;
    if (token.Value == 1) {
        switch (token.Op) {
        case fokPush: EmitPush(Operand(0)); break;
        case fokNeg: e.Neg(); break;
        case fokDiv100: e.Div100(); break;
        case fokId: e.CallId(); break;
        default: CompilerError(QStringLiteral("Unsupported unary operator %1").arg(int(token.Op)));
        }
        return;
    }
    if (token.Value != 2)
        CompilerError(QStringLiteral("Unsupported %1-ary operator %2").arg(token.Value).arg(int(token.Op)));
    switch (token.Op) {
    // Two plain cells become one area token. Other operands of ":", as in "(A1):B2", arrive as
    // fokColon and use the range operator on two references.
    case fokArea: {
        const TBiffFormulaToken& first = Operand(0);
        const TBiffFormulaToken& last = Operand(1);
        if (first.Kind != ftkArg || first.Op != fokCell || last.Kind != ftkArg || last.Op != fokCell)
            CompilerError(QStringLiteral("Cannot compile formula"));
        e.PushArea(GetCellPos(first.Text, first.Value), GetCellPos(last.Text, last.Value));
        break;
    }
    case fokAdd: e.Add(); break;
    case fokSub: e.Sub(); break;
    case fokMul: e.Mul(); break;
    case fokDiv: e.Divide(); break;
    case fokPow: e.Pow(); break;
    case fokJoin: e.Join(); break;
    case fokL: e.CmpL(); break;
    case fokLE: e.CmpLE(); break;
    case fokE: e.CmpE(); break;
    case fokGE: e.CmpGE(); break;
    case fokG: e.CmpG(); break;
    case fokNE: e.CmpNE(); break;
    case fokIsect: e.Intersect(); break;
    case fokColon: e.Range(); break;
    default: CompilerError(QStringLiteral("Unsupported binary operator %1").arg(int(token.Op)));
    }
}

void TBiffFormulaCompiler::EmitExt(const TBiffFormulaToken& token)
{
    if (token.Value != 2 && token.Value != 3)
        CompilerError(QStringLiteral("Operator \"!\" does not support %1 arguments").arg(token.Value));
    for (int i = 0; i < token.Value; ++i) {
        const TBiffFormulaToken& operand = Operand(i);
        // "!" can also come through ParseFormula as an ordinary operator, as in "(A1)!B1". Its
        // operands are then operators and not bare texts, and end here.
        if (operand.Kind != ftkArg || operand.Op != (i == 0 ? fokString : fokCell))
            CompilerError(QStringLiteral("Cannot compile formula"));
    }
    if (!LinkTable)
        CompilerError(QStringLiteral("Link table is not assigned"));
    const TBiffFormulaCellRef first = GetCellPos(Operand(1).Text, Operand(1).Value);
    if (token.Value == 2) {
        const int ref = LinkTable->GetInternalSheetRef(Operand(0).Text);
        Emitter->PushExtCell(ref, first);
    } else {
        const TBiffFormulaCellRef last = GetCellPos(Operand(2).Text, Operand(2).Value);
        const int ref = LinkTable->GetInternalSheetRef(Operand(0).Text);
        Emitter->PushExtArea(ref, first, last);
    }
}

void TBiffFormulaCompiler::EmitFunc(const TBiffFormulaToken& token)
{
    const QString name = token.Text.toUpper();
    TBiffFormulaFunc func;
    CheckFunc(name, token.Value, func);
    // Equal limits mean a fixed number of arguments, which CheckFunc has just confirmed, so the
    // short form without a count is enough.
    if (func.MinArgs == func.MaxArgs)
        Emitter->Call(func.FuncId);
    else
        Emitter->Call(func.FuncId, token.Value);
}

void TBiffFormulaCompiler::EmitPush(const TBiffFormulaToken& operand)
{
    TBiffFormulaCodeEmitter& e = *Emitter;
    if (operand.Kind == ftkArg) {
        switch (operand.Op) {
        case fokNull: e.PushNull(); return;
        case fokBool: e.Push(operand.Value != 0); return;
        case fokString: e.Push(operand.Text); return;
        case fokCell: e.PushCell(GetCellPos(operand.Text, operand.Value)); return;
        case fokNumber: {
            // Integer part and fraction digits as 32-bit integers, combined in extended precision.
            const int point = operand.Text.indexOf(u'.');
            const QString whole = point < 0 ? operand.Text : operand.Text.left(point);
            long double value = StrToInt(whole);
            if (point >= 0) {
                const QString fraction = operand.Text.mid(point + 1);
                // Dividing by a power of ten taken from the number of digits keeps leading zeros:
                // "1.05" is 1 + 5 / 10^2, where "1.5" is 1 + 5 / 10.
                value += static_cast<long double>(StrToInt(fraction)) / powl(10.0L, fraction.size());
            }
            // Whole numbers up to 65535 take the short integer token, also when written as "2.0";
            // 70000 and 1.5 go out as doubles.
            if (value == floorl(value) && value >= -65535.0L && value <= 65535.0L) {
                e.Push(int(fabsl(value)));
                if (value < 0)
                    e.Neg();
            } else {
                e.Push(static_cast<double>(value));
            }
            return;
        }
        default: break;
        }
    }
    CompilerError(QStringLiteral("Cannot push value (%1) of type %2").arg(operand.Text).arg(int(operand.Op)));
}

// ---- formula cell -----------------------------------------------------------------------------

TBiffFormulaCell::TBiffFormulaCell(int row, int col, int xf, TStream* tokenStream)
    : TBiffCell(row, col, xf), TokenStream(tokenStream)
{
}

TBiffFormulaCell::~TBiffFormulaCell()
{
    delete TokenStream;
}

// After the cell header come the result, the flags, four more bytes and the code length, then the
// tokens. The length field has two bytes, and the assertion repeats the limit that Compile
// enforces, for streams made elsewhere.
void TBiffFormulaCell::Flush(TBiffStream* stream)
{
    const qint64 size = TokenStream->Size();
    KILNAR_ASSERT_MSG(size <= BIFF_FORMULA_MAX_CODE, "Formula code too long");
    TBiffRecord* record = AddCellRecord(stream, 0x0006);
    record->WriteZeros(8);     // no cached result
    record->WriteConst(1, 2);  // fAlwaysCalc: readers calculate the cell on opening
    record->WriteConst(0, 4);
    record->WriteConst(quint32(size), 2);
    record->WriteStream(TokenStream);
}
