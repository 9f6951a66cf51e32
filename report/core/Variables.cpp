/*
 * Holds named values in flat collections and finds them by a linear search that ignores case. A
 * category is no object of its own: an item whose name starts with a blank opens a run of
 * variables, and the category functions work out where that run ends from the item order, so the
 * order is part of the data. Both ways of loading end in LoadFromXMLItem and both ways of saving
 * in SaveToXMLItem. One process-wide list sits behind a plain pointer that is null until it is
 * created and again after it is freed.
 */
#include "report/core/Variables.h"

#include "platform/rtl/StringList.h"
#include "report/core/CollectionFiles.h"
#include "report/core/XMLDocument.h"

namespace {

TfrxVariables *globalVariables = nullptr;

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsCategory(const QString &name)
{
    return name.startsWith(u' ');
}

}  // namespace

TfrxVariable::TfrxVariable(TCollection *collection)
    : TCollectionItem(collection)
{
}

void TfrxVariable::PublishProperties(TPublisher<TfrxVariable> &p)
{
    p.String("Name", &TfrxVariable::Name, &TfrxVariable::Name);
    p.Var("Value", &TfrxVariable::Value, &TfrxVariable::Value);
}

void TfrxVariable::Assign(TPersistent *source)
{
    if (auto *v = dynamic_cast<TfrxVariable *>(source)) {
        Name = v->Name;
        Value = v->Value;
        return;
    }
    // A source of any other class, or none at all, is left to the base class.
    TCollectionItem::Assign(source);
}

// ---- TfrxVariables ----

TfrxVariables::TfrxVariables()
    : TCollection(TfrxVariable::StaticClass())
{
}

int TfrxVariables::IndexOf(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameName(Items(i)->Name, name))
            return i;
    return -1;
}

Variant TfrxVariables::GetVariable(const QString &name) const
{
    const int i = IndexOf(name);
    return i >= 0 ? Items(i)->Value : Variant::MakeNull();
}

void TfrxVariables::SetVariable(const QString &name, const Variant &value)
{
    // The name is written only to a newly added item, so an existing one keeps its spelling:
    // setting "TOTAL" when "Total" exists changes the value and nothing else.
    const int i = IndexOf(name);
    TfrxVariable *v = i >= 0 ? Items(i) : Add();
    if (i < 0)
        v->Name = name;
    v->Value = value;
}

void TfrxVariables::GetCategoriesList(TStrings *list, bool clearList) const
{
    if (clearList)
        list->Clear();
    for (int i = 0; i < Count(); ++i)
        if (IsCategory(Items(i)->Name))
            list->Add(Items(i)->Name.mid(1));
}

int TfrxVariables::CategoryIndex(const QString &category) const
{
    // The blank in front makes "Sales" the item name " Sales", so a plain variable called "Sales"
    // is not taken for the category.
    return IndexOf(u' ' + category);
}

// An item with an empty name ends a run too. For the items " A", "x", "y", " B" the run from 1
// ends at 3. An index equal to Count() comes back unchanged, so callers may pass start + 1 even
// when the category is the last item.
int TfrxVariables::RunEnd(int index) const
{
    while (index < Count() && !Items(index)->Name.isEmpty() && !IsCategory(Items(index)->Name))
        ++index;
    return index;
}

void TfrxVariables::GetVariablesList(const QString &category, TStrings *list) const
{
    list->Clear();
    int start;
    if (category.isEmpty()) {
        start = 0;
    } else {
        start = CategoryIndex(category);
        // The list was cleared above, so an unknown category gives an empty list.
        if (start < 0)
            return;
        ++start;
    }
    const int end = RunEnd(start);
    for (int i = start; i < end; ++i)
        list->Add(Items(i)->Name);
}

void TfrxVariables::DeleteCategory(const QString &name)
{
    const int start = CategoryIndex(name);
    if (start < 0)
        return;
    const int end = RunEnd(start + 1);
    // Runs backwards so that a deletion does not shift the items still to go; the category item
    // itself goes last.
    for (int i = end - 1; i >= start; --i)
        Delete(i);
}

void TfrxVariables::DeleteVariable(const QString &name)
{
    const int i = IndexOf(name);
    if (i >= 0)
        Delete(i);
}

void TfrxVariables::AddVariable(const QString &category, const QString &name, const Variant &value)
{
    const int start = CategoryIndex(category);
    if (start < 0)
        return;
    // The search covers the whole list: a variable of this name under another category gets the
    // value and stays where it is.
    const int existing = IndexOf(name);
    if (existing >= 0) {
        Items(existing)->Value = value;
        return;
    }
    TfrxVariable *v = Insert(RunEnd(start + 1));
    v->Name = name;
    v->Value = value;
}

void TfrxVariables::LoadFromFile(const QString &path)
{
    // Drops the old values before reading, so they are gone even if the callback is not run.
    Clear();
    frxLoadXMLFile(path, QStringLiteral("variables"),
                   [this](TfrxXMLItem *root, bool oldFormat) { LoadFromXMLItem(root, oldFormat); });
}

void TfrxVariables::LoadFromStream(TStream *stream)
{
    Clear();
    frxLoadXMLStream(stream, QStringLiteral("variables"),
                   [this](TfrxXMLItem *root, bool oldFormat) { LoadFromXMLItem(root, oldFormat); });
}

void TfrxVariables::LoadFromXMLItem(TfrxXMLItem *item, bool oldFormat)
{
    Clear();
    frxLoadCollectionItems(this, item, oldFormat);
}

void TfrxVariables::SaveToFile(const QString &path)
{
    frxSaveXMLFile(path, [this](TfrxXMLItem *root) {
        root->Name = QStringLiteral("variables");
        SaveToXMLItem(root);
    });
}

void TfrxVariables::SaveToStream(TStream *stream)
{
    frxSaveXMLStream(stream, [this](TfrxXMLItem *root) {
        root->Name = QStringLiteral("variables");
        SaveToXMLItem(root);
    });
}

void TfrxVariables::SaveToXMLItem(TfrxXMLItem *item)
{
    frxSaveCollectionItems(this, item);
}

// ---- TfrxArray ----

TfrxArray::TfrxArray()
    : TCollection(TfrxVariable::StaticClass())
{
}

int TfrxArray::IndexOf(const Variant &key) const
{
    const QString name = VarToStr(key);
    for (int i = 0; i < Count(); ++i)
        if (SameName(Items(i)->Name, name))
            return i;
    return -1;
}

Variant TfrxArray::GetVariable(const Variant &key) const
{
    const int i = IndexOf(key);
    return i >= 0 ? Items(i)->Value : Variant::MakeNull();
}

void TfrxArray::SetVariable(const Variant &key, const Variant &value)
{
    const int i = IndexOf(key);
    TfrxVariable *v = i >= 0 ? Items(i) : TCollection::Add<TfrxVariable>();
    if (i < 0)
        v->Name = VarToStr(key);
    v->Value = value;
}

TfrxVariables *frxGlobalVariables()
{
    return globalVariables;
}

void frxCreateGlobalVariables()
{
    // A second call keeps the present list with its values.
    if (!globalVariables)
        globalVariables = new TfrxVariables;
}

void frxFreeGlobalVariables()
{
    delete globalVariables;
    // With the pointer reset, another call deletes nothing and a later create makes a new list.
    globalVariables = nullptr;
}
