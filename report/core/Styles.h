#pragma once

// Named styles of a report (colour, font and frame of text objects), the style file, and style sheets:
// ordered lists of style collections with their own file.

#include <QString>

#include <memory>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Collection.h"

class TStream;
class TStrings;
class TfrxComponent;
class TfrxFrame;
class TfrxXMLItem;

class TfrxStyleItem : public TCollectionItem
{
    KILNAR_CLASS(TfrxStyleItem, TCollectionItem)
public:
    explicit TfrxStyleItem(TCollection *collection);
    ~TfrxStyleItem() override;
    static void PublishProperties(TPublisher<TfrxStyleItem> &p);
    void Assign(TPersistent *source) override;

    const QString &Name() const { return FName; }
    // Another item of the collection with the name (letter case ignored) raises "clDupName";
    // the old name stays.
    void SetName(const QString &value);
    // The first free name of Style1, Style2, ...
    void CreateUniqueName();
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    TFont *Font() const { return FFont.get(); }
    void SetFont(TFont *value) { FFont->Assign(value); }
    TfrxFrame *Frame() const { return FFrame.get(); }
    void SetFrame(TfrxFrame *value);

private:
    QString FName;
    TColor FColor = clTransparent;
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TfrxFrame> FFrame;
};

class TfrxStyles : public TCollection
{
    KILNAR_CLASS(TfrxStyles, TCollection)
public:
    // The report the styles belong to; none for styles of a style sheet.
    explicit TfrxStyles(TfrxComponent *report = nullptr);

    TfrxStyleItem *Add() { return TCollection::Add<TfrxStyleItem>(); }
    TfrxStyleItem *Items(int index) const { return TCollection::Items<TfrxStyleItem>(index); }
    // Letter case ignored; nullptr for none.
    TfrxStyleItem *Find(const QString &name) const;
    void GetList(TStrings *list) const;
    // Sets the styles again on the report's text objects (the text objects give this its effect).
    void Apply();

    // The style file: root "style" with the collection's Name and one "item" per style. Another
    // root loads empty.
    void LoadFromFile(const QString &path);
    void LoadFromStream(TStream *stream);
    void LoadFromXMLItem(TfrxXMLItem *item, bool oldFormat);
    void SaveToFile(const QString &path);
    void SaveToStream(TStream *stream);
    void SaveToXMLItem(TfrxXMLItem *item);

    QString Name;
    TfrxComponent *Report() const { return FReport; }

private:
    TfrxComponent *FReport;
};

class TfrxStyleSheet
{
public:
    TfrxStyleSheet();
    ~TfrxStyleSheet();
    TfrxStyleSheet(const TfrxStyleSheet &) = delete;
    TfrxStyleSheet &operator=(const TfrxStyleSheet &) = delete;

    TfrxStyles *Add();
    void Clear();
    void Delete(int index);
    int Count() const { return int(FItems.size()); }
    TfrxStyles *Items(int index) const;
    TfrxStyles *Find(const QString &name) const;
    int IndexOf(const QString &name) const;
    void GetList(TStrings *list) const;

    // Root "stylesheet" with one "style" element per collection; another root loads empty.
    void LoadFromFile(const QString &path);
    void LoadFromStream(TStream *stream);
    void SaveToFile(const QString &path);
    void SaveToStream(TStream *stream);

private:
    void LoadFromRoot(TfrxXMLItem *root, bool oldFormat);
    void SaveToRoot(TfrxXMLItem *root);
    std::vector<std::unique_ptr<TfrxStyles>> FItems;
};
