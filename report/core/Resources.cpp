/*
 * Keeps the texts in two linked lists: a sorted name list for the lookup and a value list in order
 * of insertion, with the value's index stored in the name's object slot. Language tables given as
 * XML text, as a file or as a stream all pass through LoadFromStream, which adds them name by name
 * with AddW and then runs UpdateFSResources to push the messages on to the script engine and the
 * file error texts. The shared table behind frxResources is built on first use from the two
 * built-in tables.
 */
#include "report/core/Resources.h"

#include <QDir>
#include <QFileInfo>

#include <utility>
#include <vector>

#include "platform/rtl/AppPaths.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/XMLDocument.h"
#include "script/Interpreter.h"

// frxCoreTable and frxExportTable, written at build time from data/language/texts.tsv.
#include "data/language/BuiltinTexts.inc"

namespace {

// The name list keeps the value index in the object slot; it is never dereferenced.
TObject *IndexToObject(int index)
{
    // Index 0 becomes a null pointer, so an empty-looking slot is a valid one; whether a name
    // exists must be told by Find, not by the slot.
    return reinterpret_cast<TObject *>(static_cast<quintptr>(index));
}

int ObjectToIndex(TObject *object)
{
    return int(reinterpret_cast<quintptr>(object));
}

struct ScriptMessage {
    const char *Name;
    QString *Text;
};

const std::vector<ScriptMessage> &ScriptMessages()
{
    // Both UpdateFSResources and ScriptMessageNames walk this list, so a message added here is
    // copied and listed without further changes.
    static const std::vector<ScriptMessage> messages = {
        {"SLangNotFound", &SLangNotFound},
        {"SInvalidLanguage", &SInvalidLanguage},
        {"SIdRedeclared", &SIdRedeclared},
        {"SUnknownType", &SUnknownType},
        {"SIncompatibleTypes", &SIncompatibleTypes},
        {"SIdUndeclared", &SIdUndeclared},
        {"SClassRequired", &SClassRequired},
        {"SIndexRequired", &SIndexRequired},
        {"SStringError", &SStringError},
        {"SClassError", &SClassError},
        {"SArrayRequired", &SArrayRequired},
        {"SVarRequired", &SVarRequired},
        {"SNotEnoughParams", &SNotEnoughParams},
        {"STooManyParams", &STooManyParams},
        {"SLeftCantAssigned", &SLeftCantAssigned},
        {"SForError", &SForError},
        {"SEventError", &SEventError},
    };
    return messages;
}

} // namespace

TfrxResources::TfrxResources() : FNames(std::make_unique<TStringList>())
{
    // Find searches by the sort order, so sorting and the case rule are set while the list is
    // still empty.
    FNames->SetSorted(true);
    FNames->SetCaseSensitive(false);
    BuildLanguagesList();
}

// Defined here, where TStringList is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TfrxResources::~TfrxResources() = default;

int TfrxResources::IndexOfName(const QString &name) const
{
    int i = 0;
    // Find gives the position in the sorted list, which shifts as names are added; the slot holds
    // the lasting value index.
    return FNames->Find(name, i) ? ObjectToIndex(FNames->GetObject(i)) : -1;
}

QString TfrxResources::Get(const QString &name) const
{
    const int index = IndexOfName(name);
    QString text = index >= 0 ? FValues.Get(index) : name;
    // One mark goes, and only from the returned copy: "!!a" reads as "!a", while the stored value
    // keeps both.
    if (text.startsWith(u'!'))
        text.remove(0, 1);
    return text;
}

void TfrxResources::AddW(const QString &name, const QString &text)
{
    const int index = IndexOfName(name);
    if (index >= 0) {
        FValues.Put(index, text);
        return;
    }
    // The sorted insertion may move other names, but their slots move with them. Values are not
    // removed singly, so an index stays valid until Clear.
    FNames->AddObject(name, IndexToObject(FValues.Add(text)));
}

void TfrxResources::AddStrings(const QString &text)
{
    TStringList lines;
    lines.SetText(text);
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines[i];
        const qsizetype eq = line.indexOf(u'=');
        // The first test catches a missing "=" (-1) as well as an empty name (0). "a=b=c" gives
        // the name "a" and the value "b=c"; "a=" is skipped.
        if (eq <= 0 || eq == line.size() - 1)
            continue;
        Add(line.left(eq), line.mid(eq + 1));
    }
}

