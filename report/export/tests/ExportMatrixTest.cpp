// The export matrix: its edge cases on views built in code, the views it must leave as they were,
// its pictures against the preview's drawing, progress, character sets, OEM text, the readers'
// answers outside their lists, and the matrix-cases scene against its golden dumps.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <thread>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/FontEngine.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/StringList.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Bands.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/WideStrings.h"
#include "report/export/ExportMatrix.h"
#include "report/export/tests/PictureTestTools.h"
#include "report/export/tests/support/MatrixGoldens.h"
#include "report/export/tests/support/MatrixScenes.h"
#include "report/export/tests/support/MatrixTestFilter.h"

// A rich-text view as an extension would bring it: a plain-text switch and rich component text.
class TfrxRichView : public TfrxView
{
    KILNAR_CLASS(TfrxRichView, TfrxView)
public:
    using TfrxView::TfrxView;
    // PlainTextRequest comes from TfrxView and picks the form of the text. The tests ask for it in
    // both forms and expect the flag to be false again afterwards, also when the exception leaves
    // from here.
    QString GetComponentText() override
    {
        if (ThrowInText)
            throw Exception(QStringLiteral("no text"));
        return PlainTextRequest ? QStringLiteral("Plain rich") : QStringLiteral("{\\rtf1 Rich}");
    }
    // Off unless a test turns it on, so the same class serves for the good and the failing case.
    bool ThrowInText = false;
};

// A view that paints like a memo and then fails.
class TThrowingMemo : public TfrxMemoView
{
    KILNAR_CLASS(TThrowingMemo, TfrxMemoView)
public:
    using TfrxMemoView::TfrxMemoView;
    void Draw(TCanvas *canvas, Extended sx, Extended sy, Extended ox, Extended oy) override
    {
        // The base class paints first, so the exception comes when the matrix is already in the
        // middle of making the picture and has its changes to the view still to undo.
        TfrxMemoView::Draw(canvas, sx, sy, ox, oy);
        throw Exception(QStringLiteral("draw failed"));
    }
};

// A diagonal line whose arrow heads reach past its box.
class TArrowLine : public TfrxLineView
{
    KILNAR_CLASS(TArrowLine, TfrxLineView)
public:
    using TfrxLineView::TfrxLineView;
    // Widens the box by the arrow width and one pixel on all four sides. The matrix takes the
    // picture's place and size from these bounds, so the heads are not cut off.
    TfrxRect GetRealBounds() override
    {
        const Extended d = ArrowWidth + 1;
        return TfrxRect{AbsLeft() - d, AbsTop() - d, AbsLeft() + Width() + d, AbsTop() + Height() + d};
    }
};

// A dialog control of no particular kind.
class TTestControl : public TfrxDialogControl
{
    KILNAR_CLASS(TTestControl, TfrxDialogControl)
public:
    using TfrxDialogControl::TfrxDialogControl;
    void Draw(TCanvas *, Extended, Extended, Extended, Extended) override {}
};

namespace {

// Views on a band at the page's top.
struct Views
{
    // The view hangs on the band, so At finds it again by the order of adding. Text is set only
    // where V is a kind of memo; for a shape, a line or a picture the text argument has no effect.
    template <class V = TfrxMemoView>
    V *Add(const QString &name, Extended l, Extended t, Extended w, Extended h, const QString &text = QString())
    {
        auto *v = new V(nullptr);
        v->SetName(name);
        v->SetParent(&band);
        v->SetBounds(l, t, w, h);
        if constexpr (std::is_base_of_v<TfrxCustomMemoView, V>)
            v->SetText(text);
        return v;
    }
    // The cast makes the call go to Child as TfrxComponent declares it. Index 0 is the view added
    // first.
    TfrxComponent *At(int i) { return static_cast<TfrxComponent &>(band).Child(i); }
    // The band gets no bounds here, and the expected dumps show the views at the very coordinates
    // passed to Add.
    TfrxMasterData band{nullptr};
};

// Gives the first match, or -1. Fragments cut from an object have an empty name in the dumps, so
// searching for a view's name finds the object that was added for it.
int ObjectNamed(const TfrxIEMatrix &m, const QString &name)
{
    for (int i = 0; i < m.GetObjectsCount(); ++i)
        if (m.GetObjectById(i)->ObjectName == name)
            return i;
    return -1;
}

// Objects added, not cut from others.
int Originals(const TfrxIEMatrix &m)
{
    // A fragment points to the object it was cut from through SourceObject; an added object has
    // null there. The comparison counts as 0 or 1 in the sum.
    int n = 0;
    for (int i = 0; i < m.GetObjectsCount(); ++i)
        n += m.GetObjectById(i)->SourceObject == nullptr;
    return n;
}

// Shared by the tests that install AnchorPage. The edge cases need 3 for their \"@3\";
// ScenesEqualTheirGoldens sets 2 for its own run and puts 3 back, so the order of the tests does
// not matter.
int gAnchorPage = 3;
int AnchorPage(TfrxReport *, const QString &anchor)
{
    return anchor == u"A" ? gAnchorPage : 1;
}

struct EdgeCase
{
    const char *name;
    // Sets the matrix's options and adds the views. Prepare is called by the test's loop, not
    // here, so every option is in place before the grid is made.
    std::function<void(TfrxIEMatrix &, Views &)> build;
    // Each must occur somewhere in the dump. Neither their order nor how often they occur is
    // checked.
    QStringList fragments;
    // May be left empty; it is for what a piece of dump text cannot express.
    std::function<void(const TfrxIEMatrix &)> check;
};

const TfrxFrameTypes AllSides{ftLeft, ftRight, ftTop, ftBottom};

// The letters come in the fixed order L, R, T, B, so an expected string has to be written that
// way: left, top and bottom read \"LTB\". The object must have a style.
QString SidesOf(const TfrxIEMatrix &m, int index)
{
    const TfrxFrameTypes s = m.GetObjectById(index)->StyleRef->BorderSides;
    QString out;
    for (auto [side, c] : {std::pair{ftLeft, 'L'}, {ftRight, 'R'}, {ftTop, 'T'}, {ftBottom, 'B'}})
        if (s.Contains(side))
            out += QLatin1Char(c);
    return out;
}

} // namespace

