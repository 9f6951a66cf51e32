#pragma once

// The formula compiler: formula text in A1 notation to the parsed-expression tokens of a FORMULA
// record, and the formula cell that writes them.

#include <QString>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "report/excel/Biff.h"
#include "report/excel/BiffFunctions.h"

class TBiffLinkTable;
class TMemoryStream;
class TStream;

KILNAR_EXCEPTION_CLASS(EBiffFormulaRPNStackError, Exception)
KILNAR_EXCEPTION_CLASS(EBiffFormulaParserError, Exception)
KILNAR_EXCEPTION_CLASS(EBiffFormulaCodeEmitterError, Exception)
KILNAR_EXCEPTION_CLASS(EBiffFormulaCompilerError, Exception)

enum TBiffFormulaLexemKind { flkVoid, flkSpace, flkName, flkInt, flkString, flkOp, flkSymbol };
enum TBiffFormulaTokenKind { ftkVoid, ftkArg, ftkOp };
// fokNull .. fokCell are operands, the others operators.
enum TBiffFormulaOperatorKind {
    fokVoid, fokPush, fokDiv100, fokNeg, fokAdd, fokSub, fokDiv, fokMul, fokPow, fokArea, fokColon,
    fokIsect, fokExt, fokJoin, fokL, fokG, fokE, fokNE, fokLE, fokGE, fokNull, fokNumber, fokBool,
    fokString, fokCell, fokFunc, fokId
};
// The operand class of a token; frtVoid: not set.
enum TBiffFormulaRetType { frtVoid, frtRef, frtVal, frtArray };

// Nesting of calls and parentheses, and values pending at once, are limited to this.
constexpr int BIFF_FORMULA_MAX_DEPTH = 255;
// The token bytes one FORMULA record holds after its fixed 22 bytes.
constexpr int BIFF_FORMULA_MAX_CODE = BIFF_MAX_RECORD_DATA - 22;

struct TBiffFormulaLexem
{
    TBiffFormulaLexemKind Kind = flkVoid;
    QString Text;
};

struct TBiffFormulaToken
{
    TBiffFormulaTokenKind Kind = ftkVoid;
    TBiffFormulaOperatorKind Op = fokVoid;
    QString Text;
    // Operand: 1/0 for a Boolean, the absolute flags for a cell (bit 0 row, bit 1 column).
    // Operator or function: the number of operands it consumes. Frame record: operator count at
    // opening * 256 + value depth at opening.
    qint32 Value = 0;
};
using TBiffFormulaTokenArray = std::vector<TBiffFormulaToken>;

struct TBiffFormulaCellRef
{
    qint32 Row = 0;
    qint32 Col = 0;
    bool RowAbs = false;
    bool ColAbs = false;
};

// Splits the text into lexemes. Positions run over UTF-16 code units; names and digits are ASCII,
// every other character is a symbol.
class TBiffFormulaLexer : public TObject
{
    KILNAR_CLASS(TBiffFormulaLexer, TObject)
public:
    void Analyse(const QString& text);
    int GetLexemsCount() const { return int(LexemList.size()); }
    void GetLexem(int index, TBiffFormulaLexem& lexem) const;

private:
    // A run of characters that belong to the kind, as one lexeme.
    bool AddRun(TBiffFormulaLexemKind kind, bool (*belongs)(QChar));
    bool AddSpace();
    bool AddNumber();
    bool AddName();
    bool AddString(QChar quote);
    bool AddOp();
    void AddSymbol();
    QChar At(int pos) const { return pos <= Source.size() ? Source.at(pos - 1) : QChar(); }

    QString Source;
    int CharPos = 1;
    std::vector<TBiffFormulaLexem> LexemList;
};

// Operators waiting for their operands, in frames: one per formula and per call.
class TBiffFormulaRPNStack : public TObject
{
    KILNAR_CLASS(TBiffFormulaRPNStack, TObject)
public:
    void PushArg(const TBiffFormulaToken& token);
    // Places an operator: pending operators of the frame that bind at least as tightly go first.
    void PushOp(TBiffFormulaOperatorKind op, int operands);
    // A prefix operator waits for its operand and moves nothing.
    void PushPrefixOp(TBiffFormulaOperatorKind op);
    // The operator of a term whose operands were just pushed (an area, an external reference):
    // applied at once, so that the term stays one operand for the operators around it.
    void ApplyOp(TBiffFormulaOperatorKind op, int operands);
    void PushFrame(const QString& name);
    void PopFrame();
    int GetFrameOps() const;
    int GetFrameArgs() const;
    const TBiffFormulaTokenArray& GetInstructions() const { return Instructions; }
    static int OpPriority(TBiffFormulaOperatorKind op);

private:
    void AddDepth(int delta);
    void PopOp();
    void Emit(const TBiffFormulaToken& op);
    void Unroll();
    int FrameOpsBase() const;
    int FrameDepthBase() const;

    qint32 Depth = 0;
    TBiffFormulaTokenArray Instructions;
    TBiffFormulaTokenArray Operators;
    TBiffFormulaTokenArray Frames;
};

// Recursive descent over the lexemes with backtracking; produces the tokens in reverse Polish order.
class TBiffFormulaParser : public TObject
{
    KILNAR_CLASS(TBiffFormulaParser, TObject)
public:
    ~TBiffFormulaParser() override;
    void Parse(const QString& text);
    int GetTokensCount() const { return int(Tokens.size()); }
    void GetToken(int index, TBiffFormulaToken& token) const;

private:
    void CleanLexems(const std::vector<TBiffFormulaLexem>& lexems);
    const TBiffFormulaLexem& Peek(int ahead = 0) const;
    bool IsSymbol(const QString& text, int ahead = 0) const;
    bool IsOp(const QString& text, int ahead = 0) const;
    bool IsSeparator(int ahead = 0) const;
    void Next() { ++LexemPos; }
    void Save() { SavedPositions.push_back(LexemPos); }
    void Load();
    void Discard() { SavedPositions.pop_back(); }

