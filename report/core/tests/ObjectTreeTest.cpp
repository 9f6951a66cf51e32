/*
 * Tests the report object tree: parents and owners, inherited fonts, naming, bounds, lifetime, the
 * attribute text of a changed copy, and child alignment. Most checks are table rows run by a loop
 * that builds new objects for each row, so a row can rename, move or free what it likes. The
 * attribute rows compare the text directly, then gather it into one XML document that outside
 * tools parse back. The alignment rows lay children out in a parent of fixed size and compare all
 * four bounds. Two relations run through everything: the parent decides place and inheritance,
 * while the owner keeps the component list and the names in it.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <functional>
#include <memory>

#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestTools.h"
#include "report/core/ObjectTree.h"
#include "report/core/Resources.h"
#include "report/core/tests/TreeFixtures.h"

using namespace fixture;

namespace {

// The names come out in list order, so comparing the result checks the order of the objects as
// well as which ones are there.
QStringList Names(TList *list)
{
    QStringList names;
    for (int i = 0; i < list->Count(); ++i)
        names << list->Item<TfrxComponent>(i)->Name();
    return names;
}

QStringList ChildNames(TfrxComponent *c)
{
    return Names(c->Objects());
}

// A report with one page: band B1 (top 100) holding M1 (top 20) and M2, band B2 holding M3.
struct Tree
{
    // Each object gets its parent in the constructor and its name afterwards. Creation order fixes
    // child order, which the depth-first and ChildNames checks rely on. M1 ends up at an absolute
    // top of 100 + 20 = 120 as long as the page's own top is 0.
    Tree()
    {
        report = std::make_unique<TestReport>(nullptr);
        page = new TestPage(report.get());
        page->SetName("Page1");
        b1 = Named(new TfrxMasterData(page), "B1");
        b1->SetTop(100);
        m1 = Named(new TfrxMemoView(b1), "M1");
        m1->SetTop(20);
        m2 = Named(new TfrxMemoView(b1), "M2");
        b2 = Named(new TfrxMasterData(page), "B2");
        m3 = Named(new TfrxMemoView(b2), "M3");
    }
    // Hands back the pointer with its own type, so creating, naming and storing an object fit in
    // one statement.
    template <class T>
    static T *Named(T *c, const char *name)
    {
        c->SetName(QString::fromLatin1(name));
        return c;
    }
    // This is the one owning pointer; the raw ones below dangle once the report is reset or the
    // object they point to is freed. Cases that delete objects must check through the report or
    // the parent, not through those pointers.
    std::unique_ptr<TestReport> report;
    TfrxComponent *page, *b1, *m1, *m2, *b2, *m3;
};

struct TreeCase
{
    const char *name;
    std::function<void(Tree &)> check;
};

TEST(ObjectTree, TreeCases)
{
    const TreeCase cases[] = {
        {"a new object on a page is its last child, owned by the report, with the page's font",
         [](Tree &t) {
             // The font is set before the memo exists, so the memo has to pick it up on joining
             // the page and not through a later change notice.
             t.page->Font()->SetName("Courier New");
             t.page->Font()->SetSize(14);
             auto *memo = new TfrxMemoView(t.page);
             EXPECT_EQ(t.page->Child(t.page->ChildCount() - 1), memo);
             EXPECT_EQ(memo->Parent(), t.page);
             EXPECT_EQ(memo->Owner(), t.report.get());
             EXPECT_TRUE(memo->ParentFont());
             EXPECT_EQ(memo->Font()->Name(), "Courier New");
             EXPECT_EQ(memo->Font()->Size(), 14);
         }},
        {"a report object starts with the library's font and styles",
         [](Tree &t) {
             auto *page = new TestPage(t.report.get());
             EXPECT_EQ(page->Font()->Name(), "Arial");
             EXPECT_EQ(page->Font()->Size(), 10);
             EXPECT_EQ(page->Font()->Color(), clBlack);
             EXPECT_EQ(page->Font()->Charset(), 1);
             EXPECT_EQ(page->Font()->PixelsPerInch(), 96);
             EXPECT_TRUE(page->Visible());
             EXPECT_EQ(page->ObjectStyle(), TfrxComponentStyle{csPreviewVisible});
         }},
        {"a font change reaches every inheriting descendant and stops below ParentFont False",
         [](Tree &t) {
             // The inner memo is made while M2 still inherits, so it must follow M2 when M2 gets a
             // font of its own, and from then on be cut off from the page.
             auto *inner = new TfrxMemoView(t.m2);
             // The font differs from the page's by name and has no style, so a bold that leaked
             // past M2 would show up in the Style checks.
             TFont own;
             own.SetName("Liberation Serif");
             t.m2->SetFont(&own);
             EXPECT_FALSE(t.m2->ParentFont());
             // The style is changed on the page's font object itself, not through SetFont. That
             // must still notify the children, and it turns off ParentFont on the page, as the
             // last check of this case shows.
             t.page->Font()->SetStyle({fsBold});
             for (TfrxComponent *c : {t.b1, t.m1, t.b2, t.m3})
                 EXPECT_EQ(c->Font()->Style(), TFontStyles{fsBold}) << c->Name().toStdString();
             EXPECT_TRUE(t.m1->ParentFont());
             EXPECT_EQ(t.m2->Font()->Style(), TFontStyles{});
             EXPECT_EQ(inner->Font()->Name(), "Liberation Serif");
             EXPECT_EQ(inner->Font()->Style(), TFontStyles{});
             EXPECT_FALSE(t.page->ParentFont());
         }},
        {"GetAllObjects lists depth first; FindObject ignores case",
         [](Tree &t) {
             // The object asked is not part of its own list: the page's list starts at B1, the
             // report's at Page1. FindObject follows the same rule, so the page does not find
             // itself by name while the report does find it.
             EXPECT_EQ(Names(t.page->GetAllObjects()), QStringList({"B1", "M1", "M2", "B2", "M3"}));
             EXPECT_EQ(Names(t.report->GetAllObjects()), QStringList({"Page1", "B1", "M1", "M2", "B2", "M3"}));
             EXPECT_EQ(t.report->FindObject("m3"), t.m3);
             EXPECT_EQ(t.report->FindObject("Page1"), t.page);
             EXPECT_EQ(t.page->FindObject("Page1"), nullptr);
             EXPECT_EQ(t.report->FindObject("nothing"), nullptr);
         }},
        {"GetPage and GetReport",
         [](Tree &t) {
             EXPECT_EQ(t.m1->GetPage(), t.page);
             EXPECT_EQ(t.m1->GetReport(), t.report.get());
             EXPECT_EQ(t.page->GetPage(), t.page);
             // A page answers GetPage with itself, but the report lies above the pages and gets
             // null, so callers must allow for that.
             EXPECT_EQ(t.report->GetPage(), nullptr);
             EXPECT_EQ(t.report->GetReport(), t.report.get());
         }},
        {"CreateUniqueName fills the gap and NameBase follows the class name",
         [](Tree &t) {
             // Memo1 and Memo3 are taken, so the first new memo gets the free number 2 and the
             // next one goes past 3 to 4. Numbers are counted for each base name, which is why the
             // check box starts at 1.
             t.m1->SetName("Memo1");
             t.m2->SetName("Memo3");
             auto *memo = new TfrxMemoView(t.b2);
             memo->CreateUniqueName();
             EXPECT_EQ(memo->Name(), "Memo2");
             auto *memo4 = new TfrxMemoView(t.b2);
             memo4->CreateUniqueName();
             EXPECT_EQ(memo4->Name(), "Memo4");
             auto *box = new TfrxCheckBoxView(t.b2);
             box->CreateUniqueName();
             EXPECT_EQ(box->Name(), "CheckBox1");
             auto *band = new TfrxMasterData(t.page);
             band->CreateUniqueName();
             EXPECT_EQ(band->Name(), "MasterData1");
             EXPECT_EQ(frxNameBaseOf("TfrxMemoView"), "Memo");
             EXPECT_EQ(frxNameBaseOf("TfrxMasterData"), "MasterData");
             EXPECT_EQ(frxNameBaseOf("TfrxCheckBoxView"), "CheckBox");
             // An explicit base replaces the one derived from the class name, and a second
             // CreateUniqueName renames an object that already has a name: MasterData1 becomes
             // Data1.
             band->SetNameBase("Data");
             band->CreateUniqueName();
             EXPECT_EQ(band->Name(), "Data1");
         }},
        {"CreateUniqueName skips a name held by an object of the report outside the tree",
         [](Tree &t) {
             // Taken off its parent, the memo can no longer be reached by walking the tree, but
             // the report still owns it. Its name has to count as taken, or the new memo would
             // clash with it in the owner's list.
             auto *loose = new TfrxMemoView(t.report.get());
             loose->SetName("Memo1");
             loose->SetParent(nullptr);
             auto *memo = new TfrxMemoView(t.b1);
             memo->CreateUniqueName();
             EXPECT_EQ(memo->Name(), "Memo2");
         }},
        {"renaming: case only, duplicate, ancestor, identifier",
         [](Tree &t) {
             // A rename that changes nothing but letter case is dropped without an error, so the
             // first spelling stays.
             t.m1->SetName("Memo1");
             t.m1->SetName("MEMO1");
             EXPECT_EQ(t.m1->Name(), "Memo1");
             // Names are compared without regard to case, so memo1 clashes with Memo1. The refused
             // rename must leave the old name in place, which each failing rename here checks.
             EXPECT_EQ(MessageOf<EDuplicateName>([&] { t.m2->SetName("memo1"); }),
                       frxResources()->Get("prDupl"));
             EXPECT_EQ(t.m2->Name(), "M2");
             // An object marked as coming from an ancestor cannot be renamed even to a free name.
             // The message is built with the current name, M3, not with the one asked for.
             t.m3->SetFromAncestor(true);
             EXPECT_EQ(MessageOf<Exception>([&] { t.m3->SetName("Total"); }),
                       Format(frxResources()->Get("clCantRen"), {QStringLiteral("M3")}));
             EXPECT_EQ(t.m3->Name(), "M3");
             EXPECT_NE(MessageOf<EComponentError>([&] { t.m2->SetName("2nd"); }), NoException);
             EXPECT_EQ(t.m2->Name(), "M2");
             // This clash is with an object that is owned but has no parent, so it concerns the
             // owner's name list. The case expects EComponentError here, where a clash inside the
             // tree is expected as EDuplicateName.
             auto *loose = new TfrxMemoView(t.report.get());
             loose->SetParent(nullptr);
             loose->SetName("Loose");
             EXPECT_NE(MessageOf<EComponentError>([&] { t.m2->SetName("Loose"); }), NoException);
             EXPECT_EQ(t.m2->Name(), "M2");
             // An empty name is accepted, so code that looks objects up by name must allow for
             // unnamed ones.
             t.m2->SetName("");
             EXPECT_EQ(t.m2->Name(), "");
         }},
        {"taking a source's name: checked in a report, as it is outside one",
         [](Tree &t) {
             EXPECT_EQ(MessageOf<EDuplicateName>([&] { t.m2->TakeName("m1"); }), frxResources()->Get("prDupl"));
             // M1 taking its own name in another case is no duplicate, and it keeps the old
             // spelling just as SetName does.
             t.m1->TakeName("m1");
             EXPECT_EQ(t.m1->Name(), "M1");
             // This page has no report, so the copy has no owner to check names against, yet the
             // case-only and empty names must behave as they do inside a report.
             TestPage page(nullptr);
             auto *copy = new TfrxMemoView(&page);
             copy->TakeName("M1");
             copy->TakeName("m1");
             EXPECT_EQ(copy->Name(), "M1");
             copy->TakeName("");
             EXPECT_EQ(copy->Name(), "");
         }},
        {"restrictions act only under InDesigner",
         [](Tree &t) {
             // The extra constructor argument is what makes InDesigner true here; the second memo
             // is made without it and serves as the control.
             auto *design = new TfrxMemoView(t.b1, 0);
             auto *run = new TfrxMemoView(t.b1);
             EXPECT_TRUE(design->InDesigner());
             EXPECT_FALSE(run->InDesigner());
             for (TfrxComponent *c : {design, run}) {
                 // The first bounds are set before the restriction so there is a known position to
                 // hold. With rfDontMove the designer's memo stays at 1, 2 but takes the new size
                 // 30 by 40, while the other memo moves to 10 as if unrestricted.
                 c->SetBounds(1, 2, 3, 4);
                 c->SetRestrictions({rfDontMove});
                 c->SetBounds(10, 20, 30, 40);
             }
             EXPECT_EQ(design->Left(), 1);
             EXPECT_EQ(design->Top(), 2);
             EXPECT_EQ(design->Width(), 30);
             EXPECT_EQ(design->Height(), 40);
             EXPECT_EQ(run->Left(), 10);
             // The new set replaces the old one, so moving is allowed again and sizing is not: the
             // position becomes 11, 21 and the size stays 30 by 40.
             design->SetRestrictions({rfDontSize});
             design->SetBounds(11, 21, 31, 41);
             EXPECT_EQ(design->Left(), 11);
             EXPECT_EQ(design->Top(), 21);
             EXPECT_EQ(design->Width(), 30);
             EXPECT_EQ(design->Height(), 40);
         }},
        {"AbsTop adds the parents' tops; a dialog page's objects keep their own",
         [](Tree &t) {
             // With the page at 0 the sum is B1's 100 plus M1's 20. The left side works the same
             // way: 7 + 3 = 10.
             t.page->SetTop(0);
             EXPECT_EQ(t.m1->AbsTop(), 120);
             t.b1->SetLeft(7);
             t.m1->SetLeft(3);
             EXPECT_EQ(t.m1->AbsLeft(), 10);
             auto *dialog = new TestDialogPage(t.report.get());
             // The dialog is placed away from the origin on purpose. If its position were added,
             // the control would report 45 and 56 instead of 5 and 6.
             dialog->SetBounds(40, 50, 300, 200);
             auto *control = new TfrxMemoView(dialog);
             control->SetBounds(5, 6, 10, 10);
             EXPECT_EQ(control->AbsLeft(), 5);
             EXPECT_EQ(control->AbsTop(), 6);
         }},
        {"Clear frees the children and keeps those from an ancestor template, cleared",
         [](Tree &t) {
             // B1 survives Clear because of this mark but loses its own children. Freed are M1,
             // M2, B2 and M3, which accounts for the four owned components missing afterwards.
             t.b1->SetAncestor(true);
             const int owned = t.report->ComponentCount();
             t.page->Clear();
             EXPECT_EQ(ChildNames(t.page), QStringList({"B1"}));
             EXPECT_EQ(t.b1->ChildCount(), 0);
             EXPECT_EQ(t.report->ComponentCount(), owned - 4);
         }},
        {"a parent that is the object itself or a descendant is refused and the tree kept",
         [](Tree &t) {
             // Each of these would close a loop in the parent chain, and walks up it, such as
             // AbsTop, would not end. The checks after them show that a refused call leaves both
             // the parent link and the child lists as they were.
             EXPECT_NE(MessageOf<EComponentError>([&] { t.b1->SetParent(t.m1); }), NoException);
             EXPECT_NE(MessageOf<EComponentError>([&] { t.b1->SetParent(t.b1); }), NoException);
             EXPECT_NE(MessageOf<EComponentError>([&] { t.report->SetParent(t.m3); }), NoException);
             EXPECT_EQ(t.b1->Parent(), t.page);
             EXPECT_EQ(ChildNames(t.page), QStringList({"B1", "B2"}));
             EXPECT_EQ(ChildNames(t.b1), QStringList({"M1", "M2"}));
             EXPECT_EQ(t.m1->AbsTop(), 120);
             t.m1->SetParent(t.b2);  // a legal move still works
             // A moved child goes to the end of the new parent's list. Its own top stays 20, and
             // as B2 sits at 0 the absolute top drops from 120 to 20.
             EXPECT_EQ(ChildNames(t.b2), QStringList({"M3", "M1"}));
             EXPECT_EQ(t.m1->AbsTop(), 20);
         }},
        {"streaming hooks list the children unless the report keeps them out",
         [](Tree &t) {
             QStringList seen;
             auto record = [&seen](TComponent *c) { seen << c->Name(); };
             t.b1->GetChildren(record, nullptr);
             EXPECT_EQ(seen, QStringList({"M1", "M2"}));
             EXPECT_EQ(t.b1->GetChildOwner(), t.b1);
             seen.clear();
             // With this off, the report passes no child to the callback, which is why the list is
             // emptied first.
             t.report->StoreInDFM = false;
             t.report->GetChildren(record, nullptr);
             EXPECT_TRUE(seen.isEmpty());
         }},
        {"Font is stored only while ParentFont is False",
         [](Tree &t) {
             EXPECT_FALSE(IsStoredProp(t.m1, "Font"));
             TFont font;
             t.m1->SetFont(&font);
             EXPECT_TRUE(IsStoredProp(t.m1, "Font"));
             // Going back to the parent's font makes the property unstored again, and the value
             // read is once more the parent's Arial.
             t.m1->SetParentFont(true);
             EXPECT_FALSE(IsStoredProp(t.m1, "Font"));
             EXPECT_EQ(t.m1->Font()->Name(), "Arial");
         }},
        {"BeforePrint keeps the bounds, AfterPrint puts them back; real bounds are absolute",
         [](Tree &t) {
             // The fixture keeps plain TfrxComponent pointers, so a cast is needed to reach the
             // printing methods. It is valid because the fixture creates M1 as a memo view.
             auto *m = static_cast<TfrxReportComponent *>(t.m1);
             m->SetBounds(5, 20, 30, 40);
             t.b1->SetLeft(2);
             m->BeforePrint();
             m->SetBounds(50, 60, 70, 80);
             m->AfterPrint();
             EXPECT_EQ(m->Left(), 5);
             EXPECT_EQ(m->Top(), 20);
             EXPECT_EQ(m->Width(), 30);
             EXPECT_EQ(m->Height(), 40);
             // Left is B1's 2 plus 5, and Top is 100 + 20. Right and Bottom add the size to those:
             // 7 + 30 = 37 and 120 + 40 = 160. The area built from the component must give the
             // same four numbers.
             const TfrxRect r = m->GetRealBounds();
             EXPECT_EQ(r.Left, 7);
             EXPECT_EQ(r.Top, 120);
             EXPECT_EQ(r.Right, 37);
             EXPECT_EQ(r.Bottom, 160);
             const TfrxRectArea area(m);
             EXPECT_EQ(area.X, 7);
             EXPECT_EQ(area.Y, 120);
             EXPECT_EQ(area.X1, 37);
             EXPECT_EQ(area.Y1, 160);
         }},
    };
    // The tree is built inside the loop, so nothing a case renames or frees reaches the next one.
    // The trace puts the case name on each failure, since the checks sit in lambdas far from here.
    for (const TreeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.check(tree);
    }
}

// The lifetime cases run clean under the address and leak sanitizers (KILNAR_SANITIZE=address).
TEST(ObjectTree, FreedOnceWhicheverSideGoesFirst)
{
    {  // freed whole, through the tree
        Tree t;
        t.b1->SetAncestor(true);  // kept by Clear, still freed with its report
        t.report.reset();
    }
    {  // children first, then the rest
        Tree t;
        // Deleting a child directly must take it out of its parent's list and its owner's list
        // alike, or the report would free it a second time later.
        delete t.m1;
        EXPECT_EQ(ChildNames(t.b1), QStringList({"M2"}));
        EXPECT_EQ(t.report->FindComponent("M1"), nullptr);
        // Deleting a band takes its children with it, so M3 must be gone from the report's
        // component list too.
        delete t.b2;
        EXPECT_EQ(ChildNames(t.page), QStringList({"B1"}));
        EXPECT_EQ(t.report->FindComponent("M3"), nullptr);
    }
    {  // an object owned by one report and parented in another, either report going first
        for (bool ownerFirst : {true, false}) {
            Tree a, b;
            // Moving an object under another report changes its parent and not its owner. From
            // here M1 can be freed from two sides: by its owner's report or as a child of B2.
            a.m1->SetParent(b.b2);
            EXPECT_EQ(a.m1->Owner(), a.report.get());
            EXPECT_EQ(ChildNames(b.b2), QStringList({"M3", "M1"}));
            // If the owner goes first, M1 must leave the other tree's child list. If the other
            // tree goes first, M1 dies with B2 and its owner must forget it. The report that is
            // left is freed at the end of the pass and would hit a stale pointer otherwise.
            if (ownerFirst) {
                a.report.reset();
                EXPECT_EQ(ChildNames(b.b2), QStringList({"M3"}));
            } else {
                b.report.reset();
                EXPECT_EQ(a.report->FindComponent("M1"), nullptr);
            }
        }
    }
    {  // objects without report belong to the tree alone; a detached object to its report alone
        auto page = std::make_unique<TestPage>(nullptr);
        auto *memo = new TfrxMemoView(page.get());
        EXPECT_EQ(memo->Owner(), nullptr);
        Tree t;
        // B1 now has no parent but is still owned by its report, while M3 gets a parent outside
        // that report. Freeing the page therefore destroys M3 and must clear it from the owner's
        // list, and B1 is not affected.
        t.b1->SetParent(nullptr);
        t.m3->SetParent(page.get());
        page.reset();
        EXPECT_EQ(t.report->FindComponent("M3"), nullptr);
        EXPECT_NE(t.report->FindComponent("B1"), nullptr);
    }
    {  // an object owned by a plain component
        // The report is never deleted here: the component on the stack frees it when the block
        // ends. It counts just the report, because the page and the memo are owned by the report.
        TComponent owner(nullptr);
        auto *report = new TestReport(&owner);
        new TfrxMemoView(new TestPage(report));
        EXPECT_EQ(owner.ComponentCount(), 1);
        EXPECT_EQ(report->ComponentCount(), 2);
    }
}

// ---- attribute text ---------------------------------------------------------------------------

struct DiffCase
{
    const char *name;
    // Runs on the copy alone, before the texts are compared, and is skipped when the object made
    // for the case is not a memo view.
    std::function<void(TfrxMemoView &copy)> change;
    QString expected;
    QJsonObject values;  // what an XML reader must read back from the text
    QChar decimalSeparator = u'.';
    // Builds both the template and the copy when set; otherwise both are memo views.
    std::function<TfrxComponent *(TfrxComponent *parent)> make = nullptr;
};

// Both objects start at 20, 30, 100, 40, so each expected text holds just what a row changes, plus
// what the class insists on writing. The texts start with a space because they are put straight
// behind an element name. A shift of exactly 1e-4 must still count as equal, although binary
// fractions can make the difference come out slightly larger.
std::vector<DiffCase> DiffCases()
{
    return {
        {"Left moved by 0.00005", [](TfrxMemoView &m) { m.SetLeft(20.00005); }, "", {}},
        {"Left moved by exactly 1e-4", [](TfrxMemoView &m) { m.SetLeft(20.0001); }, "", {}},
        {"each edge moved by exactly 1e-4, either way",
         [](TfrxMemoView &m) { m.SetBounds(19.9999, 30.0001, 100.0001, 39.9999); }, "", {}},
        {"geometry, Visible and Tag",
         [](TfrxMemoView &m) {
             m.SetBounds(12.5, 30.25, 80, 41);
             m.SetVisible(false);
             m.SetTag(-7);
         },
         R"( l="12.5" t="30.25" w="80" h="41" Visible="0" Tag="-7")",
         {{"l", "12.5"}, {"t", "30.25"}, {"w", "80"}, {"h", "41"}, {"Visible", "0"}, {"Tag", "-7"}}},
        {"a band always carries its top", [](TfrxMemoView &) {}, R"( t="30")", {{"t", "30"}}, u'.',
         [](TfrxComponent *parent) -> TfrxComponent * { return new TfrxMasterData(parent); }},
        {"an AutoWidth memo never carries its width",
         [](TfrxMemoView &m) {
             // The width goes from 100 to 250 and must still be missing from the text; the changed
             // height shows that the comparison did run.
             m.AutoWidth = true;
             m.SetWidth(250);
             m.SetHeight(60);
         },
         R"( h="60")", {{"h", "60"}}},
        {"bold italic with a font of its own",
         [](TfrxMemoView &m) {
             // Starting from a copy of the present font leaves the style as the one difference, so
             // no other font item may appear. The style is written as a sum of bits: bold 1 plus
             // italic 2 gives 3.
             TFont font;
             font.Assign(m.Font());
             font.SetStyle({fsBold, fsItalic});
             m.SetFont(&font);
         },
         R"( Font.Style="3" ParentFont="0")", {{"Font.Style", "3"}, {"ParentFont", "0"}}},
        {"bold italic through the parent's font: no font item",
         [](TfrxMemoView &m) {
             // The memo moves to a second band on the same page and takes its bold italic font by
             // inheritance. The font in use does differ from the template's, but while ParentFont
             // is on nothing about it is written.
             auto *other = new TfrxMasterData(m.Parent()->Parent());
             other->Font()->SetStyle({fsBold, fsItalic});
             m.SetParent(other);
             EXPECT_EQ(m.Font()->Style(), TFontStyles({fsBold, fsItalic}));
         },
         "", {}},
        {"every font item, the name escaped",
         [](TfrxMemoView &m) {
             TFont font;
             // The name holds the characters that would break a quoted attribute, and the text
             // must carry them as numeric references. The style below comes out as underline 4
             // plus strike-out 8, which is 12.
             font.SetName(R"(A&B "C" <D>)");
             font.SetSize(12);
             font.SetColor(clRed);
             font.SetStyle({fsUnderline, fsStrikeOut});
             font.SetCharset(204);
             m.SetFont(&font);
         },
         R"( Font.Name="A&#38;B &#34;C&#34; &#60;D&#62;" Font.Size="12" Font.Color="255" Font.Style="12")"
         R"( Font.Charset="204" ParentFont="0")",
         {{"Font.Name", R"(A&B "C" <D>)"}, {"Font.Size", "12"}, {"Font.Color", "255"}, {"Font.Style", "12"},
          {"Font.Charset", "204"}, {"ParentFont", "0"}}},
        {"under a decimal comma", [](TfrxMemoView &m) { m.SetLeft(12.5); }, R"( l="12,5")", {{"l", "12,5"}},
         u','},
    };
}

TEST(ObjectTree, DiffTexts)
{
    // The decimal separator is global state, so it is changed just around the Diff call and put
    // back before the check. Otherwise the comma row would affect code that runs later.
    const TFormatSettings saved = FormatSettings;
    QByteArray document = "<diffs>";
    QList<QJsonObject> expectedValues;
    for (const DiffCase &c : DiffCases()) {
        SCOPED_TRACE(c.name);
        TestReport report(nullptr);
        auto *band = new TfrxMasterData(new TestPage(&report));
        // Gives template and copy the same bounds, so a difference can come only from the row's
        // change.
        auto setup = [&](TfrxComponent *o) {
            o->SetBounds(20, 30, 100, 40);
            return o;
        };
        TfrxComponent *templ = setup(c.make ? c.make(band) : new TfrxMemoView(band));
        TfrxComponent *copy = setup(c.make ? c.make(band) : new TfrxMemoView(band));
        if (auto *memo = dynamic_cast<TfrxMemoView *>(copy))
            c.change(*memo);
        FormatSettings.DecimalSeparator = c.decimalSeparator;
        const QString text = copy->Diff(templ);
        FormatSettings = saved;
        EXPECT_EQ(text, c.expected);
        // Each text becomes the attributes of one element, in row order. An empty text still adds
        // an element, so the results read back later line up with the rows by index.
        document += "<o" + text.toUtf8() + "/>";
        expectedValues << c.values;
    }
    document += "</diffs>";

    // Read back by tools of their own.
    RunTool(Tool("xmllint"), {"--noout", "-"}, document);
    // The script prints the attributes of each element as one line of JSON, which is why the
    // output can be split at line breaks and matched with the rows.
    const QByteArray json = RunTool(Tool("python3"),
                                    {"-c", "import sys, json, xml.etree.ElementTree as E\n"
                                           "for o in E.fromstring(sys.stdin.buffer.read()):\n"
                                           "    print(json.dumps(o.attrib))\n"},
                                    document);
    const QList<QByteArray> lines = json.trimmed().split('\n');
    // This has to stop the test on a mismatch, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(lines.size(), expectedValues.size());
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(QJsonDocument::fromJson(lines[i]).object(), expectedValues[i]) << lines[i].toStdString();
}

// ---- child alignment ----------------------------------------------------------------------------

struct Child
{
    Extended left, top, width, height;
    TfrxAlign align = baNone;
    // When false, a band is made in place of a check box, and the align value is not applied to
    // it.
    bool view = true;
};

struct AlignCase
{
    const char *name;
    std::vector<Child> children;
    // Expected left, top, width, height of each child after AlignChildren.
    std::vector<std::array<Extended, 4>> expected;
};

TEST(ObjectTree, AlignChildren)
{
    // The parent is 200 wide and 100 high. Centring a width of 50 gives (200 - 50) / 2 = 75, and a
    // height of 20 at the bottom gives 80. A right-aligned width of 30 lands at 150 - 30 = 120
    // beside a neighbour and at 170 without one. Lefts of 40 and 40.001 count as equal, so the
    // child created first goes to 0 and the other to its right edge, 10.
    const AlignCase cases[] = {
        {"left neighbour's right edge",
         {{0, 0, 50, 20}, {100, 5, 30, 20, baLeft}},
         {{0, 0, 50, 20}, {50, 5, 30, 20}}},
        {"no neighbour gives 0; non-views are no neighbours",
         {{0, 0, 50, 20, baNone, false}, {100, 5, 30, 20, baLeft}},
         {{0, 0, 50, 20}, {0, 5, 30, 20}}},
        {"touching vertically, or overlapping by less than 1e-4, is no overlap",
         {{0, 0, 50, 20}, {100, 20, 30, 20, baLeft}, {100, -19.99995, 30, 20, baLeft}, {100, 15, 30, 4.9, baLeft}},
         {{0, 0, 50, 20}, {0, 20, 30, 20}, {0, -19.99995, 30, 20}, {50, 15, 30, 4.9}}},
        {"a baWidth view skips a left candidate lying further right",
         {{10.004, 0, 20, 20}, {10.001, 0, 30, 20, baWidth}},
         {{10.004, 0, 20, 20}, {0, 0, 200, 20}}},
        {"a baLeft view takes the same candidate",
         {{10.004, 0, 20, 20}, {10.001, 0, 30, 20, baLeft}},
         {{10.004, 0, 20, 20}, {30.004, 0, 30, 20}}},
        {"negative Lefts come first, by magnitude",
         {{-5, 0, 10, 20}, {-50, 0, 10, 20}, {30, 0, 10, 20, baLeft}},
         {{-5, 0, 10, 20}, {-50, 0, 10, 20}, {-40, 0, 10, 20}}},
        {"right neighbour, else the parent's width",
         {{0, 0, 30, 20, baRight}, {150, 0, 20, 20}, {60, 30, 30, 20, baRight}},
         {{120, 0, 30, 20}, {150, 0, 20, 20}, {170, 30, 30, 20}}},
        {"baWidth stretches to the right neighbour, skipping one that ends further left",
         {{10, 0, 100, 20, baWidth}, {50, 0, 20, 20}, {150, 0, 20, 20}},
         {{0, 0, 150, 20}, {50, 0, 20, 20}, {150, 0, 20, 20}}},
        {"centre, bottom and client",
         {{3, 4, 50, 20, baCenter}, {3, 4, 50, 20, baBottom}, {3, 4, 50, 20, baClient}},
         {{75, 4, 50, 20}, {3, 80, 50, 20}, {0, 0, 200, 100}}},
        {"equal keys keep the child order (X first)",
         {{40, 0, 10, 20, baLeft}, {40.001, 0, 10, 20, baLeft}},
         {{0, 0, 10, 20}, {10, 0, 10, 20}}},
        {"equal keys keep the child order (Y first)",
         {{40.001, 0, 10, 20, baLeft}, {40, 0, 10, 20, baLeft}},
         {{0, 0, 10, 20}, {10, 0, 10, 20}}},
    };
    for (const AlignCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The parent has no report and lives for one pass, so it frees the children made below.
        TestPage parent(nullptr);
        parent.SetBounds(0, 0, 200, 100);
        std::vector<TfrxComponent *> children;
        for (const Child &spec : c.children) {
            TfrxComponent *child;
            if (spec.view) {
                auto *view = new TfrxCheckBoxView(&parent);
                view->Align = spec.align;
                child = view;
            } else {
                child = new TfrxMasterData(&parent);
            }
            child->SetBounds(spec.left, spec.top, spec.width, spec.height);
            // Children are kept in creation order, which is also the order of the expected rows
            // and the tie-break for equal keys.
            children.push_back(child);
        }
        parent.AlignChildren();
        for (size_t i = 0; i < children.size(); ++i) {
            const std::array<Extended, 4> got = {children[i]->Left(), children[i]->Top(), children[i]->Width(),
                                                 children[i]->Height()};
            // Compared with a small tolerance because values such as 10.004 + 20 are not exact in
            // binary.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], c.expected[i][k], 1e-9) << "child " << i << " value " << k;
        }
    }
}

TEST(ObjectTree, AlignChildrenGoesThroughTheSetters)
{
    TestPage parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    // Made for the designer, as restrictions have no effect otherwise. The bounds are set before
    // the restriction so that the size of 50 by 20 gets through.
    auto *view = new TfrxCheckBoxView(&parent, 0);
    view->Align = baClient;
    view->SetBounds(3, 4, 50, 20);
    view->SetRestrictions({rfDontSize});
    // Client alignment asks for 0, 0, 200, 100. The position is taken but the size is refused,
    // which shows that alignment obeys the restrictions and does not write the fields directly.
    parent.AlignChildren();
    EXPECT_EQ(view->Left(), 0);
    EXPECT_EQ(view->Top(), 0);
    EXPECT_EQ(view->Width(), 50);
    EXPECT_EQ(view->Height(), 20);
}

}  // namespace
