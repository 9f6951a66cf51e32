// Report variables: categories, look-ups ignoring case, the variables file (read back by xmllint
// and Python's xml.etree) and the variant-keyed array.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/TestTools.h"
#include "report/core/CoreUnit.h"
#include "report/core/Variables.h"

namespace {

// Process (category): Start, End; Other (category): X.
void Fill(TfrxVariables &v)
{
    // The leading space in a name is what marks a category, and the entries after it belong to it
    // up to the next such name. The order of this list therefore is the structure under test.
    for (const char *name : {" Process", "Start", "End", " Other", "X"})
        v.Add()->Name = QString::fromLatin1(name);
}

// The names in one category as comma text. An unknown category leaves the list empty, which reads
// as an empty string.
QString List(const TfrxVariables &v, const QString &category)
{
    TStringList list;
    v.GetVariablesList(category, &list);
    return list.CommaText();
}

// Raw names in collection order, so a test sees both the position of an entry and the space that
// marks a category.
QString Names(const TfrxVariables &v)
{
    QStringList names;
    for (int i = 0; i < v.Count(); ++i)
        names << v.Items(i)->Name;
    return names.join(u'|');
}

}  // namespace

TEST(Variables, Categories)
{
    TfrxVariables v;
    Fill(v);
    EXPECT_EQ(List(v, "Process"), "Start,End");
    EXPECT_EQ(List(v, "other"), "X");
    EXPECT_EQ(List(v, ""), "");
    EXPECT_EQ(List(v, "Missing"), "");
    TStringList cats;
    cats.Add("kept");
    // With false the list keeps what it already holds and the categories are appended. The call
    // below uses the default, which clears the list first, so "kept" disappears.
    v.GetCategoriesList(&cats, false);
    EXPECT_EQ(cats.CommaText(), "kept,Process,Other");
    v.GetCategoriesList(&cats);
    EXPECT_EQ(cats.CommaText(), "Process,Other");

    // The new entry goes to the end of its own category, before " Other", and not to the end of
    // the collection.
    v.AddVariable("Process", "Rate", Variant(5));
    EXPECT_EQ(Names(v), " Process|Start|End|Rate| Other|X");
    // The name already exists in another case: the value is replaced, while the position and the
    // first spelling "Rate" stay.
    v.AddVariable("Process", "RATE", Variant(6));
    EXPECT_EQ(Names(v), " Process|Start|End|Rate| Other|X");
    EXPECT_EQ(v.GetVariable("rate").AsInteger(), 6);
    v.AddVariable("Other", "Y", Variant(1));  // the last category: appended
    EXPECT_EQ(Names(v), " Process|Start|End|Rate| Other|X|Y");
    // An unknown category adds nothing and is not created.
    v.AddVariable("Nowhere", "Z", Variant(1));
    EXPECT_EQ(v.IndexOf("Z"), -1);

    EXPECT_TRUE(VarIsNull(v.GetVariable("Missing")));
    v.SetVariable("Missing", Variant(QStringLiteral("now")));
    EXPECT_EQ(Names(v), " Process|Start|End|Rate| Other|X|Y|Missing");
    EXPECT_EQ(List(v, "Other"), "X,Y,Missing");  // appended after the last category is in it
    EXPECT_EQ(v.IndexOf("start"), 1);
    // The look-up compares the whole stored name, space included, so a category is found with its
    // space and not without it.
    EXPECT_EQ(v.IndexOf(" process"), 0);
    EXPECT_EQ(v.IndexOf("process"), -1);

    // Unicode case folding.
    v.SetVariable(QStringLiteral("Температура"), Variant(1));
    EXPECT_EQ(v.IndexOf(QStringLiteral("ТЕМПЕРАТУРА")), v.Count() - 1);
    EXPECT_EQ(v.IndexOf(QStringLiteral("straße")), -1);
    v.SetVariable(QStringLiteral("Straße"), Variant(1));
    EXPECT_EQ(v.IndexOf(QStringLiteral("STRASSE")), -1);  // folding keeps the length, as the compare does
    EXPECT_EQ(v.IndexOf(QStringLiteral("straße")), v.Count() - 1);

    v.DeleteVariable("x");
    // The category goes together with its variables Start, End and Rate. X went by the line above,
    // found in spite of its case.
    v.DeleteCategory("Process");
    EXPECT_EQ(Names(v), " Other|Y|Missing|Температура|Straße");
}