TEST(ExportMatrix, EdgeCases)
{
    // Lives through all cases, because the link case holds it by reference and hands its address
    // to the matrix.
    TfrxReport report(nullptr);
    frxSetAnchorPageLookup(AnchorPage);
    const std::vector<EdgeCase> cases = {
        {"edges 0.3 apart merge under Inaccuracy 0.5",
         [](TfrxIEMatrix &m, Views &v) {
             // A's edges are 10 and 60, B's 10.3 and 60.3. Each pair is 0.3 apart and becomes one
             // position, which takes the later value, so both memos fill the same single column.
             m.Inaccuracy = 0.5;
             m.AddObject(v.Add("A", 10, 0, 50, 20, "a"));
             m.AddObject(v.Add("B", 10.3, 20, 50, 20, "b"));
         },
         {"X 2: 10.3000 60.3000\n", "obj 0 name=\"A\" col=0 row=0 cs=1 rs=1 placed=1",
          "obj 1 name=\"B\" col=0 row=1 cs=1 rs=1 placed=1"}},
        {"a repeat after more than 100 positions gives a width-0 column; width 0 takes no cells",
         [](TfrxIEMatrix &m, Views &v) {
             m.AddObject(v.Add("A", 5, 0, 1, 10, "a"));
             // Each of these 60 views adds two new positions, 120 in all, and pushes A's 5 and 6
             // out of reach. B's equal edges are then added again instead of being found: 2 + 120
             // + 2, and one for Z's two equal edges, make 125.
             for (int i = 0; i < 60; ++i)
                 m.AddObject(v.Add(QStringLiteral("F%1").arg(i), 100 + 3 * i, 0, 2, 10));
             m.AddObject(v.Add("B", 5, 10, 1, 10, "b"));
             m.AddObject(v.Add("Z", 300, 0, 0, 10, "z"));
         },
         {"X 125: 5.0000 5.0000 6.0000 6.0000 100.0000 ", "obj 0 name=\"A\" col=0 row=0 cs=2 rs=1 placed=1",
          "obj 61 name=\"B\" col=0 row=1 cs=2 rs=1 placed=1", "obj 62 name=\"Z\" col=124 row=0 cs=0 rs=1 placed=0"}},
        {"two columns of rows half a row apart under Inaccuracy 10: every row keeps a cell of its own",
         [](TfrxIEMatrix &m, Views &v) {
             // The rows of the right column start 18.9 / 2 = 9.45 lower than those of the left.
             // All neighbouring edges are thus closer than the Inaccuracy of 10, and merging them
             // all would leave rows without height.
             m.Inaccuracy = 10;
             for (int k = 0; k < 6; ++k) {
                 m.AddObject(v.Add(QStringLiteral("L%1").arg(k), 0, 100 + 18.9 * k, 200, 18.9, "l"));
                 m.AddObject(v.Add(QStringLiteral("R%1").arg(k), 400, 109.45 + 18.9 * k, 200, 18.9, "r"));
             }
         },
         {},
         [](const TfrxIEMatrix &m) {
             for (int i = 0; i < m.GetObjectsCount(); ++i) {
                 int x, y, dx, dy;
                 m.GetObjectPos(i, x, y, dx, dy);
                 // The cell at an object's top left corner must hold that object, which fails when
                 // two rows have fallen together. The count after the loop shows that none was cut
                 // either.
                 EXPECT_EQ(m.GetCell(x, y), i) << m.GetObjectById(i)->ObjectName.toStdString();
             }
             EXPECT_EQ(Originals(m), m.GetObjectsCount());
         }},
        {"a gap of 2.5 cell height limits gets two positions",
         [](TfrxIEMatrix &m, Views &v) {
             // The memo is 250 high, so positions are put in at 100 and 200 and it spans three
             // rows, the last of them 50 high.
             m.CellHeightLimit = 100;
             m.AddObject(v.Add("A", 0, 0, 50, 250, "a"));
         },
         {"Y 4: 0.0000 100.0000 200.0000 250.0000\n", "obj 0 name=\"A\" col=0 row=0 cs=1 rs=3 placed=1"}},
        {"a transparent memo takes the colour under it",
         [](TfrxIEMatrix &m, Views &v) {
             // The shape goes in before the memo, so its red is already there when the memo is
             // laid over it.
             v.Add<TfrxShapeView>("R", 0, 0, 100, 50)->SetColor(clRed);
             m.AddObject(v.At(0));
             m.AddObject(v.Add("T", 10, 10, 50, 20, "t"));
         },
         {"obj 0 name=\"Rect\""},
         [](const TfrxIEMatrix &m) { EXPECT_EQ(m.GetObjectById(ObjectNamed(m, "T"))->StyleRef->Color, clRed); }},
        {"... unless its font has that colour",
         [](TfrxIEMatrix &m, Views &v) {
             v.Add<TfrxShapeView>("R", 0, 0, 100, 50)->SetColor(clRed);
             m.AddObject(v.At(0));
             auto *t = v.Add("T", 10, 10, 50, 20, "t");
             // Red text on the red taken from below could not be read, so in this case the memo's
             // style stays transparent.
             t->Font()->SetColor(clRed);
             m.AddObject(t);
         },
         {},
         [](const TfrxIEMatrix &m) { EXPECT_EQ(m.GetObjectById(ObjectNamed(m, "T"))->StyleRef->Color, clTransparent); }},
        {"a covered memo is cut; the fragment in the first two thirds gets the text; outer frames stay",
         [](TfrxIEMatrix &m, Views &v) {
             // T covers the middle, 30 to 60, and leaves the pieces 0 to 30 and 60 to 90. The left
             // one starts within the first 60 of the 90 units and takes the text; the right one
             // starts at 60 and stays empty. The uncut S remains in the list but is not placed.
             v.Add("S", 0, 0, 90, 90, "S")->Frame()->SetTyp(AllSides);
             m.AddObject(v.At(0));
             m.AddObject(v.Add("T", 30, 0, 30, 90, "t"));
         },
         {"obj 0 name=\"S\" col=0 row=0 cs=3 rs=1 placed=0 style=0 text lines=0",
          "obj 2 name=\"\" col=0 row=0 cs=1 rs=1 placed=1 style=2 text lines=1 first=\"S\" link=\"\" src=0",
          "obj 3 name=\"\" col=2 row=0 cs=1 rs=1 placed=1 style=3 text lines=0 first=\"\" link=\"\" src=0",
          "grid 4x2\n  2  1  3 -1\n -1 -1 -1 -1\n"},
         [](const TfrxIEMatrix &m) {
             // The sides where S was cut get no frame: the left piece has no right side and the
             // right piece no left side.
             EXPECT_EQ(SidesOf(m, 2), "LTB");
             EXPECT_EQ(SidesOf(m, 3), "RTB");
         }},
        {"with EmptyLines off an empty row goes, the last row stays",
         [](TfrxIEMatrix &m, Views &v) {
             // The positions are 0, 10, 30 and 40 at first. The row from 10 to 30 holds nothing
             // and goes, and what follows moves up by its 20 units, which gives 0, 10 and 20. The
             // last row, below the lowest boundary, is empty too but is kept.
             m.EmptyLines = false;
             m.AddObject(v.Add("A", 0, 0, 50, 10, "a"));
             m.AddObject(v.Add("B", 0, 30, 50, 10, "b"));
         },
         {"Y 3: 0.0000 10.0000 20.0000\ngrid 2x3\n  0 -1\n  1 -1\n -1 -1\n", "obj 1 name=\"B\" col=0 row=1"}},
        {"\"#A\" on page 3 gives \"@3\"",
         [&report](TfrxIEMatrix &m, Views &v) {
             // The lookup is asked only when the matrix has a report. It gets the name after the #
             // sign, and AnchorPage answers \"A\" with gAnchorPage, which is 3 here.
             m.Report = &report;
             v.Add("L", 0, 0, 50, 10, "l")->URL = QStringLiteral("#A");
             m.AddObject(v.At(0));
         },
         {"link=\"@3\""}},
        {"without Report the link stays",
         [](TfrxIEMatrix &m, Views &v) {
             v.Add("L", 0, 0, 50, 10, "l")->URL = QStringLiteral("#A");
             m.AddObject(v.At(0));
         },
         {"link=\"#A\""}},
        {"a shadow gives three objects",
         [](TfrxIEMatrix &m, Views &v) {
             auto *s = v.Add("S", 10, 20, 100, 50, "s");
             // The shadow takes 4 off the memo: 100 x 50 becomes 96 x 46. The right strip then
             // starts at 10 + 96 = 106 and 20 + 4 = 24, the lower one at 14 and 20 + 46 = 66. Blue
             // is dumped as 00FF0000 because a TColor keeps blue in its third byte.
             s->Frame()->SetDropShadow(true);
             s->Frame()->SetShadowColor(clBlue);
             m.AddObject(s);
         },
         {"obj 0 name=\"S\"", "bounds=10.0000,20.0000,96.0000,46.0000\n", "obj 1 name=\"Shadow\"",
          "bounds=106.0000,24.0000,4.0000,46.0000\n", "obj 2 name=\"Shadow\"", "bounds=14.0000,66.0000,96.0000,4.0000\n",
          "color=00FF0000"},
         [](const TfrxIEMatrix &m) { EXPECT_EQ(Originals(m), 3); }},
        {"a transparent rectangle gives four lines",
         [](TfrxIEMatrix &m, Views &v) { m.AddObject(v.Add<TfrxShapeView>("R", 10, 10, 100, 50)); },
         {"bounds=10.0000,10.0000,100.0000,1.0000\n", "bounds=10.0000,10.0000,1.0000,50.0000\n",
          "bounds=10.0000,60.0000,100.0000,1.0000\n", "bounds=110.0000,10.0000,1.0000,50.0000\n"},
         [](const TfrxIEMatrix &m) {
             // An ASSERT, since the loop below reads four objects and GetObjectById gives null
             // past the end.
             ASSERT_EQ(Originals(m), 4);
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(m.GetObjectById(i)->ObjectName, u"Line");
         }},
        {"a filled rectangle gives one memo with four sides",
         [](TfrxIEMatrix &m, Views &v) {
             auto *r = v.Add<TfrxShapeView>("R", 10, 10, 100, 50);
             // The fill alone makes the difference to the case before: a rectangle with a colour
             // needs a cell to carry it, and its four lines become that cell's frame.
             r->SetColor(clGreen);
             m.AddObject(r);
         },
         {"obj 0 name=\"Rect\" col=0 row=0 cs=1 rs=1 placed=1 style=0 text", "sides=LRTB", "color=00008000"},
         [](const TfrxIEMatrix &m) { EXPECT_EQ(Originals(m), 1); }},
        {"mirrored margins on page index 1 only",
         [](TfrxIEMatrix &m, Views &v) {
             m.AddObject(v.Add("A", 0, 0, 50, 10, "a"));
             // AddPage closes the page after its views have been added. The break lies at the
             // lowest edge, 10, and B then starts below it, so the second break is at 20. Both
             // pages ask for mirrored margins, but only index 1 swaps left and right, 10 and 20.
             m.AddPage(poPortrait, 794, 1123, 10, 5, 20, 6, true, 0);
             m.AddObject(v.Add("B", 0, 0, 50, 10, "b"));
             m.AddPage(poLandscape, 1123, 794, 10, 5, 20, 6, true, 1);
         },
         {"page 0 break=10.0000 orient=0 size=794.0000x1123.0000 margins=10.0000,5.0000,20.0000,6.0000 mirrored=0\n",
          "page 1 break=20.0000 orient=1 size=1123.0000x794.0000 margins=20.0000,5.0000,10.0000,6.0000 mirrored=1\n",
          "obj 1 name=\"B\" col=0 row=1"}},
        {"FillBackground reuses an equal style",
         [](TfrxIEMatrix &m, Views &v) {
             m.FillBackground = true;
             // Keeps W a text cell; as a picture it would not show whether the styles are shared.
             m.Pictures = false;
             auto *w = v.Add<TfrxView>("W", 10, 10, 50, 20);
             // A font as constructed, white, and no frame width: this makes W's style equal to the
             // one the matrix gives its own background object, so one style must serve for both.
             TFont plain;
             w->SetFont(&plain);
             w->SetColor(clWhite);
             w->Frame()->SetWidth(0);
             m.AddObject(w);
         },
         {"obj 0 name=\"\" col=0 row=0 cs=2 rs=2 placed=0 style=0 text", "obj 1 name=\"W\" col=1 row=1 cs=1 rs=1 placed=1 style=0"},
         [](const TfrxIEMatrix &m) { EXPECT_EQ(m.GetStylesCount(), 1); }},
        {"DotMatrix sets size 9 on text, keeps size 1 on lines",
         [](TfrxIEMatrix &m, Views &v) {
             m.DotMatrix = true;
             // 14 is neither of the expected sizes, so a 9 in the dump can only come from
             // DotMatrix.
             v.Add("A", 0, 0, 50, 10, "a")->Font()->SetSize(14);
             m.AddObject(v.At(0));
             m.AddObject(v.Add<TfrxLineView>("L", 0, 20, 50, 0));
         },
         {"style 0 font=\"Arial\" size=9 ", "style 1 font=\"Arial\" size=1 "}},
        {"RemoveDoubleFrames drops a top side under an equal bottom side",
         [](TfrxIEMatrix &m, Views &v) {
             m.RemoveDoubleFrames = true;
             v.Add("A", 0, 0, 50, 10, "a")->Frame()->SetTyp(AllSides);
             // B's top side lies on A's bottom side at 10 and looks the same, so B keeps left,
             // right and bottom only.
             v.Add("B", 0, 10, 50, 10, "b")->Frame()->SetTyp(AllSides);
             m.AddObject(v.At(0));
             m.AddObject(v.At(1));
         },
         {"obj 1 name=\"B\" col=0 row=1 cs=1 rs=1 placed=1 style=1 ", "style 1 font=\"Arial\" size=10 fcolor=00000000 fstyle=0 halign=0 valign=0 sides=LRB "}},
        {"WrapText gives the wrapped lines",
         [](TfrxIEMatrix &m, Views &v) {
             m.WrapText = true;
             // At a width of 45 no two of the four words fit on one line.
             m.AddObject(v.Add("W", 0, 0, 45, 60, "one two three four"));
         },
         {"lines=4 first=\"one\""}},
        {"the page background is left out by default",
         [](TfrxIEMatrix &m, Views &v) {
             // The name is what marks the view as the page background. It must not be counted as
             // an object, so A gets index 0.
             v.Add<TfrxView>("_pagebackground", 0, 0, 50, 50)->SetColor(clGreen);
             m.AddObject(v.At(0));
             m.AddObject(v.Add("A", 0, 0, 10, 10, "a"));
         },
         {"grid 2x2\n  0 -1\n -1 -1\n"}},
        {"with Background it is a cell of its colour, with BackgroundPicture a picture",
         [](TfrxIEMatrix &m, Views &v) {
             m.Background = true;
             v.Add<TfrxView>("_pagebackground", 0, 0, 50, 50)->SetColor(clGreen);
             m.AddObject(v.At(0));
             // The same view is added a second time under the new setting. The picture covers the
             // coloured cell fully, so the first object ends up unplaced. A picture is one pixel
             // larger than its view each way, hence 51 x 51.
             m.BackgroundPicture = true;
             m.AddObject(v.At(0));
         },
         {"obj 0 name=\"_pagebackground\" col=0 row=0 cs=1 rs=1 placed=0 style=0 text", "obj 1 name=\"_pagebackground\" col=0 row=0 cs=1 rs=1 placed=1 style=0 bitmap 51x51"}},
    };
    QStringList dumps;
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new matrix and new views for every case, so that no option, style or position is
        // carried over.
        Views views;
        TfrxIEMatrix m;
        m.ShowProgress = false;
        c.build(m, views);
        m.Prepare();
        const QString dump = DumpMatrix(m);
        for (const QString &f : c.fragments)
            EXPECT_TRUE(dump.contains(f)) << "missing: " << f.toStdString() << "\nin:\n" << dump.toStdString();
        if (c.check)
            c.check(m);
        dumps << dump;
    }
    // The lookup is global, so it is taken out again for the tests that follow.
    frxSetAnchorPageLookup(nullptr);
    ExpectCheckerAccepts(dumps);
}

