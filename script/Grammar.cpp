/*
 * Turns the XML text of a language grammar into a linked tree of Elements plus a configured
 * tokenizer, and keeps the result per language. The Grammar constructor loads the document,
 * applies the parser settings, compiles every child of the root into a rule and only then links
 * calls to their rules by name. GrammarOf fetches the registered text and hands back the cached
 * Grammar as long as that text is the same, so registering another text is enough to get a fresh
 * one. The remaining functions register grammar text from resources, from a file, or from an
 * edited copy of the PascalScript grammar.
 */
#include "script/Grammar.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "script/VarTypes.h"

#include <QFile>

#include <mutex>

namespace fsgrammar {

namespace {

// Keys are lower case and Compile looks tags up in lower case. A tag found here always means the
// element kind, so a rule that shares one of these names cannot be called from a rule body.
const QHash<QString, Kind>& ElementKinds()
{
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("char"), Kind::Char},
        {QStringLiteral("keyword"), Kind::Keyword},
        {QStringLiteral("ident"), Kind::Ident},
        {QStringLiteral("number"), Kind::Number},
        {QStringLiteral("string"), Kind::String},
        {QStringLiteral("frstring"), Kind::FRString},
        {QStringLiteral("eol"), Kind::Eol},
        {QStringLiteral("sequence"), Kind::Sequence},
        {QStringLiteral("switch"), Kind::Switch},
        {QStringLiteral("optionalswitch"), Kind::OptionalSwitch},
        {QStringLiteral("loop"), Kind::Loop},
        {QStringLiteral("optionalloop"), Kind::OptionalLoop},
        {QStringLiteral("optional"), Kind::Optional},
    };
    return kinds;
}

// The first child of that name (letter case ignored), or nullptr.
TfsXMLItem* Child(TfsXMLItem* item, const QString& name)
{
    const int i = item ? item->Find(name) : -1;
    return i >= 0 ? item->Items(i) : nullptr;
}

// Expects the name in lower case; values are compared as written. Flags move in one direction
// only: declarevars "0" clears the flag, while "1" leaves it as it was. A name that matches
// nothing is ignored.
void ApplySetting(TfsParser& tokenizer, const QString& name, const QString& value, bool& needDeclareVars,
                  bool& wholeText)
{
    if (name == u"identchars")
        tokenizer.ConstructCharset(value);
    else if (name == u"commentline1")
        tokenizer.SetCommentLine1(value);
    else if (name == u"commentline2")
        tokenizer.SetCommentLine2(value);
    else if (name == u"commentblock1")
        tokenizer.SetCommentBlock1(value);
    else if (name == u"commentblock2")
        tokenizer.SetCommentBlock2(value);
    // A quote character of none would match the NUL past the end of the text.
    else if (name == u"stringquotes" && !value.isEmpty())
        tokenizer.SetStringQuotes(value[0]);
    else if (name == u"hexsequence")
        tokenizer.SetHexSequence(value);
    else if (name == u"specstrchar" && value == u"1")
        tokenizer.SetSpecStrChar(true);
    else if (name == u"declarevars" && value == u"0")
        needDeclareVars = false;
    else if (name == u"skipeol" && value == u"0")
        tokenizer.SetSkipEOL(false);
    else if (name == u"skipchar")
        tokenizer.SetSkipChar(value.isEmpty() ? QChar() : value[0]);
    else if (name == u"casesensitive" && value == u"1")
        tokenizer.SetCaseSensitive(true);
    else if (name == u"wholetext" && value == u"1")
        wholeText = true;
}

} // namespace

