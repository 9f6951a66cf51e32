/*
 * Keeps four program-wide lists: report objects, component editors, property editors and wizards.
 * Each is created when first asked for, and frxFreeRegistries destroys them together; a later
 * request starts an empty one. The object and wizard lists refuse repeated registrations, while
 * the editor lists accept them and are searched from the newest entry back, so a later
 * registration overrides an earlier equal one. Hiding a property uses the same mechanism: it
 * registers an entry without an editor.
 */
#include "report/core/Registries.h"

#include "platform/rtl/Component.h"
#include "platform/rtl/StringList.h"
#include "report/core/DataSets.h"
#include "report/core/ObjectTree.h"
#include "report/core/ReportPages.h"
#include "report/core/Utils.h"

namespace {

// These pointers are null before any dynamic initialisation runs, so code registering from another
// file's static initialiser can already use the accessors.
std::unique_ptr<TfrxObjectCollection> objects;
std::unique_ptr<TfrxComponentEditorCollection> componentEditors;
std::unique_ptr<TfrxPropertyEditorCollection> propertyEditors;
std::unique_ptr<TfrxWizardCollection> wizards;

template <class T>
T *MadeOnFirstUse(std::unique_ptr<T> &registry)
{
    if (!registry)
        registry = std::make_unique<T>();
    return registry.get();
}

// Expects a class, not null. Data classes are tested first, then dialog ones; whatever descends
// from neither counts as a report object.
TfrxObjectCategories DefaultCategory(TClass classRef)
{
    if (classRef->InheritsFrom(TfrxDataSet::StaticClass()) || classRef->InheritsFrom(TfrxCustomDatabase::StaticClass()))
        return {ctData};
    if (classRef->InheritsFrom(TfrxDialogControl::StaticClass()) ||
        classRef->InheritsFrom(TfrxDialogComponent::StaticClass()))
        return {ctDialog};
    return {ctReport};
}

}  // namespace

TfrxObjectCollection *frxObjects()
{
    return MadeOnFirstUse(objects);
}

TfrxComponentEditorCollection *frxComponentEditors()
{
    return MadeOnFirstUse(componentEditors);
}

TfrxPropertyEditorCollection *frxPropertyEditors()
{
    return MadeOnFirstUse(propertyEditors);
}

TfrxWizardCollection *frxWizards()
{
    return MadeOnFirstUse(wizards);
}

// Pointers obtained from the accessors before this call dangle afterwards, so ask for the registry
// again.
void frxFreeRegistries()
{
    objects.reset();
    componentEditors.reset();
    propertyEditors.reset();
    wizards.reset();
}

// ---- report object classes -------------------------------------------------------------------

void TfrxObjectCollection::RegisterObject1(TClass classRef, const QImage &buttonBmp, const QString &buttonHint,
                                           const QString &categoryName, quint32 flags, int imageIndex,
                                           TfrxObjectCategories category)
{
    // Class and flags together identify an entry: the same class may appear several times with
    // different flags, but an exact repeat is dropped and the first entry keeps its picture and
    // hint.
    for (int i = 0; i < Count(); ++i) {
        const TfrxObjectItem *item = GetObjectItem(i);
        if (item->ClassRef == classRef && item->Flags == flags)
            return;
    }
    // An entry without a class is allowed; it skips class registration and gets no default
    // category.
    if (classRef)
        RegisterClass(classRef);
    auto *item = Add<TfrxObjectItem>();
    item->ClassRef = classRef;
    item->ButtonBmp = buttonBmp;
    item->ButtonHint = buttonHint;
    item->CategoryName = categoryName;
    item->Flags = flags;
    item->ButtonImageIndex = imageIndex;
    item->Category = category;
    // The class decides only when the caller passed an empty category.
    if (classRef && category.IsEmpty())
        item->Category = DefaultCategory(classRef);
}

void TfrxObjectCollection::RegisterObject(TClass classRef, const QImage &buttonBmp, const QString &categoryName)
{
    RegisterObject1(classRef, buttonBmp, QString(), categoryName, 0, -1);
}

// Adds an entry without setting a class or looking for an existing category of that name, so
// calling it twice gives two entries.
void TfrxObjectCollection::RegisterCategory(const QString &categoryName, const QImage &buttonBmp, int imageIndex,
                                            const QString &buttonHint)
{
    auto *item = Add<TfrxObjectItem>();
    item->ButtonBmp = buttonBmp;
    item->ButtonImageIndex = imageIndex;
    item->ButtonHint = buttonHint;
    item->CategoryName = categoryName;
}

void TfrxObjectCollection::Unregister(TClass classRef)
{
    // Walks backwards because deleting shifts the entries behind it. Entries of the class go
    // whatever their flags; the class registration made alongside them is not undone here.
    for (int i = Count() - 1; i >= 0; --i)
        if (GetObjectItem(i)->ClassRef == classRef)
            Delete(i);
}

// ---- component editors -----------------------------------------------------------------------

void TfrxComponentEditor::Init(TfrxComponent *component, TfrxCustomDesigner *designer, TfrxEditorMenu *menu)
{
    FComponent = component;
    FDesigner = designer;
    FMenu = menu;
}

void TfrxComponentEditor::AddItem(const QString &caption, int tag, bool checked)
{
    // Without a menu the item is dropped, so an editor can be used without one.
    if (FMenu)
        FMenu->append({caption, tag, checked});
}

void TfrxComponentEditorCollection::Register(TClass componentClass, TClass editorClass)
{
    auto *item = Add<TfrxComponentEditorItem>();
    item->ComponentClass = componentClass;
    item->ComponentEditor = editorClass;
}

