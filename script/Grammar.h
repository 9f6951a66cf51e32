#pragma once

// A language grammar read once into a form the parser walks without looking at XML attributes:
// every rule body element with its attributes decoded, every error name turned into its message,
// the tokenizer configured from the grammar's settings. Kept per language and replaced when the
// language is registered again with another text.

#include "script/Tokenizer.h"
#include "script/XmlModel.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace fsgrammar {

enum class Kind : quint8 {
    Char,
    Keyword,
    Ident,
    Number,
    String,
    FRString,
    Eol,
    Sequence,
    Switch,
    OptionalSwitch,
    Loop,
    OptionalLoop,
    Optional,
    Call,
};

struct Element
{
    Kind kind = Kind::Sequence;
    bool isRule = false;       // a rule definition: a child of the grammar root
    bool noSkip = false;       // char: no spaces skipped before it
    bool loopSkip = false;     // loop: discard the recorded error after a complete pass
    bool term = false;         // its error may be discarded by an enclosing loop
    bool hasAddText = false;
    QString text;              // lower case: token text, or a loop's separator
    QString node;              // lower case
    QString add;
    QString addText;
    QString errMessage;        // empty: the element records no error
    QString callName;          // the rule a call names, as written
    const Element* callee = nullptr;  // nullptr: no such rule (raised when the call is reached)
    std::vector<const Element*> children;
};

class Grammar
{
public:
    // Reads the grammar text; a text that is not well-formed raises the XML reader's error.
    explicit Grammar(const QString& source);

    const QString& Source() const { return FSource; }
    TfsXMLDocument* Document() const { return FDocument.get(); }
    // The grammar root's children are the rule definitions; "program" is the start rule.
    const Element* Rule(const QString& name) const { return FRules.value(name.toLower()); }
    // The tokenizer with the grammar's settings and keywords; no text.
    const TfsParser& Tokenizer() const { return FTokenizer; }
    bool NeedDeclareVars() const { return FNeedDeclareVars; }
    // Only blanks, comments and line ends may follow the program.
    bool WholeText() const { return FWholeText; }
    // The message of an error name under <parser>/<errors>; empty when there is none.
    QString ErrorMessage(const QString& errName) const;

private:
    Element* Compile(TfsXMLItem* item, bool isRule);

    QString FSource;
    std::unique_ptr<TfsXMLDocument> FDocument;
    std::vector<std::unique_ptr<Element>> FElements;
    QHash<QString, const Element*> FRules;
    TfsParser FTokenizer;
    bool FNeedDeclareVars = true;
    bool FWholeText = false;
};

// The read grammar of a registered language (read on first use, again after the language has been
// registered with another text). An unregistered name raises SLangNotFound.
std::shared_ptr<const Grammar> GrammarOf(const QString& languageName);

} // namespace fsgrammar

// Registers the four built-in languages ("PascalScript", "C++Script", "JScript", "BasicScript")
// from the program's resources. Runs once; the language registry calls it before its first use.
void fsRegisterStandardLanguages();

// Registers the grammar held in a file (UTF-8) under a name. A file that cannot be opened raises
// the stream layer's error.
void fsRegisterLanguageFile(const QString& name, const QString& fileName);

// The PascalScript grammar changed so that [Table.Field] is a call of Get (as <Table.Field> is)
// and sets are written between backquotes; registered as "PascalScript".
void fsModifyPascalForFR2();