Grammar::Grammar(const QString& source) : FSource(source), FDocument(std::make_unique<TfsXMLDocument>())
{
    TStringStream stream(source.toUtf8());
    FDocument->LoadFromStream(&stream);
    TfsXMLItem* root = FDocument->Root();

    FTokenizer.Clear();
    // The parser section is optional; without it variables need declaring and text may follow the
    // program.
    if (TfsXMLItem* parser = Child(root, QStringLiteral("parser"))) {
        // A keyword is the tag name of the child, not its text attribute.
        if (TfsXMLItem* keywords = Child(parser, QStringLiteral("keywords")))
            for (int i = 0; i < keywords->Count(); ++i)
                FTokenizer.AddKeyword(keywords->Items(i)->Name());
        // This pass also meets the keywords and errors sections, whose names match no setting.
        for (int i = 0; i < parser->Count(); ++i) {
            TfsXMLItem* setting = parser->Items(i);
            ApplySetting(FTokenizer, setting->Name().toLower(), setting->GetProp(QStringLiteral("text")),
                         FNeedDeclareVars, FWholeText);
        }
    }

    // The first definition of a name wins. A later duplicate is still compiled and owned by
    // FElements, but no lookup reaches it.
    for (int i = 0; i < root->Count(); ++i) {
        TfsXMLItem* item = root->Items(i);
        Element* rule = Compile(item, true);
        const QString key = item->Name().toLower();
        if (!FRules.contains(key))
            FRules.insert(key, rule);
    }
    // Calls are linked after all rules are in the table, so a rule may call itself or one defined
    // further down.
    for (const auto& e : FElements)
        if (e->kind == Kind::Call)
            e->callee = Rule(e->callName);
}

// Child accepts nullptr, so a missing parser or errors section falls through to the empty text.
QString Grammar::ErrorMessage(const QString& errName) const
{
    TfsXMLItem* errors = Child(Child(FDocument->Root(), QStringLiteral("parser")), QStringLiteral("errors"));
    TfsXMLItem* err = Child(errors, errName);
    return err ? err->GetProp(QStringLiteral("text")) : QString();
}

// Compiles an item and, by recursion, its children. Each Element is allocated on its own and owned
// by FElements, so the raw pointers in children and callee stay valid while that vector grows.
Element* Grammar::Compile(TfsXMLItem* item, bool isRule)
{
    auto owned = std::make_unique<Element>();
    Element* e = owned.get();
    FElements.push_back(std::move(owned));

    const QString tag = item->Name().toLower();
    e->isRule = isRule;
    if (isRule) {
        // The tag of a definition is the rule's name, so it is not looked up as a kind; its body
        // runs as a sequence.
        e->kind = Kind::Sequence;
    } else {
        const auto kind = ElementKinds().constFind(tag);
        e->kind = kind == ElementKinds().cend() ? Kind::Call : *kind;
        if (e->kind == Kind::Call)
            e->callName = item->Name();
    }
    e->text = item->GetProp(QStringLiteral("text")).toLower();
    e->node = item->GetProp(QStringLiteral("node")).toLower();
    e->add = item->GetProp(QStringLiteral("add"));
    e->hasAddText = item->PropExists(QStringLiteral("addtext"));
    e->addText = item->GetProp(QStringLiteral("addtext"));
    const QString skip = item->GetProp(QStringLiteral("skip"));
    // One attribute feeds two flags: skip="0" on a char gives noSkip, skip="1" gives loopSkip, and
    // a missing skip gives neither.
    e->noSkip = e->kind == Kind::Char && skip == u"0";
    e->loopSkip = skip == u"1";
    e->term = item->GetProp(QStringLiteral("term")) == u"1";
    const QString err = item->GetProp(QStringLiteral("err"));
    if (!err.isEmpty())
        e->errMessage = ErrorMessage(err);
    for (int i = 0; i < item->Count(); ++i)
        e->children.push_back(Compile(item->Items(i), false));
    return e;
}

namespace {

struct Cached
{
    // The text the grammar was read from; comparing it with the registered text shows whether the
    // entry is out of date.
    QString source;
    std::shared_ptr<const Grammar> grammar;
};

// Guards the map behind Cache(); both uses in GrammarOf take it.
std::mutex cacheMutex;

QHash<QString, Cached>& Cache()
{
    static QHash<QString, Cached> cache;
    return cache;
}

} // namespace

// A replaced grammar stays alive for as long as a caller holds its shared pointer, so registering
// a language again does not disturb a parse in progress.
std::shared_ptr<const Grammar> GrammarOf(const QString& languageName)
{
    const QString source = fsGetLanguage(languageName);
    const QString key = languageName.toLower();
    {
        std::lock_guard lock(cacheMutex);
        auto it = Cache().constFind(key);
        // The registry hands out shared copies of its text: the same data means the same text.
        if (it != Cache().cend()
            && (it->source.constData() == source.constData() || it->source == source))
            return it->grammar;
    }
    // Read outside the lock, so a long read does not hold up other languages and an error leaves
    // the cache as it was. Two threads may both read the same text; the later insert stays in the
    // cache and each caller gets a usable grammar.
    auto grammar = std::make_shared<const Grammar>(source);
    std::lock_guard lock(cacheMutex);
    Cache().insert(key, Cached{source, grammar});
    return grammar;
}

} // namespace fsgrammar