TEST(ExportMatrix, ViewsStayAsTheyWereWhenDrawingRaises)
{
    for (const bool metafile : {false, true}) {
        SCOPED_TRACE(metafile ? "metafile" : "bitmap");
        Views v;
        auto *memo = v.Add<TThrowingMemo>("M", 10, 10, 100, 40, "m");
        memo->SetBrushStyle(bsCross);  // hatched: drawn as a picture
        memo->Frame()->SetTyp(AllSides);
        memo->Frame()->SetWidth(3);
        // Set after the common width so that one side differs from the rest. Putting back only the
        // common width would leave 3 here instead of 5.
        memo->Frame()->LeftLine()->SetWidth(5);
        memo->Frame()->SetDropShadow(true);
        TfrxIEMatrix m;
        m.MetafilePictures = metafile;
        // The two kinds of picture treat a failing view differently: with metafiles the exception
        // stays inside AddObject, with bitmaps it reaches the caller. The view must come back
        // unchanged in both.
        if (metafile)
            EXPECT_NO_THROW(m.AddObject(memo));
        else
            EXPECT_THROW(m.AddObject(memo), Exception);
        EXPECT_EQ(memo->Width(), 100);
        EXPECT_EQ(memo->Height(), 40);
        EXPECT_TRUE(memo->Frame()->DropShadow());
        EXPECT_EQ(memo->Frame()->Width(), 3);
        EXPECT_EQ(memo->Frame()->LeftLine()->Width(), 5);
        EXPECT_EQ(memo->Frame()->TopLine()->Width(), 3);
        // With metafiles the memo and the two strips of its shadow are added. With bitmaps the
        // exception comes before anything has been added.
        EXPECT_EQ(m.GetObjectsCount(), metafile ? 3 : 0);
    }
    Views v;
    auto *rich = v.Add<TfrxRichView>("R", 0, 0, 50, 20);
    rich->ThrowInText = true;
    TfrxIEMatrix m;
    // Makes the matrix ask the view for its text, which is where this view raises.
    m.RichTextCells = true;
    EXPECT_THROW(m.AddObject(rich), Exception);
    EXPECT_FALSE(rich->PlainTextRequest);
}

