#pragma once

// Named values kept with a report and, process-wide, in frxGlobalVariables. An item whose name
// begins with a blank is a category; the variables that follow it, up to the next category, are
// its variables. Names compare ignoring case (Unicode case folding).

#include <QString>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Variant.h"

class TStream;
class TStrings;
class TfrxXMLItem;

class TfrxVariable : public TCollectionItem
{
    KILNAR_CLASS(TfrxVariable, TCollectionItem)
public:
    explicit TfrxVariable(TCollection *collection);
    static void PublishProperties(TPublisher<TfrxVariable> &p);
    void Assign(TPersistent *source) override;

    QString Name;
    Variant Value = Variant::MakeNull();
};

class TfrxVariables : public TCollection
{
    KILNAR_CLASS(TfrxVariables, TCollection)
public:
    TfrxVariables();

    TfrxVariable *Add() { return TCollection::Add<TfrxVariable>(); }
    TfrxVariable *Insert(int index) { return static_cast<TfrxVariable *>(TCollection::Insert(index)); }
    TfrxVariable *Items(int index) const { return TCollection::Items<TfrxVariable>(index); }

    // The first item of the name, categories included (with their blank); -1 for none.
    int IndexOf(const QString &name) const;
    // Null when there is no such item.
    Variant GetVariable(const QString &name) const;
    // Sets the first item of the name, or appends one.
    void SetVariable(const QString &name, const Variant &value);
    Variant operator[](const QString &name) const { return GetVariable(name); }

    void GetCategoriesList(TStrings *list, bool clearList = true) const;
    // The variables of a category (the empty name: those before the first category).
    void GetVariablesList(const QString &category, TStrings *list) const;
    void DeleteCategory(const QString &name);
    void DeleteVariable(const QString &name);
    // Nothing for an unknown category; an existing variable of the name gets the value, else a new
    // one goes at the end of the category.
    void AddVariable(const QString &category, const QString &name, const Variant &value);

    // The variables file: root "variables", one "item" per variable. Another root loads empty.
    void LoadFromFile(const QString &path);
    void LoadFromStream(TStream *stream);
    void LoadFromXMLItem(TfrxXMLItem *item, bool oldFormat);
    void SaveToFile(const QString &path);
    void SaveToStream(TStream *stream);
    void SaveToXMLItem(TfrxXMLItem *item);

private:
    // Index of the category item; -1 for none.
    int CategoryIndex(const QString &category) const;
    // The end (exclusive) of the run of variables that starts at index.
    int RunEnd(int index) const;
};

// Items named by the text of a variant key: the keys 1 and "1" address the same item.
class TfrxArray : public TCollection
{
    KILNAR_CLASS(TfrxArray, TCollection)
public:
    TfrxArray();
    TfrxVariable *Items(int index) const { return TCollection::Items<TfrxVariable>(index); }
    int IndexOf(const Variant &key) const;
    Variant GetVariable(const Variant &key) const;
    void SetVariable(const Variant &key, const Variant &value);
};

// Shared by all reports; made and freed with the report core (CoreUnit).
TfrxVariables *frxGlobalVariables();
void frxCreateGlobalVariables();
void frxFreeGlobalVariables();
