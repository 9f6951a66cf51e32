#pragma once

// The process-wide registries of report object classes, component editors, property editors and
// wizards, each made on first use and freed by the report core's stop. Registering a report object
// class also puts it into the class registry, which is how the template reader finds classes by
// name. The editor and wizard registries only record what is registered: this program has no
// designer to use them. (The export filters' registry lives with the filter base.)

#include <QImage>
#include <QList>
#include <QString>

#include <memory>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/TypeInfo.h"

class TComponent;
class TfrxComponent;
class TfrxCustomDesigner;

enum TfrxObjectCategory { ctData, ctReport, ctDialog, ctDMP };
using TfrxObjectCategories = TSet<TfrxObjectCategory>;

// ---- report object classes -------------------------------------------------------------------

class TfrxObjectItem : public TCollectionItem
{
    KILNAR_CLASS(TfrxObjectItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;

    // None for a category entry.
    TClass ClassRef = nullptr;
    // Shared with the caller; only kept.
    QImage ButtonBmp;
    int ButtonImageIndex = -1;
    QString ButtonHint;
    QString CategoryName;
    quint32 Flags = 0;
    TfrxObjectCategories Category;
};

class TfrxObjectCollection : public TCollection
{
    KILNAR_CLASS(TfrxObjectCollection, TCollection)
public:
    TfrxObjectCollection() : TCollection(TfrxObjectItem::StaticClass()) {}

    // Nothing when an item of the same class and flags exists. Otherwise the class (when given)
    // enters the class registry and an item is appended; an empty category set becomes {ctData}
    // for datasets and databases, {ctDialog} for dialog controls and components, else {ctReport}.
    void RegisterObject1(TClass classRef, const QImage &buttonBmp, const QString &buttonHint = QString(),
                         const QString &categoryName = QString(), quint32 flags = 0, int imageIndex = -1,
                         TfrxObjectCategories category = {});
    void RegisterObject(TClass classRef, const QImage &buttonBmp, const QString &categoryName = QString());
    // An item without class; always appended.
    void RegisterCategory(const QString &categoryName, const QImage &buttonBmp, int imageIndex = -1,
                          const QString &buttonHint = QString());
    // Removes every item of the class (the class registry keeps it).
    void Unregister(TClass classRef);
    TfrxObjectItem *GetObjectItem(int index) const { return Items<TfrxObjectItem>(index); }
};

TfrxObjectCollection *frxObjects();

// ---- component editors -----------------------------------------------------------------------

// One entry of the menu a designer shows for a component.
struct TfrxEditorMenuItem
{
    QString Caption;
    int Tag = 0;
    bool Checked = false;
};

// The menu entries an editor adds; a designer would show them.
using TfrxEditorMenu = QList<TfrxEditorMenuItem>;

// Base of component editors: edits nothing and adds no menu entries. Editors are made by class
// (default constructor), then bound to their component by Init.
class TfrxComponentEditor : public TObject
{
    KILNAR_CLASS(TfrxComponentEditor, TObject)
public:
    TfrxComponentEditor() = default;
    void Init(TfrxComponent *component, TfrxCustomDesigner *designer, TfrxEditorMenu *menu);

    virtual bool Edit() { return false; }
    virtual bool HasEditor() { return false; }
    virtual bool Execute(int tag, bool checked)
    {
        (void)tag, (void)checked;
        return false;
    }
    virtual void GetMenuItems() {}
    // Appends an entry to the menu (nothing without a menu).
    void AddItem(const QString &caption, int tag, bool checked = false);