TEST(ExportMatrix, RichViewsAsPlainTextRichCellsOrPictures)
{
    Views v;
    auto *rich = v.Add<TfrxRichView>("R", 0, 0, 50, 20);
    struct Case
    {
        bool cells, plain;
        QString fragment;
    };
    // Plain text counts only when cells are asked for, and without cells the view becomes a bitmap
    // of 51 x 21 for its 50 x 20. The dump doubles a backslash, which doubles once more in the C++
    // text.
    for (const Case &c : {Case{true, true, "name=\"R\" col=0 row=0 cs=1 rs=1 placed=1 style=0 text lines=1 first=\"Plain rich\""},
                          Case{true, false, "name=\"R\" col=0 row=0 cs=1 rs=1 placed=1 style=0 rich lines=1 first=\"{\\\\rtf1 Rich}\""},
                          Case{false, true, "name=\"R\" col=0 row=0 cs=1 rs=1 placed=1 style=0 bitmap 51x21"}}) {
        TfrxIEMatrix m;
        m.ShowProgress = false;
        m.RichTextCells = c.cells;
        m.RichTextPlain = c.plain;
        m.AddObject(rich);
        m.Prepare();
        EXPECT_TRUE(DumpMatrix(m).contains(c.fragment)) << DumpMatrix(m).toStdString();
        EXPECT_FALSE(rich->PlainTextRequest);
    }
}

TEST(ExportMatrix, DialogObjectsAndOtherComponents)
{
    TTestControl control(nullptr);
    control.SetBounds(5, 6, 70, 20);
    TfrxIEMatrix m;
    m.PageOffsetY = 100;  // dialog objects take no page offset
    TfrxMemoView memo(nullptr);
    // A memo is no dialog control: the answer is -1 and nothing is added, which is why the control
    // after it gets index 0.
    EXPECT_EQ(m.AddDialogObject(&memo), -1);
    EXPECT_EQ(m.AddDialogObject(&control), 0);
    const TfrxIEMObject *o = m.GetObjectById(0);
    EXPECT_EQ(o->Control, &control);
    EXPECT_FALSE(o->TextCell);
    EXPECT_EQ(o->StyleRef, nullptr);
    // 6 and not 106, so the page offset was left out. The bottom edge is 6 + 20 = 26 for the same
    // reason.
    EXPECT_EQ(o->Top, 6);
    EXPECT_EQ(m.BottomEdge, 26);
}

