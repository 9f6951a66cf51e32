// The registries of report object classes, component editors, property editors and wizards: what
// registering, unregistering and looking up do, what the core's start registers, and a stop that
// frees them all (a start after it registers the same again).

#include <gtest/gtest.h>

#include "platform/rtl/Streams.h"
#include "report/core/CheckBoxView.h"
#include "report/core/CoreUnit.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/MemoView.h"
#include "report/core/Registries.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/tests/SerializerFixtures.h"

namespace {

// A report object class that only frxObjects makes known.
class TRegisteredOnlyView : public TfrxView
{
    KILNAR_CLASS(TRegisteredOnlyView, TfrxView)
public:
    using TfrxView::TfrxView;
};

// Registered below with an empty category set, so its ctDialog can only come from its base class.
class TSomeDialogControl : public TfrxDialogControl
{
    KILNAR_CLASS(TSomeDialogControl, TfrxDialogControl)
public:
    using TfrxDialogControl::TfrxDialogControl;
};

// An editor that tells which class made it and adds one menu entry.
class TViewEditor : public TfrxComponentEditor
{
    KILNAR_CLASS(TViewEditor, TfrxComponentEditor)
public:
    // Called by hand in the ComponentEditors test; the entry lands in the menu that was given to
    // GetComponentEditor.
    void GetMenuItems() override { AddItem(QStringLiteral("Edit view"), 7, true); }
};

// Registered for TfrxCustomMemoView, so a look-up that gives this class shows that the memo entry
// was taken and not one of the TViewEditor entries.
class TMemoEditor : public TfrxComponentEditor
{
    KILNAR_CLASS(TMemoEditor, TfrxComponentEditor)
public:
    bool HasEditor() override { return true; }
};

// A plain TObject is enough here: the property editor and wizard registries are handed class
// references, and these tests create no object of them.
class TSomeEditor : public TObject
{
    KILNAR_CLASS(TSomeEditor, TObject)
};

// A second class, so that unregistering by class can take one group of items away and leave the
// other.
class TOtherEditor : public TObject
{
    KILNAR_CLASS(TOtherEditor, TObject)
};

// Holds the compared fields by value, and the defaulted comparison lets a whole list be checked in
// one go.
struct ItemView {
    TClass cls;
    int imageIndex;
    quint32 categories;
    bool operator==(const ItemView &) const = default;
};

// Copies the items in registry order, so comparing two of these lists also checks the order of
// registration.
QList<ItemView> ObjectItems()
{
    QList<ItemView> items;
    for (int i = 0; i < frxObjects()->Count(); ++i) {
        const TfrxObjectItem *item = frxObjects()->GetObjectItem(i);
        items << ItemView{item->ClassRef, item->ButtonImageIndex, item->Category.Bits()};
    }
    return items;
}

// Gives the set as a plain number, which the test macros can compare and print.
quint32 Bits(TfrxObjectCategories c)
{
    return c.Bits();
}

}  // namespace

