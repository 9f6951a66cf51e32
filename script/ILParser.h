#pragma once

// The parser shared by every script language. It selects a language grammar, configures the
// tokenizer from it and interprets the grammar's rules over the program text; while it matches it
// writes the program's intermediate form (the IL script), an XML document in which every construct
// is one element with its source position. Syntax errors are not exceptions: the first one
// recorded goes to the script's CompileErrorText and CompileErrorAt.

#include "script/Grammar.h"
#include "script/Tokenizer.h"
#include "script/XmlModel.h"

#include <QString>
#include <QStringList>

#include <memory>

class TfsScript;

// Recorded when a program nests deeper than the parser follows.
extern QString SNestedTooDeeply;
// Recorded when a program fails where the grammar names no error of its own.
extern QString SSyntaxError;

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
