#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/rtl/TypeInfo.h"
#include "report/core/WideStrings.h"

class TStream;
class TStringList;

// The report library's process-wide table of user-visible texts: dialog captions, messages, band
// and unit names, the texts of the preview and of the export filters. Looked up by name (or by
// number through frxGet); a name the table does not hold reads as the name itself, so a missing
// translation shows its key.
//
// The table starts with the two built-in (German) tables and is extended or overwritten name by
// name from language files: XML with the root element "Resources" (attribute CodePage) and child
// elements <StrRes Name="..." Text="..."/>, each Text escaped twice. The program ships
// Russian.frc, English.frc, German.frc and French.frc in the Language folder beside it; the main
// window switches language with
//
//     frxResources()->LoadFromFile(FindDataFile("Language/" + name + ".frc"));
//
// (name "Russian", "English", "German" or "French"). A file that does not exist is ignored, and
// every load refreshes the script engine's message texts from the table.
//
// Texts stay Unicode from the file to the caller: CodePage is kept, but no text goes through it.
// User-interface thread only; the table is not locked.
class TfrxResources : public TObject
{
    KILNAR_CLASS(TfrxResources, TObject)
public:
    TfrxResources();
    ~TfrxResources() override;

    // The text of a name, or the name itself when the table does not hold it; a leading "!"
    // is removed in both cases. Names compare without regard to case.
    QString Get(const QString &name) const;
    // A new name gets the next value index; a known name has its value replaced in place.
    void AddW(const QString &name, const QString &text);
    void Add(const QString &name, const QString &text) { AddW(name, text); }
    // Lines "name=value" (split at the first "="); lines with an empty side are skipped.
    void AddStrings(const QString &text);
    // A whole language table given as text.
    void AddXML(const QString &text);
    // Nothing happens when the file does not exist (or the name is empty).
    void LoadFromFile(const QString &fileName);
    // Reads a language table. Not well-formed XML raises the XML reader's error, a CodePage that
    // is missing or no number raises EConvertError, a Text holding a broken character reference
    // raises too; in each case nothing of that table is added. A root of any other name adds
    // nothing. Every table read to its end refreshes the script engine's messages.
    void LoadFromStream(TStream *stream);
    void Clear();
    // Copies the table's texts into the script engine's seventeen message texts and into the
    // run-time layer's file error texts.
    void UpdateFSResources();

    // The code page named by the last table read (0 before any).
    int TableCodePage() const { return FCodePage; }
    // Every name the table holds, in the order of first insertion.
    QStringList Names() const;
    int Count() const { return FValues.Count(); }

    // Language names from the *.frc files in the program's own folder ("RUSSIAN.FRC" gives
    // "Russian"), sorted. Rebuilt by BuildLanguagesList, which the constructor runs.
    const QStringList &Languages() const { return FLanguages; }
    void BuildLanguagesList();

    // The preview toolbar's 16 x 16 glyphs (0 to 24), cut from the program's strip on first use.
    const QList<QImage> &GetPreviewButtonImages();
    // Replaces the glyphs by those cut from a strip (after emptying the list when clear is set).
    void SetPreviewButtonImages(const QImage &strip, bool clear = true);

    // Shows the help file beside the program (frxDisplayHHTopic), at the topic of the class when
    // the help table lists one for it.
    void Help(const QString &className = QString());

    // Names of the script engine's messages, in the order UpdateFSResources copies them.
    static const QStringList &ScriptMessageNames();

private:
    int IndexOfName(const QString &name) const;

    std::unique_ptr<TStringList> FNames; // sorted, case-insensitive; object = value index
    TWideStrings FValues;
    int FCodePage = 0;
    QList<QImage> FPreviewButtonImages;
    QStringList FLanguages;
};

// The one table, created on first use with the built-in tables (core first, then export) added.
TfrxResources *frxResources();
// Get of the number's decimal text.
QString frxGet(int id);

// The built-in tables as XML (German texts, made at build time from the same source table as
// the language files).
QString frxCoreResourcesXML();
QString frxExportResourcesXML();
