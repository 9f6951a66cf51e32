#pragma once

#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/rtl/Exceptions.h"

class TStream;
class THandleStream;
class Variant;
class TfrxXMLDocument;

// The reader's one error: every structural fault of a document.
class TfrxInvalidXMLException : public Exception
{
public:
    TfrxInvalidXMLException() : Exception(QStringLiteral("Invalid file format")) {}
    QString ClassName() const override { return QStringLiteral("TfrxInvalidXMLException"); }
};

// Attribute values: LF, CR, '"', '&', '<' and '>' become decimal character references.
QString frxStrToXML(const QString &text);
// Decodes "&#N;" (raises EConvertError for a reference that is no character) and "&quot;",
// "&amp;", "&lt;", "&gt;"; any other ampersand stays.
QString frxXMLToStr(const QString &text);
// Attribute text of a value: integers in decimal, floats and currency as FloatToStr, a date as
// DateToStr, texts escaped, booleans "1"/"0"; anything else (Unassigned, Null, ...) empty.
QString frxValueToXML(const Variant &value);

// One element: its name, its start tag's attributes as one raw text, an optional value and the
// children it owns. An unloadable element may keep its children in the document's swap stream.
class TfrxXMLItem
{
public:
    TfrxXMLItem() = default;
    explicit TfrxXMLItem(const QString &name) : Name(name) {}
    // Frees the subtree and takes the item out of its parent's list.
    ~TfrxXMLItem();
    TfrxXMLItem(const TfrxXMLItem &) = delete;
    TfrxXMLItem &operator=(const TfrxXMLItem &) = delete;

    void *Data = nullptr; // the tree's user's; never touched here
    bool Loaded = true;
    bool Unloadable = false;
    QString Name;
    QString Text;  // attributes exactly as they stand in the start tag, values escaped
    // Set by the reader when the start tag was decoded in the system ANSI page (an 8-bit writer's).
    bool AnsiDecoded = false;
    QString Value; // written between start and end tag of a childless item; never read back

    void Clear();
    TfrxXMLItem *GetItems(int index) const;
    int GetCount() const { return int(FItems.size()); }
    TfrxXMLItem *Add();
    // Room for `count` children in all, made before they are added one by one.
    void ReserveItems(int count) { FItems.reserve(size_t(std::max(count, 0))); }
    TfrxXMLItem *Add(const QString &name);
    void AddItem(TfrxXMLItem *item);
    void InsertItem(int index, TfrxXMLItem *item);
    int Find(const QString &name) const;
    TfrxXMLItem *FindItem(const QString &name);
    int IndexOf(const TfrxXMLItem *item) const;
    TfrxXMLItem *Parent() const { return FParent; }
    TfrxXMLItem *Root();

    QString GetProp(const QString &name) const;
    void SetProp(const QString &name, const QString &value);
    bool PropExists(const QString &name) const;
    void DeleteProp(const QString &name);

    qint64 GetOffset() const { return FOffset; }
    void SetOffset(qint64 offset) { FOffset = offset; }

private:
    friend class TfrxXMLDocument;
    friend class TfrxXMLReader;
    friend class TfrxXMLWriter;
    void FreeChildren();
    void Detach();
    int AttributeAt(const QString &name) const;

    std::vector<TfrxXMLItem *> FItems;
    TfrxXMLItem *FParent = nullptr;
    qint64 FOffset = 0;
    // Where an unloaded item's element lies: the document's swap file, or the stream it was
    // partially loaded from.
    bool FInSwapFile = false;
};

// Byte-level, tolerant reader. Tags are decoded as UTF-8, or in the system ANSI code page when
// a tag is not valid UTF-8 (files written by 8-bit writers).
class TfrxXMLReader
{
public:
    explicit TfrxXMLReader(TStream &stream);
    // Leaves the stream just behind the last consumed '>'.
    ~TfrxXMLReader();
    TfrxXMLReader(const TfrxXMLReader &) = delete;
    TfrxXMLReader &operator=(const TfrxXMLReader &) = delete;

    void ReadHeader();
    void ReadItem(QString &name, QString &text);
    // ansi: the attribute text was not valid UTF-8 and was decoded in the system ANSI page.
    void ReadItem(QString &name, QString &text, bool &ansi);
    void ReadRootItem(TfrxXMLItem *item, bool loadAll = true);
    void SetPosition(qint64 position);
    qint64 Position() const { return FPosition; }
    bool LegacyFormat() const { return FLegacyFormat; }

    // Deeper nesting than any report has; refusing it keeps a hostile file from exhausting the stack.
    static constexpr int MaxDepth = 1000;

private:
    bool ReadElement(TfrxXMLItem *item, bool loadAll, int depth, QString &endName);
    bool ReadBuffer();
    [[noreturn]] void RaiseException();

    TStream &FStream;
    char FBuffer[4096];
    int FBufPos = 0;
    int FBufEnd = 0;
    qint64 FPosition = 0;
    qint64 FSize = 0;
    bool FLegacyFormat = false;
    // The last ReadItem met the end of the stream before a whole tag.
    bool FEnded = false;
};

class TfrxXMLWriter
{
public:
    explicit TfrxXMLWriter(TStream &stream) : FStream(stream) {}
    bool Indented = false;
    // Reads swapped-out items back while they are written; none: they are written without children.
    TfrxXMLDocument *Document = nullptr;

    void WriteHeader();
    void WriteRootItem(TfrxXMLItem *item);
    void WriteItem(TfrxXMLItem *item, int level = 0);
    void WriteLn(const QString &text);
    void FlushBuffer();

private:
    TStream &FStream;
    QByteArray FBuffer;
};

class TfrxXMLDocument
{
public:
    TfrxXMLDocument();
    ~TfrxXMLDocument();
    TfrxXMLDocument(const TfrxXMLDocument &) = delete;
    TfrxXMLDocument &operator=(const TfrxXMLDocument &) = delete;

    bool Indented = false;
    QString TempFolder;

    TfrxXMLItem *RootItem() const { return FRoot.get(); }
    bool LegacyFormat() const { return FLegacyFormat; }
    QString SwapFileName() const;

    void Clear();
    // Reads the whole document; the stream stays the caller's.
    void LoadFromStream(TStream *stream);
    // With partial, elements marked ld="0" stay in the stream, which the document keeps.
    void LoadFromStream(std::unique_ptr<TStream> stream, bool partial);
    void SaveToStream(TStream *stream);
    void LoadFromFile(const QString &path);
    // Writes path + ".tmp", renames it over path, then reloads from path (partially: items
    // held before are gone). On failure the original file and the document stay as they were,
    // and the error is raised.
    void SaveToFile(const QString &path);

    void UnloadItem(TfrxXMLItem *item);
    void LoadItem(TfrxXMLItem *item);
    void CreateTempFile();
    void DeleteTempFile();
    // Exchanges the contents with other: the tree, the swap file and the stream of a partial
    // load. Indented and TempFolder stay with each document.
    void Swap(TfrxXMLDocument &other) noexcept;

private:
    friend class TfrxXMLWriter;
    TStream *StreamOf(const TfrxXMLItem *item) const;
    // Reads an unloaded item's subtree back, keeping the attribute text it has in memory.
    bool ReadBack(TfrxXMLItem *item);

    std::unique_ptr<TfrxXMLItem> FRoot;
    std::unique_ptr<TStream> FSourceStream;
    std::unique_ptr<THandleStream> FTempFile;
    QString FTempFileName;
    bool FLegacyFormat = true;
};