// Matches the editor class, so one call removes that editor from every component class it was
// registered for.
void TfrxComponentEditorCollection::UnRegister(TClass editorClass)
{
    for (int i = Count() - 1; i >= 0; --i)
        if (Items<TfrxComponentEditorItem>(i)->ComponentEditor == editorClass)
            Delete(i);
}

// Looks for an exact class match first and only then for an ancestor, newest entry first in both
// passes. An editor for a derived class therefore beats one for its base even if the base's was
// registered later. Returns nullptr when nothing usable is found.
std::unique_ptr<TfrxComponentEditor> TfrxComponentEditorCollection::GetComponentEditor(
    TfrxComponent *component, TfrxCustomDesigner *designer, TfrxEditorMenu *menu) const
{
    if (!component)
        return nullptr;
    TClass found = nullptr;
    for (int i = Count() - 1; i >= 0 && !found; --i) {
        const auto *item = Items<TfrxComponentEditorItem>(i);
        if (item->ComponentClass == component->ClassType())
            found = item->ComponentEditor;
    }
    for (int i = Count() - 1; i >= 0 && !found; --i) {
        const auto *item = Items<TfrxComponentEditorItem>(i);
        if (item->ComponentClass && component->InheritsFrom(item->ComponentClass))
            found = item->ComponentEditor;
    }
    // The inheritance test is what makes the static_cast below valid, and a class that cannot be
    // instantiated is turned away before Create.
    if (!found || !found->InheritsFrom(TfrxComponentEditor::StaticClass()) || !found->CanCreate())
        return nullptr;
    std::unique_ptr<TfrxComponentEditor> editor(static_cast<TfrxComponentEditor *>(found->Create()));
    // Create takes no arguments, so the component, designer and menu are handed over here, before
    // the caller gets the editor.
    editor->Init(component, designer, menu);
    return editor;
}

// ---- property editors ------------------------------------------------------------------------

void TfrxPropertyEditorCollection::Register(const TTypeInfo *propertyType, TClass componentClass,
                                            const QString &propertyName, TClass editorClass)
{
    auto *item = Add<TfrxPropertyEditorItem>();
    item->PropertyType = propertyType;
    item->ComponentClass = componentClass;
    item->PropertyName = propertyName;
    item->EditorClass = editorClass;
}

// The entry has no property type, so the ordinary search cannot match it; it is reached only
// through the index saved here.
void TfrxPropertyEditorCollection::RegisterEventEditor(TClass editorClass)
{
    Register(nullptr, nullptr, QString(), editorClass);
    FEventEditorItem = Count() - 1;
}

void TfrxPropertyEditorCollection::UnRegister(TClass editorClass)
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (GetItem(i)->EditorClass != editorClass)
            continue;
        Delete(i);
        // Keeps the saved index on the same entry. With the event editor at 3, deleting entry 1
        // moves it to 2, and deleting entry 3 itself resets it to -1.
        if (i == FEventEditorItem)
            FEventEditorItem = -1;
        else if (i < FEventEditorItem)
            --FEventEditorItem;
    }
}

// Returns the index of the newest matching entry, or -1. A found entry may still have a null
// editor class, which is how hidden properties differ from unregistered ones.
int TfrxPropertyEditorCollection::GetPropertyEditor(const TTypeInfo *propertyType, const TComponent *component,
                                                    const QString &propertyName) const
{
    if (!propertyType)
        return -1;
    // Event types are recognised by name, ignoring case: it must start with "tfrx" and end with
    // "event". They share one editor, and the result is -1 if none was registered.
    const QString typeName = propertyType->Name.toLower();
    if (typeName.startsWith(u"tfrx") && typeName.endsWith(u"event"))
        return FEventEditorItem;
    for (int i = Count() - 1; i >= 0; --i) {
        const TfrxPropertyEditorItem *item = GetItem(i);
        if (item->PropertyType != propertyType)
            continue;
        // An entry without a component class fits any component; one with a class needs a
        // component of that class or a descendant.
        if (item->ComponentClass && !(component && component->InheritsFrom(item->ComponentClass)))
            continue;
        // An empty name in the entry covers all properties of the type.
        if (!item->PropertyName.isEmpty() && item->PropertyName.compare(propertyName, Qt::CaseInsensitive) != 0)
            continue;
        return i;
    }
    return -1;
}

// Hides the listed properties for the class and its descendants. Names the class does not have are
// skipped. Being newest, these entries win over earlier ones, but a matching editor registered
// later would win in turn.
void frxHideProperties(TClass classRef, const QString &propertyNames)
{
    TStringList names;
    frxSetCommaText(propertyNames, &names);
    for (int i = 0; i < names.Count(); ++i) {
        const TPropInfo *prop = GetPropInfo(classRef, names.Get(i));
        if (prop)
            frxPropertyEditors()->Register(prop->Type(), classRef, prop->Name, nullptr);
    }
}

// ---- wizards ---------------------------------------------------------------------------------

TfrxWizardItem *TfrxWizardCollection::Append(TClass classRef)
{
    // Null tells both register methods that the class is already listed; they then leave the
    // existing entry untouched.
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->ClassRef == classRef)
            return nullptr;
    auto *item = Add<TfrxWizardItem>();
    item->ClassRef = classRef;
    return item;
}

void TfrxWizardCollection::Register(TClass classRef, const QImage &buttonBmp, bool isToolbarWizard)
{
    if (TfrxWizardItem *item = Append(classRef)) {
        item->ButtonBmp = buttonBmp;
        item->IsToolbarWizard = isToolbarWizard;
    }
}

void TfrxWizardCollection::Register1(TClass classRef, int imageIndex)
{
    if (TfrxWizardItem *item = Append(classRef))
        item->ButtonImageIndex = imageIndex;
}

void TfrxWizardCollection::Unregister(TClass classRef)
{
    for (int i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->ClassRef == classRef)
            Delete(i);
}
