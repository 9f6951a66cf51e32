/*
 * Registers functions, a class, an enum, a variable and a constant on one TfsScript and compares
 * the XML trees generated from them with literal lines. Texts flattens a single level of a tree,
 * so the test walks down from the root with FindItem and Items. GenerateMembers then lists single
 * classes from the same scope.
 */
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/HostClasses.h"
#include "script/VarTypes.h"
#include "script/XmlModel.h"
#include "script/tests/ScriptFixtures.h"

namespace {

KILNAR_TEST_COMPONENT(TPanel, TComponent)
KILNAR_TEST_COMPONENT(TBigPanel, TPanel)

QStringList Texts(const TfsXMLItem* item)
{
    QStringList result;
    for (int i = 0; i < item->Count(); ++i)
        result << item->Items(i)->Name() + " " + item->Items(i)->Text();
    return result;
}

TEST(Contents, DescribesFunctionsClassesTypesVariablesAndConstants)
{
    TfsScript script(nullptr);
    script.AddType("Integer", fvtInt);
    script.AddMethod("function Pi: Extended", TfsCallMethodEvent(), "ctxMath", "The number pi");
    // No description is passed here, so the generated item falls back to the procedure's name,
    // "Beep".
    script.AddMethod("procedure Beep", TfsCallMethodEvent(), "ctxOther");
    TfsClassVariable* panel = script.AddClass(TPanel::StaticClass(), "TComponent");
    panel->AddMethod("procedure Show", TfsCallMethodEvent());
    panel->AddMethod("function Cells(p0: Integer): String", TfsCallMethodEvent());
    // After the published properties Name and Tag.
    static_cast<TfsMethodHelper*>(panel->GetMembers(3))->IndexedProperty = true;
    script.AddEnum("TAlign", "alLeft,alRight");
    script.AddVariable("Count", "Integer", 3);
    script.AddConst("Limit", "Integer", 7);

    TfsXMLItem root;
    GenerateXMLContents(&script, &root);
    TfsXMLItem* functions = root.FindItem("Functions");
    // Table order: by name.
    EXPECT_EQ(Texts(functions),
              (QStringList{"ctxOther text=\"ctxOther\"", "ctxMath text=\"ctxMath\""}));
    EXPECT_EQ(Texts(functions->FindItem("ctxMath")),
              QStringList{"item text=\"function Pi: Extended\" description=\"The number pi\""});
    EXPECT_EQ(Texts(functions->FindItem("ctxOther")),
              QStringList{"item text=\"procedure Beep\" description=\"Beep\""});
    TfsXMLItem* classes = root.FindItem("Classes");
    EXPECT_EQ(Texts(classes), QStringList{"item text=\"TPanel = class(TComponent)\""});
    // Cells was added as a function, but its IndexedProperty flag makes the list call it an index
    // property. Members keep the order in which they were added.
    EXPECT_EQ(Texts(classes->Items(0)),
              (QStringList{"item text=\"property Name: String\"", "item text=\"property Tag: Integer\"",
                           "item text=\"procedure Show\"",
                           "item text=\"index property Cells(p0: Integer): String\""}));
    EXPECT_EQ(Texts(root.FindItem("Types")), QStringList{"item text=\"TAlign: (alLeft,alRight)\""});
    EXPECT_EQ(Texts(root.FindItem("Variables")), QStringList{"item text=\"Count: Integer\""});
    EXPECT_EQ(Texts(root.FindItem("Constants")), QStringList{"item text=\"Limit: Integer = 7\""});

    TfsXMLItem only;
    GenerateXMLContents(&script, &only, true);
    EXPECT_EQ(only.FindItem("Functions")->Count(), 2);
    EXPECT_EQ(only.FindItem("Classes")->Count(), 0);

    TfsXMLItem members;
    // TBigPanel has no entry in the scope, so its four members are those of its registered base
    // TPanel: Name, Tag, Show and Cells. TComponent was only named as a parent and never added,
    // hence the empty result below.
    GenerateMembers(&script, TBigPanel::StaticClass(), &members);
    EXPECT_EQ(members.Count(), 4);
    TfsXMLItem none;
    GenerateMembers(&script, TComponent::StaticClass(), &none);
    EXPECT_EQ(none.Count(), 0);
}

} // namespace