    void ParseFormula();
    void ParsePPTerm();
    void ParseTerm();
    bool ParseName(QString& name);
    bool ParseCell(TBiffFormulaToken& cell);
    bool ParseSheet(QString& sheet);
    bool ParseArea(TBiffFormulaToken& first, TBiffFormulaToken& last);
    bool TryExt(bool area);
    bool TryCall();
    bool TryString();
    bool TryNumber();
    bool TryBool();
    bool TryArea();
    bool TryCell();
    void Push(const TBiffFormulaToken& operand);
    static TBiffFormulaOperatorKind OpKind(const QString& text);
    void Enter();
    void Leave() { --Nesting; }

    std::vector<TBiffFormulaLexem> Lexems;
    int LexemPos = 0;
    std::vector<int> SavedPositions;
    TBiffFormulaRPNStack* RpnStack = nullptr;
    TBiffFormulaTokenArray Tokens;
    int Nesting = 0;
};

// Writes token bytes; class-bearing tokens get the class of RetTypeMode.
class TBiffFormulaCodeEmitter : public TObject
{
    KILNAR_CLASS(TBiffFormulaCodeEmitter, TObject)
public:
    explicit TBiffFormulaCodeEmitter(TStream* codeStream) : CodeStream(codeStream) {}

    void Add() { Write(0x03); }
    void Sub() { Write(0x04); }
    void Mul() { Write(0x05); }
    void Divide() { Write(0x06); }
    void Pow() { Write(0x07); }
    void Join() { Write(0x08); }
    void CmpL() { Write(0x09); }
    void CmpLE() { Write(0x0A); }
    void CmpE() { Write(0x0B); }
    void CmpGE() { Write(0x0C); }
    void CmpG() { Write(0x0D); }
    void CmpNE() { Write(0x0E); }
    void Intersect() { Write(0x0F); }
    void Range() { Write(0x11); }
    void Neg() { Write(0x13); }
    void Div100() { Write(0x14); }
    void CallId() { Write(0x15); }
    void PushNull() { Write(0x16); }
    void Push(int value);
    void Push(double value);
    void Push(const QString& text);
    void Push(bool value);
    void Call(int funcId);
    void Call(int funcId, int argCount);
    void PushCell(const TBiffFormulaCellRef& cell);
    void PushArea(const TBiffFormulaCellRef& first, const TBiffFormulaCellRef& last);
    void PushExtCell(int sheetRef, const TBiffFormulaCellRef& cell);
    void PushExtArea(int sheetRef, const TBiffFormulaCellRef& first, const TBiffFormulaCellRef& last);

    TBiffFormulaRetType RetTypeMode = frtVal;

private:
    void Write(quint8 byte);
    void WriteBytes(quint32 value, int size);
    void WriteOpCode(quint8 base);
    void WriteCell(const TBiffFormulaCellRef& cell);
    void WriteArea(const TBiffFormulaCellRef& first, const TBiffFormulaCellRef& last);
    static void CheckCell(const TBiffFormulaCellRef& cell);
    static quint32 ColumnField(const TBiffFormulaCellRef& cell);
    void WriteSheetRef(int sheetRef);

    TStream* CodeStream;
};

// Compiles one formula. The caller sets LinkTable (used under its own lock) before Compile.
class TBiffFormulaCompiler : public TObject
{
    KILNAR_CLASS(TBiffFormulaCompiler, TObject)
public:
    TBiffFormulaCompiler();
    ~TBiffFormulaCompiler() override;

    // The text without a leading "="; the tokens are appended to the code.
    void Compile(const QString& text);
    void SaveToStream(TStream* stream);
    // Turns a cell text such as "AB12" into its position; flags come from the token.
    static TBiffFormulaCellRef GetCellPos(const QString& text, int flags);

    TBiffLinkTable* LinkTable = nullptr;

private:
    void CalcRetTypes();
    void SetRetType(int index, TBiffFormulaRetType type);
    void MarkParentheses();
    void SelectToken(int index);
    void CompileToken(const TBiffFormulaToken& token);
    void EmitPush(const TBiffFormulaToken& operand);
    void EmitFunc(const TBiffFormulaToken& token);
    void EmitExt(const TBiffFormulaToken& token);
    const TBiffFormulaToken& Operand(int i) const;
    const TBiffFormulaToken& Token(int index) const { return Tokens[size_t(index)]; }
    static void CheckFunc(const QString& name, int argCount, TBiffFormulaFunc& func);

    TBiffFormulaParser* Parser;
    int TokenPos = 0;
    TBiffFormulaCodeEmitter* Emitter;
    TMemoryStream* Code;
    std::vector<TBiffFormulaRetType> RetTypes;
    TBiffFormulaTokenArray Tokens;
    // For each operator token, the indices of the tokens that produce its operands.
    std::vector<std::vector<int>> Operands;
    std::vector<bool> ParenAfter;
};

// A cell holding a formula: the FORMULA record with the compiled tokens. No result is stored: the
// cell asks to be calculated when the workbook is opened.
class TBiffFormulaCell : public TBiffCell
{
    KILNAR_CLASS(TBiffFormulaCell, TBiffCell)
public:
    // Takes the stream of token bytes.
    TBiffFormulaCell(int row, int col, int xf, TStream* tokenStream);
    ~TBiffFormulaCell() override;
    void Flush(TBiffStream* stream) override;

    TStream* TokenStream;
};