void TfrxResources::AddXML(const QString &text)
{
    // The reader takes bytes; UTF-8 keeps every character of the text.
    TMemoryStream stream;
    stream.WriteBuffer(text.toUtf8());
    // Writing left the position at the end, where the reader would find nothing.
    stream.SetPosition(0);
    LoadFromStream(&stream);
}

void TfrxResources::LoadFromFile(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TfrxResources::LoadFromStream(TStream *stream)
{
    TfrxXMLDocument document;
    document.LoadFromStream(stream);
    const TfrxXMLItem *root = document.RootItem();
    if (root->Name.compare(u"Resources", Qt::CaseInsensitive) == 0) {
        // Converted before any entry is looked at, so an error here leaves the table and FCodePage
        // untouched.
        const int codePage = StrToInt(root->GetProp(QStringLiteral("CodePage")));
        // Every text is decoded before the first is taken over, so that a broken entry leaves
        // the table as it was.
        std::vector<std::pair<QString, QString>> entries;
        entries.reserve(root->GetCount());
        for (int i = 0; i < root->GetCount(); ++i) {
            const TfrxXMLItem *item = root->GetItems(i);
            if (item->Name.compare(u"StrRes", Qt::CaseInsensitive) != 0)
                continue;
            // The reader has undone the attribute escaping; the text is escaped once more.
            entries.emplace_back(item->GetProp(QStringLiteral("Name")),
                                 frxXMLToStr(item->GetProp(QStringLiteral("Text"))));
        }
        FCodePage = codePage;
        for (const auto &[name, text] : entries)
            AddW(name, text);
    }
    UpdateFSResources();
}

void TfrxResources::Clear()
{
    // Both lists go together, since the slots index into FValues. Texts already copied to the
    // script engine stay there until the next UpdateFSResources.
    FNames->Clear();
    FValues.Clear();
}

void TfrxResources::UpdateFSResources()
{
    // A message the table lacks is set to its own name, as Get returns the key.
    for (const ScriptMessage &message : ScriptMessages())
        *message.Text = Get(QString::fromLatin1(message.Name));
    // The run-time layer's file errors reach the user in export and save messages.
    const std::pair<FileErrorKind, const char *> fileErrors[] = {
        {FileErrorKind::Create, "rtlFileCreateError"},
        {FileErrorKind::Open, "rtlFileOpenError"},
        {FileErrorKind::Write, "rtlFileWriteError"}};
    for (const auto &[kind, name] : fileErrors) {
        const QString key = QString::fromLatin1(name);
        const QString text = Get(key);
        // Getting the key back is taken as "not in the table", and an empty format is passed on in
        // place of the bare key.
        SetFileErrorFormat(kind, text == key ? QString() : text);
    }
}

QStringList TfrxResources::Names() const
{
    QStringList names;
    // Filled with blanks first, because the next loop meets the names in sorted order and puts
    // each at its value index.
    for (int i = 0; i < FValues.Count(); ++i)
        names.append(QString());
    for (int i = 0; i < FNames->Count(); ++i)
        names[ObjectToIndex(FNames->GetObject(i))] = FNames->Get(i);
    return names;
}

void TfrxResources::BuildLanguagesList()
{
    FLanguages.clear();
    const QStringList files = QDir(ExecutableDir()).entryList(
        {QStringLiteral("*.frc")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files) {
        QString name = file.left(file.size() - 4).toLower();
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        FLanguages.append(name);
    }
    FLanguages.sort();
}

const QStringList &TfrxResources::ScriptMessageNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const ScriptMessage &message : ScriptMessages())
            list.append(QString::fromLatin1(message.Name));
        return list;
    }();
    return names;
}

QString frxCoreResourcesXML()
{
    return QString::fromUtf8(frxCoreTable);
}

QString frxExportResourcesXML()
{
    return QString::fromUtf8(frxExportTable);
}

TfrxResources *frxResources()
{
    static const std::unique_ptr<TfrxResources> resources = [] {
        auto table = std::make_unique<TfrxResources>();
        // Called on the local table: going through frxResources() here would enter the
        // initialisation of the same static again. The export table comes second, so its text wins
        // for a name in both.
        table->AddXML(frxCoreResourcesXML());
        table->AddXML(frxExportResourcesXML());
        return table;
    }();
    return resources.get();
}

QString frxGet(int id)
{
    return frxResources()->Get(QString::number(id));
}