TEST(Registries, ObjectClasses)
{
    frxReportCoreStart();
    // Counted after the start, so the core's own items are included and everything below is
    // relative to them.
    const int before = frxObjects()->Count();
    TfrxObjectCollection *objects = frxObjects();

    // The same class with the same flags once; other flags make a second item.
    objects->RegisterObject(TRegisteredOnlyView::StaticClass(), QImage(), QStringLiteral("Views"));
    // The missing category name does not make this a different item: nothing is added, and the
    // first item keeps "Views".
    objects->RegisterObject(TRegisteredOnlyView::StaticClass(), QImage());
    EXPECT_EQ(objects->Count(), before + 1);
    // Flags of 3 against 0 in the first item, so the class gets a second entry and the count goes
    // from before + 1 to before + 2.
    objects->RegisterObject1(TRegisteredOnlyView::StaticClass(), QImage(), QStringLiteral("hint"), QString(), 3);
    EXPECT_EQ(objects->Count(), before + 2);
    // New items go to the end: index before is the first one added here, before + 1 the second.
    const TfrxObjectItem *first = objects->GetObjectItem(before);
    EXPECT_EQ(first->CategoryName, u"Views");
    EXPECT_EQ(first->ButtonImageIndex, -1);
    EXPECT_EQ(first->Flags, 0u);
    EXPECT_EQ(objects->GetObjectItem(before + 1)->ButtonHint, u"hint");

    // Categories: given ones stay; an empty set follows the class.
    struct Case {
        TClass cls;
        TfrxObjectCategories given;
        TfrxObjectCategories expected;
    };
    // The first five rows give no categories, so the class decides: data for the dataset and the
    // database, dialog for the two dialog classes, report for the shape. The last row gives two
    // categories, and both must survive as given.
    const Case cases[] = {
        {TfrxUserDataSet::StaticClass(), {}, {ctData}},
        {TfrxCustomDatabase::StaticClass(), {}, {ctData}},
        {TSomeDialogControl::StaticClass(), {}, {ctDialog}},
        {TfrxDialogComponent::StaticClass(), {}, {ctDialog}},
        {TfrxShapeView::StaticClass(), {}, {ctReport}},
        {TfrxPictureView::StaticClass(), {ctDMP, ctReport}, {ctDMP, ctReport}},
    };
    for (const Case &c : cases) {
        // The flags of 99 keep this apart from an item of the same class with other flags, so a
        // new item is added and is the last one.
        objects->RegisterObject1(c.cls, QImage(), QString(), QString(), 99, 1, c.given);
        EXPECT_EQ(Bits(objects->GetObjectItem(objects->Count() - 1)->Category), Bits(c.expected))
            << c.cls->ClassName.toStdString();
        // Takes the item out again in each round, so the count is back at before + 2 when the
        // categories are added.
        objects->Unregister(c.cls);
    }

    // Categories are always appended, without class.
    objects->RegisterCategory(QStringLiteral("Other"), QImage(), 4);
    objects->RegisterCategory(QStringLiteral("Other"), QImage(), 4);
    // Two items of the view and two equal categories: unlike a class, a category with the same
    // name and picture is not merged.
    EXPECT_EQ(objects->Count(), before + 4);
    EXPECT_EQ(objects->GetObjectItem(before + 3)->ClassRef, nullptr);
    // Category items have a null class, so unregistering null removes both of them.
    objects->Unregister(nullptr);

    // The template reader finds the class by name through the class registry.
    sfixture::TTestReport report;
    TMemoryStream stream;
    // One object of the class registered above and one of a class that is not registered. The
    // first must be created with its Left of 5, the second must be left out and reported.
    sfixture::SetBytes(stream, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TTestReport>"
                                          "<TRegisteredOnlyView Name=\"Known\" Left=\"5\"/>"
                                          "<TNoSuchView Name=\"Unknown\"/></TTestReport>"));
    sfixture::RegisterTestClasses();
    report.LoadFromStream(&stream);
    auto *known = dynamic_cast<TRegisteredOnlyView *>(report.FindObject(QStringLiteral("Known")));
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->Left(), 5);
    EXPECT_EQ(report.FindObject(QStringLiteral("Unknown")), nullptr);
    // The whole text is compared, closing line break included, so a second error would fail here
    // too.
    EXPECT_EQ(report.Errors.Text(), frxResources()->Get(QStringLiteral("xrCantFindClass")) + " TNoSuchView\r\n");

    // Unregister removes every item of the class; the class registry keeps it.
    objects->Unregister(TRegisteredOnlyView::StaticClass());
    // Back at the starting count: both items of the view are gone, although their flags differ,
    // and so are the two categories.
    EXPECT_EQ(objects->Count(), before);
    EXPECT_EQ(GetClass(QStringLiteral("TRegisteredOnlyView")), TRegisteredOnlyView::StaticClass());
    // Unregister left the class registry alone, so the name is removed by hand; otherwise it would
    // stay known to tests that run later in the same process.
    UnRegisterClass(TRegisteredOnlyView::StaticClass());
}