// Each picture equals the preview's drawing of the view at that place.
TEST(ExportMatrix, PicturesMatchThePreviewDrawing)
{
    Views v;
    auto *shape = v.Add<TfrxShapeView>("Ellipse", 20, 30, 80, 50);
    shape->Shape = skEllipse;
    shape->SetColor(clYellow);
    auto *pic = v.Add<TfrxPictureView>("Picture", 120, 30, 60, 40);
    TBitmap bmp;
    // A small picture shown at 60 x 40, five times its size, in two alternating colours, so that a
    // shift or another way of scaling changes many pixels.
    bmp.SetSize(12, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            bmp.Canvas()->SetPixels(x, y, (x + y) % 2 ? clRed : clBlue);
    pic->Picture()->SetGraphic(&bmp);
    pic->Frame()->SetTyp(AllSides);
    pic->Frame()->SetWidth(0);  // as the matrix draws it: the frame goes to the cell's borders
    auto *line = v.Add<TArrowLine>("Arrow", 220, 30, 60, 30);
    line->Diagonal = true;
    line->ArrowEnd = true;
    line->ArrowSolid = true;

    QImage preview(320, 120, QImage::Format_RGB32);
    preview.fill(Qt::white);
    {
        // The canvas ends with this block, before the image it paints on is read.
        QtCanvas canvas(&preview, ckImage, 96);
        for (TfrxView *view : {static_cast<TfrxView *>(shape), static_cast<TfrxView *>(pic), static_cast<TfrxView *>(line)})
            view->Draw(&canvas, 1, 1, 0, 0);
    }
    // The vector drawing of the whole page, replayed, for the metafile pictures: thin lines are
    // rasterised differently from the pixel-exact bitmap canvas.
    TMetafile pageVector;
    pageVector.SetWidth(320);
    pageVector.SetHeight(120);
    {
        // The recording canvas has to be gone before the metafile is replayed below, hence the
        // block.
        TMetafileCanvas canvas(&pageVector, 0);
        for (TfrxView *view : {static_cast<TfrxView *>(shape), static_cast<TfrxView *>(pic), static_cast<TfrxView *>(line)})
            view->Draw(&canvas, 1, 1, 0, 0);
    }
    QImage previewVector(320, 120, QImage::Format_RGB32);
    previewVector.fill(Qt::white);
    {
        QPainter painter(&previewVector);
        painter.drawPicture(0, 0, pageVector.Picture());
    }
    // The matrix must set the frame width to 0 by itself while it draws and put this 1 back; the
    // last check of the loop looks for it.
    pic->Frame()->SetWidth(1);
    for (const bool metafile : {false, true}) {
        TfrxIEMatrix m;
        m.MetafilePictures = metafile;
        for (TfrxView *view : {static_cast<TfrxView *>(shape), static_cast<TfrxView *>(pic), static_cast<TfrxView *>(line)})
            m.AddObject(view);
        ASSERT_EQ(m.GetObjectsCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const TfrxIEMObject *o = m.GetObjectById(i);
            SCOPED_TRACE(o->ObjectName.toStdString() + (metafile ? " metafile" : " bitmap"));
            EXPECT_FALSE(o->TextCell);
            QImage got;
            if (metafile) {
                EXPECT_EQ(o->GetImage(), nullptr);
                // Replayed as recorded, in its own coordinates.
                got = QImage(o->VectorImage()->Width(), o->VectorImage()->Height(), QImage::Format_RGB32);
                got.fill(Qt::white);
                QPainter painter(&got);
                painter.drawPicture(0, 0, o->VectorImage()->Picture());
            } else {
                ASSERT_NE(o->GetImage(), nullptr);
                EXPECT_EQ(o->GetImage()->PixelFormat(), pf24bit);
                // The two forms exclude each other: a width of 0 means there is no recording, as a
                // null image means there is no bitmap.
                EXPECT_EQ(o->VectorImage()->Width(), 0);
                got = o->GetImage()->Image().convertToFormat(QImage::Format_RGB32);
            }
            // A bitmap includes the pixels on both edges, a recording does not: the ellipse of 80
            // x 50 gives 81 x 51 as a bitmap and 80 x 50 as a metafile.
            const int w = int(Round(o->Width)) + (metafile ? 0 : 1), h = int(Round(o->Height)) + (metafile ? 0 : 1);
            ASSERT_EQ(got.size(), QSize(w, h));
            // Cut out at the object's place, not the view's, since the arrow's object starts left
            // of and above its view.
            const QImage want = (metafile ? previewVector : preview).copy(int(Round(o->Left)), int(Round(o->Top)), w, h);
            // Counted over the whole picture without stopping. The mask drops the top byte of each
            // pixel, which carries no colour.
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    differing += (got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF);
            EXPECT_EQ(differing, 0);
            if (differing) {
                const QString stem = QStringLiteral(KILNAR_MATRIX_ARTEFACTS_DIR "/picture-") + o->ObjectName + (metafile ? "-vector" : "-bitmap");
                got.save(stem + "-matrix.png");
                want.save(stem + "-preview.png");
            }
        }
        const TfrxIEMObject *arrow = m.GetObjectById(2);
        // The line starts at 220 and is 60 wide. The real bounds add 6 on each side, so 220 - 6 =
        // 214 and 60 + 12 = 72.
        EXPECT_EQ(arrow->Left, 214);
        EXPECT_EQ(arrow->Width, 72);
        EXPECT_EQ(pic->Frame()->Width(), 1);
    }
}

namespace {

struct RecordingProgress : TfrxProgressWindow
{
    // Kept outside the window, because the matrix may have destroyed the window by the time the
    // test reads the values.
    struct Log
    {
        // max and cancel start with values the test does not expect, so an Execute that was not
        // called shows up as a failure.
        int made = 0, max = -1, ticks = 0;
        QString message;
        bool cancel = true;
    };
    explicit RecordingProgress(Log *log) : log(log) { ++log->made; }
    void Execute(int maxValue, const QString &msg, bool showCancel, bool) override
    {
        log->max = maxValue;
        log->message = msg;
        log->cancel = showCancel;
    }
    void Tick() override { ++log->ticks; }
    void SetPosition(int) override {}
    void SetMessage(const QString &) override {}
    // The user never stops it, so Prepare runs to its end.
    bool Terminated() const override { return false; }
    void Hide() override {}
    Log *log;
};

} // namespace

TEST(ExportMatrix, ProgressOnTheGuiThreadOnly)
{
    RecordingProgress::Log log;
    frxSetProgressWindowMaker([&log] { return std::make_unique<RecordingProgress>(&log); });
    Views v;
    auto feed = [&v](TfrxIEMatrix &m) {
        // With steps of 5 the width of 50 gives 11 column positions and the height of 10 gives 3
        // row positions. The progress is expected to count 11, in its maximum and in its ticks.
        m.CellHeightLimit = 5;
        m.CellWidthLimit = 5;
        m.AddObject(v.Add("A", 0, 0, 50, 10, "a"));
    };
    {
        TfrxIEMatrix m;
        feed(m);
        m.Prepare();
    }
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.max, 11);
    EXPECT_EQ(log.message, frxResources()->Get(QStringLiteral("ProgressWait")));
    EXPECT_FALSE(log.cancel);
    EXPECT_EQ(log.ticks, 11);
    // The same work on another thread, where no window may be made: the count of windows is still
    // 1 after the join. Joining first also means that the log is not read while the worker runs.
    std::thread worker([&] {
        TfrxIEMatrix m;
        feed(m);
        m.Prepare();
    });
    worker.join();
    EXPECT_EQ(log.made, 1);
    // The maker holds a reference to the local log, so it must be taken out before the test
    // returns.
    frxSetProgressWindowMaker(nullptr);
}

TEST(ExportMatrix, FontCharsets)
{
    // Kept so that the end of the test can put it back. A null array means the variable was not
    // set, which is different from being set to nothing.
    const QByteArray saved = qgetenv("KILNAR_ANSI_CODEPAGE");
    struct Case
    {
        const char *codePage;
        const char *font;
        int charset;
    };
    for (const Case &c : {Case{"1251", "Arial", 204}, Case{"1252", "Arial", 0}, Case{"1251", "Courier New", 204}}) {
        qputenv("KILNAR_ANSI_CODEPAGE", c.codePage);
        // Answers are cached by font name, so a matrix kept over all cases would give Arial's
        // answer for page 1251 again under 1252.
        TfrxIEMatrix m;
        TFont font;
        font.SetName(QString::fromLatin1(c.font));
        EXPECT_EQ(m.GetFontCharset(&font), c.charset) << c.font << " under " << c.codePage;
        // Cached by name: a second ask answers the same from the cache.
        EXPECT_EQ(m.GetFontCharset(&font), c.charset);
        EXPECT_EQ(m.CharsetCache()->Count(), 2);
    }
    qputenv("KILNAR_ANSI_CODEPAGE", "1251");
    EXPECT_EQ(FaceCharset(FontFace::Get(QStringLiteral(KILNAR_TEST_DIR "/fixtures/symbol-only.ttf"))), 2);
    // A memo's default charset resolves through the font; another one is taken as it stands.
    Views v;
    auto *memo = v.Add("M", 0, 0, 50, 10, "m");
    memo->Font()->SetName(QStringLiteral("Arial"));
    TfrxIEMatrix m;
    m.AddObject(memo);
    memo->Font()->SetCharset(161);
    // The same memo with only its charset changed must get a second style. The first resolves to
    // 204 because the code page is still set to 1251 from above.
    m.AddObject(memo);
    EXPECT_EQ(m.GetStyleById(0)->Charset, 204);
    EXPECT_EQ(m.GetStyleById(1)->Charset, 161);
    if (saved.isNull())
        qunsetenv("KILNAR_ANSI_CODEPAGE");
    else
        qputenv("KILNAR_ANSI_CODEPAGE", saved);
}

TEST(ExportMatrix, OemTextComesOutThroughTheAnsiPage)
{
    Views v;
    auto *memo = v.Add("M", 0, 0, 50, 10, QStringLiteral("┌─┐ Да №"));
    // 255 is the OEM charset. The box-drawing characters have no place in the ANSI page and come
    // out as question marks; the Cyrillic letters and the number sign survive only if that page
    // has them, as 1251 does. The page is used as the environment gives it.
    memo->Font()->SetCharset(255);
    TfrxIEMatrix m;
    m.AddObject(memo);
    EXPECT_EQ(m.GetObjectById(0)->Memo()->Get(0), QStringLiteral("??? Да №"));
}

