#pragma once

// The parser shared by every script language. It selects a language grammar, configures the
// tokenizer from it and interprets the grammar's rules over the program text; while it matches it
// writes the program's intermediate form (the IL script), an XML document in which every construct
// is one element with its source position. Syntax errors are not exceptions: the first one
// recorded goes to the script's CompileErrorText and CompileErrorAt.

#include "script/Grammar.h"
#include "script/Interpreter.h"
#include "script/Tokenizer.h"
#include "script/XmlModel.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TfsScript;
class TfsCustomExpression;
class TfsCustomVariable;
class TfsDesignator;
class TfsExpression;
class TfsProcVariable;
class TfsSetExpression;
class TfsStatement;
class TStream;
class TfsWithStmt;

// What a designator does besides naming: call the class's constructor (new) or the object's
// destructor (delete).
enum TfsEmitOp { emNone, emCreate, emFree };

// Recorded when a program nests deeper than the parser follows.
extern QString SNestedTooDeeply;
// Recorded when a program fails where the grammar names no error of its own.
extern QString SSyntaxError;

// The engine's own builders, installed unless a test puts others in their place: a program text
// into a scope (for Compile), and a designator bound while the program runs (late binding).
void fsBuildProgram(TfsScript* script, const QString& grammar, const QString& programText);
TfsDesignator* fsBuildLateDesignator(TfsScript* scope, TfsXMLItem* source);

class TfsILParser
{
public:
    explicit TfsILParser(TfsScript* script);
    ~TfsILParser();
    TfsILParser(const TfsILParser&) = delete;
    TfsILParser& operator=(const TfsILParser&) = delete;

    // Makes the language current; an unregistered name raises SLangNotFound, a grammar that is not
    // well-formed the XML reader's error.
    void SelectLanguage(const QString& name);
    // Parses the text into the IL script; true when the program matched and no error was recorded.
    // Raises for a rule call that names no rule and for a used-unit file that cannot be opened.
    bool MakeILScript(const QString& text);

    // Builds the IL script into the script: records, statements, expressions. A semantic error
    // stops the building and becomes the script's compile error (message, position, unit);
    // what was built before it stays.
    void ParseILScript();
    // Reads an IL document into ILScript; false, with the reader's message as the script's
    // compile error, when the document is damaged or ends inside an open element.
    bool LoadILScript(TStream* stream);

    // Builders of the IL elements expr, set and dsgn in a scope. Errors raise Exception with the
    // position of the offending element in ErrorPosition().
    TfsExpression* DoExpression(TfsXMLItem* element, TfsScript* scope);
    TfsSetExpression* DoSet(TfsXMLItem* element, TfsScript* scope);
    TfsDesignator* DoDesignator(TfsXMLItem* element, TfsScript* scope, TfsEmitOp emitOp = emNone);
    const QString& ErrorPosition() const { return FPosition; }

    TfsXMLDocument* ILScript() const { return FILScript.get(); }
    // The selected grammar's document; its root's children are the rule definitions.
    TfsXMLItem* GrammarRoot() const;
    const QString& LanguageName() const { return FLanguageName; }
    TfsParser& Tokenizer() { return FTokenizer; }
    TfsScript* Script() const { return FScript; }

    // Variables must be declared before use (the grammar's declarevars).
    bool NeedDeclareVars = true;
    // Empty for the main text; the unit's name in a parser for a used unit.
    QString UnitName;
    // Units already inlined in this compile.
    QStringList UsedUnits;

private:
    struct Activation;