TEST(Registries, StartRegistersAndStopFreesThem)
{
    // Other tests share the registries, so the state found here is remembered and a started core
    // is started again at the end.
    const bool wasStarted = frxReportCoreStarted();
    // An earlier test may have started the core. Stopping first makes the null look-ups below hold
    // whatever ran before.
    frxReportCoreStop();
    EXPECT_EQ(GetClass(QStringLiteral("TfrxDMPPage")), nullptr);
    EXPECT_EQ(GetClass(QStringLiteral("TfrxDMPCommand")), nullptr);
    EXPECT_EQ(GetClass(QStringLiteral("TfrxCheckBoxView")), nullptr);

    // Class, image index and categories of what the start registers. The lists are compared
    // element by element, so the order counts as well.
    const QList<ItemView> started = {
        {TfrxCheckBoxView::StaticClass(), 24, TfrxObjectCategories{ctReport}.Bits()},
        {TfrxDMPMemoView::StaticClass(), 2, TfrxObjectCategories{ctDMP}.Bits()},
        {TfrxDMPLineView::StaticClass(), 5, TfrxObjectCategories{ctDMP}.Bits()},
        {TfrxDMPCommand::StaticClass(), 21, TfrxObjectCategories{ctDMP}.Bits()},
    };
    // The second round starts after a stop with extra items in all four registries, so it fails if
    // one of them survived or if the start registered something twice.
    for (int round = 0; round < 2; ++round) {
        frxReportCoreStart();
        EXPECT_EQ(ObjectItems(), started) << round;
        // Some of these, such as TfrxDMPPage and TfrxHighlight, have no entry in the list above:
        // they are known by name only, for reading templates.
        for (const char *name : {"TfrxDMPPage", "TfrxDMPMemoView", "TfrxDMPLineView", "TfrxDMPCommand",
                                 "TfrxCheckBoxView", "TfrxCustomMemoView", "TfrxHighlight"})
            EXPECT_NE(GetClass(QString::fromLatin1(name)), nullptr) << name;
        EXPECT_EQ(frxComponentEditors()->Count(), 0);
        EXPECT_EQ(frxPropertyEditors()->Count(), 0);
        EXPECT_EQ(frxWizards()->Count(), 0);
        // Whatever was added goes with the stop.
        frxComponentEditors()->Register(TfrxView::StaticClass(), TViewEditor::StaticClass());
        frxPropertyEditors()->RegisterEventEditor(TSomeEditor::StaticClass());
        frxWizards()->Register1(TSomeEditor::StaticClass(), 3);
        frxObjects()->RegisterCategory(QStringLiteral("Extra"), QImage());
        frxReportCoreStop();
    }
    // The loop ends with the core stopped.
    if (wasStarted)
        frxReportCoreStart();
}

// A template that names the memo's base class loads it as one of that class.
TEST(Registries, TemplateNamesTheBaseMemoClass)
{
    // Needed even after other tests, because StartRegistersAndStopFreesThem leaves the core
    // stopped if it found it so, and the template's classes are looked up by name.
    frxReportCoreStart();
    TfrxReport report(nullptr);
    TMemoryStream stream;
    sfixture::SetBytes(stream, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TfrxReport>"
                                          "<TfrxReportPage Name=\"Page1\"><TfrxMasterData Name=\"MasterData1\">"
                                          "<TfrxCustomMemoView Name=\"Plain\" Text=\"plain\"/>"
                                          "</TfrxMasterData></TfrxReportPage></TfrxReport>"));
    report.LoadFromStream(&stream);
    TfrxComponent *plain = report.FindObject(QStringLiteral("Plain"));
    ASSERT_NE(plain, nullptr) << report.Errors()->Text().toStdString();
    // Compares the exact class, since an object of a derived class would pass a cast.
    EXPECT_EQ(plain->ClassType(), TfrxCustomMemoView::StaticClass());
    EXPECT_EQ(static_cast<TfrxCustomMemoView *>(plain)->Text().trimmed(), "plain");
    EXPECT_EQ(report.Errors()->Count(), 0);
}