TEST(ExportMatrix, ReadersOutsideTheirLists)
{
    Views v;
    TfrxIEMatrix m;
    m.ShowProgress = false;
    m.AddObject(v.Add("A", 0, 0, 50, 10, "a"));
    m.AddPage(poLandscape, 100, 200, 1, 2, 3, 4, false, 0);
    m.Prepare();
    // One below the lists, one just past the single object, style and page, and one far beyond.
    for (const int i : {-1, 1, 1000}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.GetCell(i, 0), -1);
        EXPECT_EQ(m.GetCell(0, i), -1);
        EXPECT_EQ(m.GetObject(i, 0), nullptr);
        EXPECT_EQ(m.GetStyle(0, i), nullptr);
        EXPECT_EQ(m.GetObjectById(i), nullptr);
        EXPECT_EQ(m.GetIEPages(i), nullptr);
        // Readers of pages, cells and objects answer with a neutral value, while those of styles,
        // positions and places raise. Callers may rely on either, so the difference has to stay.
        EXPECT_EQ(m.GetPageBreak(i), 0);
        EXPECT_EQ(m.GetPageWidth(i), 0);
        EXPECT_EQ(m.GetPageLMargin(i), 0);
        EXPECT_EQ(m.GetPageOrientation(i), poPortrait);
        EXPECT_FALSE(m.GetPageMirrorMargin(i));
        EXPECT_THROW(m.GetStyleById(i), EListError);
        // There are two positions each way, 0 and 50 across and 0 and 10 down, so 1 would be a
        // good index. Adding 2 turns 1 into 3, which lies outside.
        EXPECT_THROW(m.GetXPosById(i < 0 ? i : i + 2), EListError);
        EXPECT_THROW(m.GetCellYPos(i < 0 ? i : i + 2), EListError);
        int x, y, dx, dy;
        EXPECT_THROW(m.GetObjectPos(i, x, y, dx, dy), EListError);
    }
    for (const auto &[x, y] : {std::pair{-1, 0}, {0, -1}, {1000, 0}, {0, 1000}}) {
        // Started at 7 so that the zeros below must have been written by the call.
        int dx = 7, dy = 7;
        m.FindRectArea(x, y, dx, dy); // used to run for ever outside the grid
        EXPECT_EQ(dx, 0) << x << "," << y;
        EXPECT_EQ(dy, 0) << x << "," << y;
    }
    {
        // The area of an empty cell is empty cells within the grid.
        TfrxIEMatrix e;
        e.ShowProgress = false;
        e.AddObject(v.Add("A", 0, 0, 50, 10, "a"));
        e.AddObject(v.Add("B", 60, 20, 40, 10, "b"));
        e.AddPage(poPortrait, 200, 200, 0, 0, 0, 0, false, 0);
        e.Prepare();
        int empty = 0;
        for (int y = 0; y < e.RowCount(); ++y)
            for (int x = 0; x < e.ColumnCount(); ++x) {
                if (e.GetCell(x, y) != -1)
                    continue;
                ++empty;
                int dx = 0, dy = 0;
                e.FindRectArea(x, y, dx, dy);
                ASSERT_GE(dx, 1);
                ASSERT_GE(dy, 1);
                // These limits are asserted before the cells are read: GetCell answers -1 outside
                // the grid as well, so an area that is too large would otherwise pass as empty.
                ASSERT_LE(x + dx, e.ColumnCount());
                ASSERT_LE(y + dy, e.RowCount());
                for (int j = y; j < y + dy; ++j)
                    for (int i = x; i < x + dx; ++i)
                        EXPECT_EQ(e.GetCell(i, j), -1) << i << "," << j;
            }
        // Without an empty cell the loops above would have checked nothing.
        EXPECT_GT(empty, 0);
    }
    // Writes outside the grid are dropped without an error, and the one filled cell keeps object
    // 0.
    m.SetCell(-1, 0, 5);
    m.SetCell(5, 0, 5);
    EXPECT_EQ(m.GetCell(0, 0), 0);
    EXPECT_EQ(m.GetPageOrientation(0), poLandscape);

    TfrxIEMObject *o = m.GetObjectById(0);
    // A text of one line read as a text and as lines, and changed as lines.
    EXPECT_EQ(o->Text(), QStringLiteral("a"));
    EXPECT_EQ(o->Memo()->Count(), 1);
    // Memo hands out the object's own lines, so the change shows in Text, which joins them with CR
    // LF and puts none after the last.
    o->Memo()->Add(QStringLiteral("b"));
    EXPECT_EQ(o->Text(), QStringLiteral("a\r\nb"));
    EXPECT_TRUE(o->VectorImage()->Empty());
    EXPECT_EQ(o->VectorImage()->Width(), 0);
    auto first = std::make_unique<TBitmap>();
    // The bare pointer is kept because the bitmap moves into the object. SetImage hands back the
    // image it replaces: nothing the first time, this one the second.
    TBitmap *firstPtr = first.get();
    EXPECT_EQ(o->SetImage(std::move(first)), nullptr);
    EXPECT_EQ(o->SetImage(std::make_unique<TBitmap>()).get(), firstPtr);

    // Clear must also take the page offset back to 0, or views added next would start below the
    // pages that are gone.
    m.Clear();
    EXPECT_EQ(m.GetCell(0, 0), -1);
    EXPECT_EQ(m.ColumnCount(), 0);
    EXPECT_EQ(m.GetObjectsCount(), 0);
    EXPECT_EQ(m.PageOffsetY, 0);
}

TEST(ExportMatrix, TooLargeAGridRaises)
{
    TfrxIEMatrix m;
    m.ShowProgress = false;
    // Positions are written straight into the lists, which spares the making of many views. 50000
    // x 50000 is 2500000000 cells, more than a signed 32-bit number can count.
    for (int i = 0; i < 50000; ++i) {
        m.XPositions().push_back(TfrxIEMPos{Extended(i)});
        m.YPositions().push_back(TfrxIEMPos{Extended(i)});
    }
    EXPECT_THROW(m.Prepare(), EExportMatrixTooLarge);
}