    // ---- the program builder ----
    void DoProgram(TfsXMLItem* element, TfsScript* scope);
    void DeclareProcedures(TfsXMLItem* element, TfsScript* scope);
    void DoStmt(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoCompoundStmt(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoVar(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoConst(TfsXMLItem* element, TfsScript* scope);
    void DoParameters(TfsXMLItem* element, TfsProcVariable* proc);
    void DoProc1(TfsXMLItem* element, TfsScript* scope);
    void DoFunc1(TfsXMLItem* element, TfsScript* scope);
    void DeclareProc(TfsXMLItem* element, TfsScript* scope, TfsVarType typ, const QString& typeName,
                     bool isFunction);
    void DoProc2(TfsXMLItem* element, TfsScript* scope);
    void DoUses(TfsXMLItem* element, TfsScript* scope);
    void DoAssign(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoCall(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoIf(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoCase(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoFor(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoVbFor(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoCppFor(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoWhile(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoRepeat(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoTry(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoBreak(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoContinue(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoExit(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoReturn(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoWith(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    void DoDelete(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement);
    // The record for the name at child index nameIndex of a var element.
    TfsCustomVariable* CreateVar(TfsXMLItem* element, TfsScript* scope, bool varParam, bool isParam,
                                 TfsStatement* statement, int nameIndex);
    TfsCustomVariable* CounterOf(TfsXMLItem* ident, TfsScript* scope);
    TfsCustomExpression* LoopBound(TfsXMLItem* element, TfsScript* scope, TfsCustomVariable* counter);
    // A new statement of the element's position, which becomes current.
    template <class T>
    T* NewStatement(TfsXMLItem* element, TfsScript* scope);
    // Appends a complete statement to the block and registers its line as executable.
    void Append(TfsStatement* block, TfsStatement* statement);

    void ReadExpression(TfsXMLItem* element, TfsScript* scope, TfsExpression* expression);
    QString SourceText(TfsXMLItem* element);
    // The chain's member or index link after the previous link; false when the chain must be
    // bound when the program runs.
    bool DoLaterNode(TfsDesignator* designator, TfsXMLItem* node, TfsScript* scope);
    void MakeLate(TfsDesignator* designator, TfsXMLItem* element, const QString& withVariable = QString());
    void CheckArguments(TfsDesignator* designator);

    void CheckIdent(TfsScript* scope, const QString& name);
    TfsCustomVariable* FindVar(TfsScript* scope, const QString& name);
    // The type code of a type name, aliases resolved; typeName receives the resolved name.
    TfsVarType FindType(QString& typeName);
    void CheckTypeCompatibility(TfsCustomVariable* target, TfsCustomVariable* source);
    void ErrorPos(const TfsXMLItem* element);

    // Builder state.
    friend TfsDesignator* fsBuildLateDesignator(TfsScript* scope, TfsXMLItem* source);
    bool FBindingLate = false;
    QString FPosition;
    TfsXMLItem* FProgRoot = nullptr;
    QString FBuildUnit;
    struct WithEntry
    {
        QString name;
        TfsWithStmt* statement;
    };
    std::vector<WithEntry> FWithList;
    // The text of every used unit parsed in this compile, by upper-case name: the source texts
    // of the unit's expressions.
    QHash<QString, QString> FUnitTexts;
    std::unique_ptr<TfsParser> FUnitTokenizer;
    QString FUnitTokenizerName;

    bool MatchGrammarRule(const fsgrammar::Element* e);
    bool MatchToken(const fsgrammar::Element* e, QString& token);
    bool MatchLoop(const fsgrammar::Element* e, qsizetype start);
    void EmitILNode(const fsgrammar::Element* e, bool success, qsizetype start, qsizetype& entryCount);
    void InlineUsedUnit(const QString& name, qsizetype& entryCount);
    void RecordSyntaxError(const fsgrammar::Element* e, qsizetype start);
    void RecordError(const QString& message, qsizetype at, bool term);
    QString PositionText(qsizetype pos);
    QString UnitText(const QString& name);
    // The end of the furthest token matched so far.
    void Reached(qsizetype pos)
    {
        if (pos > FFurthest)
            FFurthest = pos;
    }

    TfsScript* FScript;
    std::shared_ptr<const fsgrammar::Grammar> FGrammar;
    std::unique_ptr<TfsXMLDocument> FILScript;
    QString FLanguageName;
    TfsParser FTokenizer;

    // State of one MakeILScript call.
    QStringList FLines;
    QString FErrorMessage;
    QString FErrorPos;
    bool FErrorTerm = false;
    bool FAborted = false;
    int FDepth = 0;
    qsizetype FFurthest = 1;
};