TEST(Registries, ComponentEditors)
{
    TfrxComponentEditorCollection *editors = frxComponentEditors();
    editors->Register(TfrxView::StaticClass(), TViewEditor::StaticClass());
    editors->Register(TfrxCustomMemoView::StaticClass(), TMemoEditor::StaticClass());
    // The order of these three calls decides the cases below. The plain memo fits all three
    // entries, and the last one wins, which gives TViewEditor. The custom memo has an entry for
    // exactly its class, and that beats the later one.
    editors->Register(TfrxStretcheable::StaticClass(), TViewEditor::StaticClass());

    TfrxMemoView memo(nullptr);
    TfrxShapeView shape(nullptr);
    TfrxCustomMemoView customMemo(nullptr);
    TfrxMasterData band(nullptr);
    TfrxEditorMenu menu;
    struct Case {
        TfrxComponent *component;
        TClass editor;
    };
    const Case cases[] = {
        {&customMemo, TMemoEditor::StaticClass()},  // its own class
        {&memo, TViewEditor::StaticClass()},        // the last registered base class
        {&shape, TViewEditor::StaticClass()},
        {&band, nullptr},
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // No fitting entry, or no component at all, gives a null editor and no exception.
        auto editor = editors->GetComponentEditor(c.component, nullptr, &menu);
        EXPECT_EQ(editor ? editor->ClassType() : nullptr, c.editor);
        if (editor)
            EXPECT_EQ(editor->Component(), c.component);
    }

    auto editor = editors->GetComponentEditor(&shape, nullptr, &menu);
    // TViewEditor overrides GetMenuItems alone, so these are the base class's answers: nothing to
    // edit, and the command with tag 7 is not handled.
    EXPECT_FALSE(editor->Edit());
    EXPECT_FALSE(editor->HasEditor());
    EXPECT_FALSE(editor->Execute(7, true));
    editor->GetMenuItems();
    // One entry, although the same menu went through every look-up above: creating an editor adds
    // nothing, only GetMenuItems does.
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0].Caption, u"Edit view");
    EXPECT_EQ(menu[0].Tag, 7);
    EXPECT_TRUE(menu[0].Checked);

    editors->UnRegister(TViewEditor::StaticClass());
    // Both entries of TViewEditor go in one call, 3 - 2 = 1. The number also relies on the
    // registry being empty when the test begins.
    EXPECT_EQ(editors->Count(), 1);
    EXPECT_EQ(editors->GetComponentEditor(&shape, nullptr, nullptr), nullptr);
    // With the later entry gone, the memo falls back to the one for TfrxCustomMemoView.
    EXPECT_EQ(editors->GetComponentEditor(&memo, nullptr, nullptr)->ClassType(), TMemoEditor::StaticClass());
    editors->UnRegister(TMemoEditor::StaticClass());
}