TEST(Variables, FileRoundTripReadByOtherTools)
{
    frxReportCoreStart();
    TfrxVariables v;
    v.Add()->Name = " Печь";
    TfrxVariable *n = v.Add();
    n->Name = "Count";
    n->Value = Variant(42);
    TfrxVariable *t = v.Add();
    t->Name = "Text";
    t->Value = Variant(QStringLiteral("Строка 1\r\n\"две\" & <три>"));
    TfrxVariable *z = v.Add();
    z->Name = "Nothing";

    QTemporaryDir dir;
    const QString path = dir.filePath("vars.xml");
    v.SaveToFile(path);
    RunTool(Tool("xmllint"), {"--noout", path});
    // A parser turns bare line breaks in an attribute into spaces, so getting \r\n back proves
    // they were written as character references. repr makes them visible, and writing bytes to the
    // buffer keeps the output UTF-8 whatever the locale.
    const QByteArray listed = RunTool(
        "/usr/bin/python3",
        {"-c",
         "import sys, xml.etree.ElementTree as E\n"
         "r = E.parse(sys.argv[1]).getroot()\n"
         "assert r.tag == 'variables', r.tag\n"
         "for i in r: sys.stdout.buffer.write((i.tag + '|' + i.get('Name') + '|' + repr(i.get('Value')) + '\\n').encode())\n",
         path});
    EXPECT_EQ(QString::fromUtf8(listed),
              QStringLiteral("item| Печь|''\nitem|Count|'42'\nitem|Text|'Строка 1\\r\\n\"две\" & <три>'\n"
                             "item|Nothing|''\n"));

    TfrxVariables back;
    // Loading replaces the content, so this entry must be gone afterwards.
    back.Add()->Name = "dropped";
    back.LoadFromFile(path);
    ASSERT_EQ(back.Count(), 4);
    EXPECT_EQ(Names(back), " Печь|Count|Text|Nothing");
    EXPECT_EQ(VarToStr(back.Items(1)->Value), "42");
    EXPECT_EQ(back.Items(2)->Value.AsString(), t->Value.AsString());
    EXPECT_EQ(VarToStr(back.Items(3)->Value), "");

    // A file that cannot be written is an error, not a quiet success.
    const QString folderPath = dir.filePath("folder.xml");
    // A directory stands at the target path, so it cannot be opened as a file. The next case fails
    // because the parent folder does not exist.
    QDir().mkpath(folderPath);
    EXPECT_THROW(v.SaveToFile(folderPath), Exception);
    EXPECT_THROW(v.SaveToFile(dir.filePath("missing/vars.xml")), Exception);

    // Another root loads as an empty collection.
    TMemoryStream other;
    other.WriteBuffer(QByteArray("<?xml version=\"1.0\"?>\r\n<style><item Name=\"A\"/></style>"));
    // Writing leaves the position at the end, so it goes back to the start before the load.
    other.SetPosition(0);
    // The collection still holds four items here, so the zero also shows that they were cleared.
    back.LoadFromStream(&other);
    EXPECT_EQ(back.Count(), 0);
}

TEST(Variables, ArrayKeysByText)
{
    TfrxArray a;
    a.SetVariable(Variant(1), Variant(QStringLiteral("one")));
    // The number 1 and the text "1" are the same key, so this replaces the first value and adds no
    // second entry.
    a.SetVariable(Variant(QStringLiteral("1")), Variant(QStringLiteral("uno")));
    ASSERT_EQ(a.Count(), 1);
    EXPECT_EQ(VarToStr(a.GetVariable(Variant(1))), "uno");
    EXPECT_EQ(a.IndexOf(Variant(QStringLiteral("1"))), 0);
    EXPECT_TRUE(VarIsNull(a.GetVariable(Variant(2))));
}