// One memo changed a little at a time and added again and again, as a long report feeds the
// matrix: the boundaries, the cells' places and the styles are what the plain ways make of them
// (every last position walked, the halving search, a style made of each memo alone).
TEST(ExportMatrix, LongRunsOfViewsAsThePlainWaysMakeThem)
{
    using Change = std::function<void(TfrxMemoView *, int)>;
    // Each entry changes one property, with r being 0, 1 or 2. If the matrix left one of them out
    // when it looks for an equal style, a memo would be given the wrong style and the comparison
    // below would fail. A property added to the style needs an entry here.
    const std::vector<Change> changes = {
        [](TfrxMemoView *m, int r) { m->Font()->SetName(r ? QStringLiteral("Arial") : QStringLiteral("Tahoma")); },
        // Heights 10 and 11 pixels make the same size in points.
        [](TfrxMemoView *m, int r) { m->Font()->SetHeight(-10 - r); },
        [](TfrxMemoView *m, int r) { m->Font()->SetColor(TColor(r * 0x80)); },
        [](TfrxMemoView *m, int r) { m->Font()->SetStyle(r ? TFontStyles{fsBold} : TFontStyles{}); },
        [](TfrxMemoView *m, int r) { m->Font()->SetCharset(r ? 204 : DEFAULT_CHARSET); },
        [](TfrxMemoView *m, int r) { m->Font()->SetPixelsPerInch(r ? 120 : 96); },
        [](TfrxMemoView *m, int r) { m->Highlight()->Active = r == 1; },
        [](TfrxMemoView *m, int r) { m->Highlight()->Font()->SetHeight(-12 - r); },
        [](TfrxMemoView *m, int r) { m->Highlight()->Color = TColor(r * 0x8000); },
        [](TfrxMemoView *m, int r) { m->HAlign = TfrxHAlign(r); },
        [](TfrxMemoView *m, int r) { m->VAlign = TfrxVAlign(r); },
        [](TfrxMemoView *m, int r) { m->Frame()->SetTyp(r ? TfrxFrameTypes{ftLeft, ftTop} : TfrxFrameTypes{}); },
        // Widths equal as floats are one width.
        [](TfrxMemoView *m, int r) { m->Frame()->SetWidth(r == 2 ? 2 : 1 + r * 1e-12); },
        [](TfrxMemoView *m, int r) { m->Frame()->SetColor(TColor(r * 0x800000)); },
        [](TfrxMemoView *m, int r) { m->Frame()->SetStyle(TfrxFrameStyle(r)); },
        [](TfrxMemoView *m, int r) { m->SetColor(r == 2 ? clTransparent : TColor(r * 0x10101)); },
        [](TfrxMemoView *m, int r) { m->LineSpacing = r; },
        [](TfrxMemoView *m, int r) { m->GapX = r; },
        [](TfrxMemoView *m, int r) { m->GapY = r; },
        [](TfrxMemoView *m, int r) { m->ParagraphGap = r; },
        [](TfrxMemoView *m, int r) { m->CharSpacing = r; },
        [](TfrxMemoView *m, int r) { m->WordBreak = r == 1; },
        [](TfrxMemoView *m, int r) { m->SetRotation(r * 90); },
        [](TfrxMemoView *m, int r) { m->WordWrap = r == 1; },
        [](TfrxMemoView *m, int r) { m->SetBrushStyle(r ? bsClear : bsSolid); },
        [](TfrxMemoView *m, int r) { m->DisplayFormat()->Kind = TfrxFormatKind(r); },
        [](TfrxMemoView *m, int r) { m->DisplayFormat()->DecimalSeparator = r ? QStringLiteral(",") : QString(); },
        [](TfrxMemoView *m, int r) { m->DisplayFormat()->FormatStr = r ? QStringLiteral("%2.2f") : QString(); },
    };
    for (const bool dotMatrix : {false, true}) {
        SCOPED_TRACE(dotMatrix);
        QRandomGenerator random(dotMatrix ? 11 : 7);
        Views v;
        auto *memo = v.Add("M", 0, 0, 10, 10, "m");
        TfrxIEMatrix m;
        m.ShowProgress = false;
        m.DotMatrix = dotMatrix;
        // The plain lists, filled by AddPos for every view and held against the matrix's own lists
        // at the end.
        std::vector<TfrxIEMPos> xs, ys;
        for (int i = 0; i < 3000; ++i) {
            // One change per round; the other properties keep what earlier rounds left, so mixed
            // states build up and old ones can come back.
            changes[size_t(random.bounded(int(changes.size())))](memo, random.bounded(3));
            // From a few hundred places, so that equal boundaries come within and beyond the last
            // positions looked at.
            memo->SetBounds(random.bounded(400) * 0.5, random.bounded(600) * 0.25, random.bounded(1, 4) * 10,
                            random.bounded(1, 3) * 5);
            m.AddObject(memo);
            // Each memo must give exactly one object. The lines below count on it when they take
            // object i for view i.
            ASSERT_EQ(m.GetObjectsCount(), i + 1);
            const TfrxIEMObject *o = m.GetObjectById(i);
            // A matrix that has seen no other view must build the style from the memo itself. Its
            // style is number 0, so the two are compared by content and not by number.
            TfrxIEMatrix alone;
            alone.DotMatrix = dotMatrix;
            const int own = alone.AddStyle(memo);
            ASSERT_TRUE(m.GetStyleById(o->StyleId)->SameAs(*alone.GetStyleById(own))) << "view " << i;
            TfrxIEMatrix::AddPos(xs, o->Left);
            TfrxIEMatrix::AddPos(xs, o->Left + o->Width);
            TfrxIEMatrix::AddPos(ys, o->Top);
            TfrxIEMatrix::AddPos(ys, o->Top + o->Height);
        }
        // Every pair once. The comparison above shows that each style is right; this shows that
        // none was made twice.
        for (int i = 0; i < m.GetStylesCount(); ++i)
            for (int j = 0; j < i; ++j)
                ASSERT_FALSE(m.GetStyleById(i)->SameAs(*m.GetStyleById(j))) << i << " " << j;
        // Takes the bare coordinates, as these are all that the two lists have to agree in.
        auto coords = [](const std::vector<TfrxIEMPos> &list) {
            std::vector<Extended> out;
            for (const TfrxIEMPos &p : list)
                out.push_back(p.Coord);
            return out;
        };
        ASSERT_EQ(coords(m.XPositions()), coords(xs));
        ASSERT_EQ(coords(m.YPositions()), coords(ys));
        m.OrderByCells();
        for (int i = 0; i < m.GetObjectsCount(); ++i) {
            const TfrxIEMObject *o = m.GetObjectById(i);
            int col = 0, row = 0;
            // Equal positions can stand in the list more than once, so it matters which one is
            // found. OrderByCells has to name the same one as this search.
            TfrxIEMatrix::QuickFind(m.XPositions(), o->Left, col);
            TfrxIEMatrix::QuickFind(m.YPositions(), o->Top, row);
            ASSERT_EQ(m.GetPlacement(i)->Col, col) << "view " << i;
            ASSERT_EQ(m.GetPlacement(i)->Row, row) << "view " << i;
        }
    }
}

TEST(ExportMatrix, DeleteMatrixLineMovesRowsAndPositionsUp)
{
    Views v;
    TfrxIEMatrix m;
    m.ShowProgress = false;
    m.AddObject(v.Add("A", 0, 0, 50, 10, "a"));
    m.AddObject(v.Add("B", 0, 30, 50, 10, "b"));
    m.Prepare();
    // The rows start at 0, 10 and 30. Row 1 is the empty one; without it B's row moves to index 1
    // and the positions after it go up by 20. Lines -1 and 99 do not exist and change nothing.
    m.DeleteMatrixLine(1);
    m.DeleteMatrixLine(-1);
    m.DeleteMatrixLine(99);
    EXPECT_TRUE(DumpMatrix(m).contains(QStringLiteral("X 2: 0.0000 50.0000\nY 3: 0.0000 10.0000 20.0000\ngrid 2x3\n  0 -1\n  1 -1\n -1 -1\n")))
        << DumpMatrix(m).toStdString();
    // Placements are left alone.
    EXPECT_EQ(m.GetPlacement(1)->Row, 2);
}