TEST(Registries, PropertyEditorsAndHiddenProperties)
{
    TfrxPropertyEditorCollection *editors = frxPropertyEditors();
    // Indexes are checked relative to this, so items already registered do not matter.
    const int base = editors->Count();
    const TTypeInfo *extended = TTypeInfo::Extended();
    const TTypeInfo *string = TTypeInfo::String();
    editors->Register(extended, nullptr, QString(), TSomeEditor::StaticClass());                    // base + 0
    editors->RegisterEventEditor(TOtherEditor::StaticClass());                                     // base + 1
    editors->Register(extended, TfrxCustomMemoView::StaticClass(), QString(), TOtherEditor::StaticClass());  // + 2
    editors->Register(string, nullptr, QStringLiteral("Hint"), TSomeEditor::StaticClass());          // base + 3
    EXPECT_EQ(editors->EventEditorItem(), base + 1);

    TfrxMemoView memo(nullptr);
    TfrxShapeView shape(nullptr);
    struct Case {
        const TTypeInfo *type;
        TComponent *component;
        const char *name;
        int expected;
    };
    // Event types go to the event editor's item although it was registered without a type: a
    // method type directly, a string type by its type name, here in capitals. TagStr gets -1
    // because the only string item is bound to the name Hint, and Integer because no item has that
    // type.
    const Case cases[] = {
        {extended, &memo, "Left", base + 2},    // the class fits: the later item
        {extended, &shape, "Left", base + 0},   // it does not: the earlier one
        {extended, nullptr, "Left", base + 0},
        {string, &shape, "HINT", base + 3},     // the name ignoring case
        {string, &shape, "TagStr", -1},
        {TTypeInfo::Method(QStringLiteral("TfrxNotifyEvent")), &shape, "OnClick", base + 1},
        {TTypeInfo::Named(tkString, QStringLiteral("TFRXPREVIEWCLICKEVENT")), &shape, "OnX", base + 1},
        {TTypeInfo::Integer(), &shape, "Tag", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(editors->GetPropertyEditor(c.type, c.component, QString::fromLatin1(c.name)), c.expected)
            << c.type->Name.toStdString() << " " << c.name;

    // Removing items before the event editor moves its index with it; removing it gives -1.
    editors->UnRegister(TSomeEditor::StaticClass());
    // The items at base + 0 and base + 3 are removed. Only the first lies before the event editor,
    // so its index drops by one, from base + 1 to base.
    EXPECT_EQ(editors->EventEditorItem(), base);
    EXPECT_EQ(editors->GetItem(base)->EditorClass, TOtherEditor::StaticClass());
    editors->UnRegister(TOtherEditor::StaticClass());
    EXPECT_EQ(editors->EventEditorItem(), -1);
    EXPECT_EQ(editors->Count(), base);

    // Hidden: the published Left with its type and no editor; an unknown name is skipped.
    frxHideProperties(TfrxShapeView::StaticClass(), QStringLiteral("Left;Nosuch"));
    // Two names were given, but only Left exists, so one item is added.
    ASSERT_EQ(editors->Count(), base + 1);
    const TfrxPropertyEditorItem *hidden = editors->GetItem(base);
    EXPECT_EQ(hidden->PropertyType, extended);
    EXPECT_EQ(hidden->ComponentClass, TfrxShapeView::StaticClass());
    EXPECT_EQ(hidden->PropertyName, u"Left");
    // A hidden property is an item without an editor class. The look-up still gives its index,
    // base, which differs from the -1 for a property that has no item, such as Top.
    EXPECT_EQ(hidden->EditorClass, nullptr);
    EXPECT_EQ(editors->GetPropertyEditor(extended, &shape, QStringLiteral("left")), base);
    EXPECT_EQ(editors->GetPropertyEditor(extended, &shape, QStringLiteral("Top")), -1);
    // Matches items by their editor class, so null removes the hidden entry and restores the
    // count.
    editors->UnRegister(nullptr);
}

TEST(Registries, WizardsOncePerClass)
{
    TfrxWizardCollection *wizards = frxWizards();
    const int base = wizards->Count();
    wizards->Register(TSomeEditor::StaticClass(), QImage(), true);
    // The class is already there, so this call and the next change nothing: the item keeps its
    // toolbar flag and its image index of -1 from the first call.
    wizards->Register1(TSomeEditor::StaticClass(), 9);
    wizards->Register(TSomeEditor::StaticClass(), QImage());
    wizards->Register1(TOtherEditor::StaticClass(), 9);
    ASSERT_EQ(wizards->Count(), base + 2);
    EXPECT_TRUE(wizards->GetItem(base)->IsToolbarWizard);
    EXPECT_EQ(wizards->GetItem(base)->ButtonImageIndex, -1);
    EXPECT_EQ(wizards->GetItem(base + 1)->ButtonImageIndex, 9);
    // The registry outlives the test, so both classes are taken out again.
    wizards->Unregister(TSomeEditor::StaticClass());
    wizards->Unregister(TOtherEditor::StaticClass());
    EXPECT_EQ(wizards->Count(), base);
}