    TfrxComponent *Component() const { return FComponent; }
    TfrxCustomDesigner *Designer() const { return FDesigner; }
    TfrxEditorMenu *Menu() const { return FMenu; }

private:
    TfrxComponent *FComponent = nullptr;
    TfrxCustomDesigner *FDesigner = nullptr;
    TfrxEditorMenu *FMenu = nullptr;
};

class TfrxComponentEditorItem : public TCollectionItem
{
    KILNAR_CLASS(TfrxComponentEditorItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    TClass ComponentClass = nullptr;
    // A class derived from TfrxComponentEditor.
    TClass ComponentEditor = nullptr;
};

class TfrxComponentEditorCollection : public TCollection
{
    KILNAR_CLASS(TfrxComponentEditorCollection, TCollection)
public:
    TfrxComponentEditorCollection() : TCollection(TfrxComponentEditorItem::StaticClass()) {}
    void Register(TClass componentClass, TClass editorClass);
    // Removes every item of the editor class.
    void UnRegister(TClass editorClass);
    // The editor of the component's own class, else of the last registered class it inherits
    // from, made and bound to the component; nullptr when there is none.
    std::unique_ptr<TfrxComponentEditor> GetComponentEditor(TfrxComponent *component,
                                                            TfrxCustomDesigner *designer,
                                                            TfrxEditorMenu *menu) const;
};

TfrxComponentEditorCollection *frxComponentEditors();

// ---- property editors ------------------------------------------------------------------------

class TfrxPropertyEditorItem : public TCollectionItem
{
    KILNAR_CLASS(TfrxPropertyEditorItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    const TTypeInfo *PropertyType = nullptr;
    // None: any class.
    TClass ComponentClass = nullptr;
    // Empty: any name.
    QString PropertyName;
    // None hides the property.
    TClass EditorClass = nullptr;
};

class TfrxPropertyEditorCollection : public TCollection
{
    KILNAR_CLASS(TfrxPropertyEditorCollection, TCollection)
public:
    TfrxPropertyEditorCollection() : TCollection(TfrxPropertyEditorItem::StaticClass()) {}
    void Register(const TTypeInfo *propertyType, TClass componentClass, const QString &propertyName,
                  TClass editorClass);
    // The editor of every script event property.
    void RegisterEventEditor(TClass editorClass);
    // Removes every item of the editor class; the event editor's index follows its item (-1 once
    // removed).
    void UnRegister(TClass editorClass);
    // For a type whose name starts "tfrx" and ends "event" (letter case ignored) the event editor's
    // index; else the last item, searching from the end, of the property's type whose class is
    // none or one the component inherits from and whose name is empty or the property's (case
    // ignored); -1 for none.
    int GetPropertyEditor(const TTypeInfo *propertyType, const TComponent *component,
                          const QString &propertyName) const;
    int EventEditorItem() const { return FEventEditorItem; }
    TfrxPropertyEditorItem *GetItem(int index) const { return Items<TfrxPropertyEditorItem>(index); }

private:
    int FEventEditorItem = -1;
};

TfrxPropertyEditorCollection *frxPropertyEditors();

// Hides the named properties (separated by ';') of the class: each one the class publishes is
// registered with its type and no editor; other names are skipped.
void frxHideProperties(TClass classRef, const QString &propertyNames);

// ---- wizards ---------------------------------------------------------------------------------

class TfrxWizardItem : public TCollectionItem
{
    KILNAR_CLASS(TfrxWizardItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    TClass ClassRef = nullptr;
    QImage ButtonBmp;
    int ButtonImageIndex = -1;
    bool IsToolbarWizard = false;
};

class TfrxWizardCollection : public TCollection
{
    KILNAR_CLASS(TfrxWizardCollection, TCollection)
public:
    TfrxWizardCollection() : TCollection(TfrxWizardItem::StaticClass()) {}
    // Each class once: a class already listed is not added again.
    void Register(TClass classRef, const QImage &buttonBmp, bool isToolbarWizard = false);
    void Register1(TClass classRef, int imageIndex);
    void Unregister(TClass classRef);
    TfrxWizardItem *GetItem(int index) const { return Items<TfrxWizardItem>(index); }

private:
    // A new item of the class; nullptr when the class is listed already.
    TfrxWizardItem *Append(TClass classRef);
};

TfrxWizardCollection *frxWizards();

// Frees the four registries (the report core's stop); the next use makes them anew.
void frxFreeRegistries();