// Outside any namespace: the resource initialiser's name is global.
static void InitGrammarResources()
{
    // Needed when the resources are linked in from a static library, where the linker may
    // otherwise drop their initialiser and the files would not be found.
    Q_INIT_RESOURCE(grammars);
}

namespace {

QString ResourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Missing built-in grammar %1").arg(path));
    return QString::fromUtf8(file.readAll());
}

} // namespace

void fsRegisterStandardLanguages()
{
    InitGrammarResources();
    const std::pair<const char*, const char*> languages[] = {
        {"PascalScript", "pascalscript.xml"},
        {"C++Script", "cppscript.xml"},
        {"JScript", "jscript.xml"},
        {"BasicScript", "basicscript.xml"},
    };
    for (const auto& [name, file] : languages)
        fsRegisterLanguage(QString::fromLatin1(name),
                           ResourceText(QStringLiteral(":/script/grammars/") + QLatin1String(file)));
}

void fsRegisterLanguageFile(const QString& name, const QString& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    // The buffer takes the file's size first and is then cut to the bytes actually read, so a
    // short read leaves no trailing NULs in the text.
    QByteArray bytes(qsizetype(file.Size()), '\0');
    bytes.truncate(qsizetype(file.Read(bytes.data(), bytes.size())));
    fsRegisterLanguage(name, QString::fromUtf8(bytes));
}

void fsModifyPascalForFR2()
{
    TfsXMLDocument doc;
    {
        TStringStream in(fsGetLanguage(QStringLiteral("PascalScript")).toUtf8());
        doc.LoadFromStream(&in);
    }
    TfsXMLItem* root = doc.Root();

    // In the factor rule, the set constructor between square brackets becomes two alternatives:
    // the same between backquotes, and a bracketed report expression between square brackets.
    auto isChar = [](TfsXMLItem* item, const QString& c) {
        return item->Name().compare(QStringLiteral("char"), Qt::CaseInsensitive) == 0
               && item->GetProp(QStringLiteral("text")) == c;
    };
    const int factorAt = root->Find(QStringLiteral("factor"));
    TfsXMLItem* factor = factorAt >= 0 ? root->Items(factorAt) : nullptr;
    TfsXMLItem* alternatives = nullptr;
    if (factor && factor->Count() > 0)
        alternatives = factor->Items(0);
    for (int i = 0; alternatives && i < alternatives->Count(); ++i) {
        TfsXMLItem* alt = alternatives->Items(i);
        // Only an alternative of exactly three parts, "[" setconstructor "]", qualifies. After one
        // run none does, so a second run adds no further alternative.
        if (alt->Count() != 3 || !isChar(alt->Items(0), QStringLiteral("["))
            || alt->Items(1)->Name().compare(QStringLiteral("setconstructor"), Qt::CaseInsensitive) != 0
            || !isChar(alt->Items(2), QStringLiteral("]")))
            continue;
        // The copy is taken before the original's brackets change, so it keeps "[" and "]" while
        // the original moves to backquotes.
        auto* report = new TfsXMLItem;
        report->Assign(alt);
        alt->Items(0)->SetProp(QStringLiteral("text"), QStringLiteral("`"));
        alt->Items(2)->SetProp(QStringLiteral("text"), QStringLiteral("`"));
        report->Items(1)->SetName(QStringLiteral("frstring"));
        report->Items(1)->SetText(QString());
        alternatives->InsertItem(i + 1, report);
        break;
    }

    TfsXMLItem* parser = root->FindItem(QStringLiteral("parser"));
    auto* declareVars = new TfsXMLItem;
    declareVars->SetName(QStringLiteral("declarevars"));
    declareVars->SetProp(QStringLiteral("text"), QStringLiteral("0"));
    // ApplySetting acts only on "0", so a declarevars of "1" further down cannot undo this one.
    parser->InsertItem(0, declareVars);

    TMemoryStream out;
    doc.SaveToStream(&out);
    // The new text differs from the cached one, so the next GrammarOf reads the grammar again.
    fsRegisterLanguage(QStringLiteral("PascalScript"), QString::fromUtf8(out.Bytes()));
}