namespace {

// The page with the matrix's column and row boundaries drawn over it in red.
void SaveGridPicture(const MatrixScene &scene, const TfrxIEMatrix &m, const QString &name)
{
    // Goes down to the lowest edge of all pages, since the pages are stacked; one pixel more
    // leaves room for a boundary line at the very end.
    QImage sheet(int(scene.Pages[0]->Width()) + 1, int(m.BottomEdge) + 1, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (size_t i = 0; i < scene.Pages.size(); ++i) {
        const QImage page = scene.Paint(int(i));
        // Each page starts at the break of the page before it, and only its part down to its own
        // break is drawn, so the pages join as they do in the matrix.
        const Extended top = i == 0 ? 0 : m.GetPageBreak(int(i) - 1);
        p.drawImage(QPointF(0, top), page, QRectF(0, 0, page.width(), m.GetPageBreak(int(i)) - top));
    }
    // Partly transparent, so that text under a boundary can still be read.
    p.setPen(QColor(255, 0, 0, 160));
    for (int i = 0; i < m.GetXPosCount(); ++i)
        p.drawLine(QPointF(m.GetXPosById(i), 0), QPointF(m.GetXPosById(i), sheet.height()));
    for (int i = 0; i < m.GetYPosCount(); ++i)
        p.drawLine(QPointF(0, m.GetYPosById(i)), QPointF(sheet.width(), m.GetYPosById(i)));
    // Painting has to end before the image is saved.
    p.end();
    sheet.save(QStringLiteral(KILNAR_MATRIX_ARTEFACTS_DIR "/") + name + QStringLiteral(".png"));
}

} // namespace

// The scenes fed the way the export walker feeds a filter, under each later filter's settings.
TEST(ExportMatrix, ScenesEqualTheirGoldens)
{
    TfrxReport report(nullptr);
    frxSetAnchorPageLookup(AnchorPage);
    // The goldens were made with anchor \"A\" on page 2, while the edge cases use 3.
    gAnchorPage = 2;
    QStringList dumps;
    struct Scene
    {
        const char *name;
        std::function<std::unique_ptr<MatrixScene>()> make;
    };
    for (const Scene &s : {Scene{"matrix-cases", [] { return MakeMatrixCasesScene(); }},
                           Scene{"list", [] { return MakeListScene(100); }}}) {
        // Built once and exported under all three profiles, so an export that changed a view would
        // show in the dumps of the next.
        const auto scene = s.make();
        for (const TMatrixProfile profile : {mpHTML, mpRTF, mpXLS}) {
            // This names the golden: the scene, a hyphen and the profile.
            const QString name = QString::fromLatin1(s.name) + QLatin1Char('-') + MatrixProfileName(profile);
            SCOPED_TRACE(name.toStdString());
            TMatrixTestFilter filter(profile);
            filter.ShowProgress = false;
            filter.Report = &report;
            scene->Export(filter);
            const QString dump = DumpMatrix(*filter.Matrix());
            CompareMatrixGolden(name, dump);
            dumps << dump;
            // The picture is named after the scene alone, so one profile is enough; more would
            // overwrite it.
            if (profile == mpHTML)
                SaveGridPicture(*scene, *filter.Matrix(), QString::fromLatin1(s.name));
        }
    }
    gAnchorPage = 3;
    frxSetAnchorPageLookup(nullptr);
    ExpectCheckerAccepts(dumps);
}

// The list by hand: each row's seven cells in one grid row in order, each page break at the
// bottom of the page's lowest object plus the pages before it.
TEST(ExportMatrix, ListRowsAndPageBreaks)
{
    // 100 rows at 40 a page fill two pages and leave 20 rows for the third, hence the three pages
    // expected below.
    const auto scene = MakeListScene(100, 40);
    TMatrixTestFilter filter(mpXLS);
    filter.ShowProgress = false;
    scene->Export(filter);
    const TfrxIEMatrix &m = *filter.Matrix();
    for (int row = 0; row < 100; ++row) {
        // -1 lets the first cell stand in column 0 and still count as right of the last.
        int gridRow = -1, lastCol = -1;
        for (int c = 0; c < 7; ++c) {
            const int i = ObjectNamed(m, QStringLiteral("M%1_%2").arg(row).arg(c));
            ASSERT_GE(i, 0);
            int x, y, dx, dy;
            m.GetObjectPos(i, x, y, dx, dy);
            EXPECT_TRUE(m.GetPlacement(i)->Placed);
            if (c == 0)
                gridRow = y;
            EXPECT_EQ(y, gridRow) << row << "," << c;
            EXPECT_GT(x, lastCol);
            // The last column the cell covers, not the one it starts in, so the next cell may not
            // overlap it.
            lastCol = x + dx - 1;
        }
    }
    ASSERT_EQ(m.GetPagesCount(), 3);
    Extended offset = 0;
    for (int p = 0; p < 3; ++p) {
        // Starts again for each page, as the views' own coordinates are counted from their page's
        // top. The offset then adds the pages before.
        Extended lowest = 0;
        TfrxReportPage *page = scene->Pages[size_t(p)].get();
        for (int b = 0; b < page->ChildCount(); ++b)
            for (int v = 0; v < page->Child(b)->ChildCount(); ++v) {
                TfrxComponent *view = page->Child(b)->Child(v);
                lowest = std::max(lowest, view->AbsTop() + view->Height());
            }
        EXPECT_DOUBLE_EQ(m.GetPageBreak(p), lowest + offset);
        offset = m.GetPageBreak(p);
    }
}

// The checker names each broken invariant in a dump that is otherwise sound.
TEST(ExportMatrix, CheckerFindsBrokenDumps)
{
    Views v;
    TfrxIEMatrix m;
    m.ShowProgress = false;
    // S is wider than T and gets cut into two pieces. The added views are objects 0, 1 and 2, so
    // the pieces are 3 and 4, and the first grid row reads 3, 1, 4.
    v.Add("S", 0, 0, 90, 20, "s")->Frame()->SetTyp(AllSides);
    m.AddObject(v.At(0));
    m.AddObject(v.Add("T", 30, 0, 30, 20, "t"));
    m.AddPage(poPortrait, 100, 100, 0, 0, 0, 0, false, 0);
    m.AddObject(v.Add("U", 0, 0, 90, 20, "u"));
    m.AddPage(poPortrait, 100, 100, 0, 0, 0, 0, false, 1);
    m.Prepare();
    const QString dump = DumpMatrix(m);
    // The edits below replace exact text. These two checks stop the test early when the dump no
    // longer has the form they are written for.
    ASSERT_TRUE(dump.contains(QStringLiteral("X 4: 0.0000 30.0000 60.0000 90.0000\n"))) << dump.toStdString();
    ASSERT_TRUE(dump.contains(QStringLiteral("\n  3  1  4 -1\n"))) << dump.toStdString();
    struct Mutation
    {
        // The text to replace, its replacement, and the words the checker must use for the damage.
        QString from, to, fault;
    };
    // Each edit breaks one rule. In the second, for example, the cell of object 4 goes to object
    // 1: 4 then has no cell of its own, and the checker has to name it.
    const Mutation mutations[] = {
        {"X 4: 0.0000 30.0000 60.0000", "X 4: 0.0000 60.0000 30.0000", "X positions descend"},
        {"\n  3  1  4 -1\n", "\n  3  1  1 -1\n", "object 4 does not fill exactly its rectangle"},
        {"\n  3  1  4 -1\n", "\n  3  1  0 -1\n", "names unplaced object 0"},
        {"\n  3  1  4 -1\n", "\n  3  1  9 -1\n", "names missing object 9"},
        {"page 1 break=40.0000", "page 1 break=10.0000", "page breaks descend"},
        {"style 1 font=\"Arial\" size=10 fcolor=00000000 fstyle=0 halign=0 valign=0 sides=- ",
         "style 1 font=\"Arial\" size=10 fcolor=00000000 fstyle=0 halign=0 valign=0 sides=LRTB ", "styles 0 and 1 are equal"},
        {"src=0 hdr=0 ftr=0 bounds=0.0000", "src=0 hdr=0 ftr=0 bounds=-5.0000", "fragment 3 lies outside its source 0"},
    };
    QTemporaryDir dir;
    for (const Mutation &mu : mutations) {
        SCOPED_TRACE(mu.fault.toStdString());
        // Without this an edit that matches nothing would leave the dump whole, and the failure
        // would seem to be the checker's.
        ASSERT_TRUE(dump.contains(mu.from)) << dump.toStdString();
        QString broken = dump;
        broken.replace(mu.from, mu.to);
        const QString path = dir.filePath(QStringLiteral("broken.txt"));
        QFile f(path);
        // The same file is used for every edit, so the old content is cut off first.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(broken.toUtf8());
        // Closed so that all bytes are on disk before the other process reads the file.
        f.close();
        const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KILNAR_CHECK_MATRIX), path});
        // Exit code 1 and the named fault are both wanted, so a checker that stops for some other
        // reason does not count as having found it.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.contains(mu.fault.toUtf8())) << run.out.toStdString();
    }
    // The unchanged dump has to pass, which shows that the faults above came from the edits alone.
    ExpectCheckerAccepts({dump});
}
