#pragma once

// The script engine's own XML tree: grammars and the intermediate form of parsed programs.
// Elements and attributes only; character data and comments are skipped on reading.
// An element keeps its attributes as one unparsed, escaped text and looks them up on demand.
// Files and streams are UTF-8; the header carries no encoding, which XML reads as UTF-8.

#include "platform/rtl/TypeInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class TStream;
class Variant;

class TfsXMLItem : public TObject
{
    KILNAR_CLASS(TfsXMLItem, TObject)
public:
    TfsXMLItem() = default;
    ~TfsXMLItem() override;

    TfsXMLItem* Add();
    void AddItem(TfsXMLItem* item);
    void InsertItem(int index, TfsXMLItem* item);
    void Clear();
    int Find(const QString& name) const;
    TfsXMLItem* FindItem(const QString& name);
    int IndexOf(const TfsXMLItem* item) const;
    TfsXMLItem* Root();

    QString GetProp(const QString& name) const;
    void SetProp(const QString& name, const QString& value);
    bool PropExists(const QString& name) const;
    QString Prop(const QString& name) const { return GetProp(name); }

    void Assign(const TfsXMLItem* item);

    int Count() const { return int(FItems.size()); }
    TfsXMLItem* Items(int index) const { return FItems.at(index); }

    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    const QString& Text() const { return FText; }
    void SetText(const QString& text) { FText = text; }
    intptr_t Data() const { return FData; }
    void SetData(intptr_t data) { FData = data; }
    TfsXMLItem* Parent() const { return FParent; }
    // Leaves the former parent's list; does not join the new parent's (AddItem does both).
    void SetParent(TfsXMLItem* parent);

private:
    intptr_t FData = 0;
    QList<TfsXMLItem*> FItems;
    QString FName;
    TfsXMLItem* FParent = nullptr;
    QString FText;
};

class TfsXMLDocument : public TObject
{
    KILNAR_CLASS(TfsXMLDocument, TObject)
public:
    TfsXMLDocument();
    ~TfsXMLDocument() override;

    void Clear();
    void LoadFromStream(TStream* stream);
    void SaveToStream(TStream* stream);
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName);

    bool AutoIndent() const { return FAutoIndent; }
    void SetAutoIndent(bool value) { FAutoIndent = value; }
    TfsXMLItem* Root() const { return FRoot; }

private:
    bool FAutoIndent = false;
    TfsXMLItem* FRoot;
};

class TfsXMLReader : public TObject
{
    KILNAR_CLASS(TfsXMLReader, TObject)
public:
    explicit TfsXMLReader(TStream* stream);
    // Puts the stream just after the last byte consumed, although the buffer read further.
    ~TfsXMLReader() override;

    void ReadHeader();
    // The next tag split into name and attribute text; both empty at the end of the stream.
    void ReadItem(QString& name, QString& text);
    // Fills item with the next element and its subtree; false when a closing tag or the end came first.
    bool ReadRootItem(TfsXMLItem* item);
    // The last ReadRootItem reached the end of the stream inside open elements (and closed them).
    bool Truncated() const { return FTruncated; }
    void SetPosition(qint64 pos);

private:
    int NextByte();

    static constexpr int BufferSize = 4096;
    char FBuffer[BufferSize];
    int FBufPos = 0;
    int FBufEnd = 0;
    qint64 FPosition;
    TStream* FStream;
    QString FLastName;
    bool FTruncated = false;
};

class TfsXMLWriter : public TObject
{
    KILNAR_CLASS(TfsXMLWriter, TObject)
public:
    explicit TfsXMLWriter(TStream* stream);

    bool AutoIndent() const { return FAutoIndent; }
    void SetAutoIndent(bool value) { FAutoIndent = value; }

    void WriteHeader();
    void WriteItem(const TfsXMLItem* item, int indent);
    void WriteRootItem(const TfsXMLItem* item);
    void WriteLn(const QString& text);
    void FlushBuffer();

private:
    bool FAutoIndent = false;
    QString FBuffer;
    TStream* FStream;
};

// Escapes a text for an attribute value.
QString StrToXML(const QString& text);
// Turns character references and "&quot;" back into the characters they name.
QString XMLToStr(const QString& text);
// A value as attribute text: integers in decimal, floats and currency through FloatToStr, dates
// through DateToStr, Booleans as "1" or "0", texts escaped; any other type gives the empty text.
QString ValueToXML(const Variant& value);
// The same with the texts escaped by `escape`.
QString ValueToXMLText(const Variant& value, QString (*escape)(const QString&));
