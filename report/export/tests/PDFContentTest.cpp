#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <random>

#include "platform/graphics/QtCanvas.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/CheckBoxView.h"
#include "report/core/DrawText.h"
#include "report/core/MemoView.h"
#include "report/export/tests/PDFTestTools.h"

using namespace pdftest;

namespace {

using Views = std::vector<TfrxView *>;

// The page content the views write on page 1 (uncompressed), as the walker delivers them.
QByteArray ContentOf(TfrxPDFExport &pdf, const Views &views)
{
    TMemoryStream out;
    pdf.Stream = &out;
    pdf.Compressed = false;
    QByteArray content;
    QStringList errors;
    EXPECT_TRUE(Walk(pdf, 1,
                     [&](TfrxReportPage *, int) {
                         for (TfrxView *v : views)
                             pdf.ExportObject(v);
                         content = pdf.PageContent->Bytes();
                     },
                     &errors))
        << errors.join(u'\n').toStdString();
    pdf.Stream = nullptr;
    return content;
}

QByteArray ContentOf(const Views &views)
{
    auto pdf = FixedExport();
    return ContentOf(*pdf, views);
}

std::unique_ptr<TfrxMemoView> Memo(const QString &text, Extended l, Extended t, Extended w, Extended h,
                                   const QString &face = QStringLiteral("Arial"))
{
    auto memo = std::make_unique<TfrxMemoView>(nullptr);
    memo->SetBounds(l, t, w, h);
    memo->SetText(text);
    memo->Font()->SetName(face);
    memo->Font()->SetSize(12);
    return memo;
}

QList<QByteArray> Lines(const QByteArray &content)
{
    return content.split('\n');
}

// The operands of every "x y Td" in the content.
QList<QPointF> TextStarts(const QByteArray &content)
{
    QList<QPointF> out;
    static const QRegularExpression td(QStringLiteral("(-?[0-9.]+) (-?[0-9.]+) Td"));
    auto it = td.globalMatch(QString::fromLatin1(content));
    while (it.hasNext()) {
        const auto m = it.next();
        out.append(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return out;
}

QByteArray N(Extended v)
{
    return frFloat2Str(v, 2).toLatin1();
}

} // namespace

// ---- memo text ---------------------------------------------------------------------------------

TEST(PDFContent, RotatedMemoTurnsAboutTheBoxCentreWithItsSidesSwapped)
{
    auto memo = Memo(QStringLiteral("Up"), 100, 200, 80, 40);
    memo->SetRotation(90);
    auto pdf = FixedExport();
    const QByteArray content = ContentOf(*pdf, {memo.get()});
    // cos 90 is written as 0, never as "-0.00" or "0.00".
    const QByteArray cm = "0 1 -1 0 " + N(pdf->X(140)) + " " + N(pdf->Y(220)) + " cm";
    EXPECT_TRUE(content.contains(cm + "\r\n")) << content.toStdString();
    // Left aligned, top: x = -p3 / 2 with p3 = H' = 40 - 4 (the default shadow width).
    const QList<QPointF> starts = TextStarts(content);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_DOUBLE_EQ(starts[0].x(), -18 * 0.75);
}

TEST(PDFContent, AlignmentShiftsOfCharacterSpacingAndShadowWidth)
{
    struct Case
    {
        TfrxHAlign Align;
        Extended CharSpacing;
        Extended ShadowWidth;
        Extended Shift;  // points against CharSpacing 0, ShadowWidth 0
    };
    // "WW" is two glyphs: Tc widens the line by 2 x 1.5 points, the right-aligned line starts
    // 1.5 points right of where that alone puts it.
    const Case cases[] = {
        {haLeft, 2, 0, 0},    {haRight, 2, 0, 1.5 - 3}, {haCenter, 2, 0, -1.5},
        {haLeft, 0, 4, 0},    {haRight, 0, 4, -3},      {haCenter, 0, 4, -1.5},
    };
    for (const Case &c : cases) {
        auto base = Memo(QStringLiteral("WW"), 100, 100, 200, 30);
        base->HAlign = c.Align;
        base->Frame()->SetShadowWidth(0);
        auto moved = Memo(QStringLiteral("WW"), 100, 100, 200, 30);
        moved->HAlign = c.Align;
        moved->CharSpacing = c.CharSpacing;
        moved->Frame()->SetShadowWidth(c.ShadowWidth);
        const QList<QPointF> a = TextStarts(ContentOf({base.get()}));
        const QByteArray movedContent = ContentOf({moved.get()});
        const QList<QPointF> b = TextStarts(movedContent);
        ASSERT_EQ(a.size(), 1);
        ASSERT_EQ(b.size(), 1);
        EXPECT_NEAR(b[0].x() - a[0].x(), c.Shift, 0.011) << c.Align << " " << c.CharSpacing << " " << c.ShadowWidth;
        if (c.CharSpacing != 0)
            EXPECT_TRUE(movedContent.contains("\r\n1.50 Tc\r\n"));
    }
}

TEST(PDFContent, SimulatedBoldOnlyForTheListedFont)
{
    auto gothic = Memo(QStringLiteral("Bold"), 10, 10, 100, 20, QStringLiteral("ms ui gothic"));
    gothic->Font()->SetStyle(TFontStyles{fsBold});
    const QByteArray simulated = ContentOf({gothic.get()});
    EXPECT_TRUE(simulated.contains("2 Tr 0.34 w 0 0 0 RG\r\n<")) << simulated.toStdString();
    EXPECT_TRUE(simulated.contains("ET\r\n0 Tr\r\n"));

    auto arial = Memo(QStringLiteral("Bold"), 10, 10, 100, 20);
    arial->Font()->SetStyle(TFontStyles{fsBold});
    const QByteArray real = ContentOf({arial.get()});
    EXPECT_FALSE(real.contains("Tr"));
}

TEST(PDFContent, EmptyMiddleLineKeepsItsSpace)
{
    auto memo = Memo(QStringLiteral("A\n\nB"), 10, 10, 100, 80);
    const QByteArray content = ContentOf({memo.get()});
    const QList<QPointF> starts = TextStarts(content);
    // The layout may keep the empty line as a blank; B still sits two line heights below A.
    ASSERT_GE(starts.size(), 2) << content.toStdString();
    TfrxDrawText *dt = frxDrawText();
    Extended lh;
    {
        TfrxDrawTextLock lock(dt);
        dt->SetFont(memo->Font());
        dt->SetGaps(0, 0, memo->LineSpacing);
        lh = dt->LineHeight();
    }
    EXPECT_NEAR(starts.first().y() - starts.last().y(), 2 * lh * 0.75, 0.011);
}

TEST(PDFContent, MemoTextIsTheSameWhateverMemosCameBefore)
{
    // Memos of one text that differ in one thing the layout or the shaping depends on, each
    // written alone by a fresh filter and all in one run (twice, the second time in reverse): the
    // run writes every memo as it is written alone. Font resource numbers follow the order of
    // first use and are left out of the comparison.
    const QString text = QStringLiteral("Alpha <b>beta</b> gamma");
    std::vector<std::function<void(TfrxMemoView &)>> variants{
        [](TfrxMemoView &) {},
        [](TfrxMemoView &m) { m.SetWidth(60); },
        [](TfrxMemoView &m) { m.SetWidth(60); m.WordWrap = false; },
        [](TfrxMemoView &m) { m.SetWidth(61); },
        [](TfrxMemoView &m) { m.SetWidth(60); m.ParagraphGap = 12; },
        [](TfrxMemoView &m) { m.SetWidth(60); m.LineSpacing = 5; },
        [](TfrxMemoView &m) { m.SetWidth(60); m.CharSpacing = 2; },
        [](TfrxMemoView &m) { m.SetWidth(60); m.GapX = 6; },
        [](TfrxMemoView &m) { m.AllowHTMLTags = true; },
        [](TfrxMemoView &m) { m.SetText(QStringLiteral("Alpha שלום")); },
        [](TfrxMemoView &m) { m.SetText(QStringLiteral("Alpha שלום")); m.RTLReading = true; },
        [](TfrxMemoView &m) { m.SetRotation(90); },
        [](TfrxMemoView &m) { m.Font()->SetSize(8); },
        [](TfrxMemoView &m) { m.Font()->SetStyle(TFontStyles{fsBold}); },
        [](TfrxMemoView &m) { m.Font()->SetColor(clRed); },
        [](TfrxMemoView &m) { m.Font()->SetName(QStringLiteral("Times New Roman")); },
        [](TfrxMemoView &m) { m.SetText(QStringLiteral("Alpha <b>beta</b>\ngamma delta")); },
        [](TfrxMemoView &m) { m.SetText(QStringLiteral("Alpha <b>beta</b>\n\ngamma")); },
        [](TfrxMemoView &m) { m.SetText(QStringLiteral("Ответственность")); m.SetWidth(50); m.WordBreak = true; },
        [](TfrxMemoView &m) { m.SetText(QStringLiteral("Ответственность")); m.SetWidth(50); },
        [](TfrxMemoView &) {},
    };
    std::vector<std::unique_ptr<TfrxMemoView>> memos;
    for (const auto &vary : variants) {
        memos.push_back(Memo(text, 100, 100, 200, 60));
        vary(*memos.back());
    }
    const auto written = [](const Views &views) {
        auto pdf = FixedExport();
        pdf->HTMLTags = false;
        static const QRegularExpression resource(QStringLiteral("/F\\d+ "));
        return QString::fromLatin1(ContentOf(*pdf, views)).replace(resource, QStringLiteral("/F "));
    };
    QString alone, aloneReversed;
    Views all;
    for (const auto &memo : memos) {
        alone += written({memo.get()});
        aloneReversed.prepend(written({memo.get()}));
        all.push_back(memo.get());
    }
    EXPECT_EQ(written(all), alone);
    std::reverse(all.begin(), all.end());
    EXPECT_EQ(written(all), aloneReversed);
    // The variants write different text: none of them is lost to another's layout.
    QStringList distinct;
    for (const auto &memo : memos)
        distinct << written({memo.get()});
    distinct.removeDuplicates();
    EXPECT_EQ(distinct.size(), qsizetype(variants.size()) - 1);
}

TEST(PDFContent, HtmlTagsChooseThePicturePath)
{
    for (bool htmlOption : {true, false}) {
        auto memo = Memo(QStringLiteral("a <b>b</b>"), 10, 10, 100, 20);
        memo->AllowHTMLTags = true;
        auto pdf = FixedExport();
        pdf->HTMLTags = htmlOption;
        const QByteArray content = ContentOf(*pdf, {memo.get()});
        EXPECT_EQ(content.contains("/Im0 Do"), htmlOption);
        EXPECT_EQ(content.contains("Tj"), !htmlOption);
    }
}

TEST(PDFContent, FrameOfColourNoneDrawsNoSide)
{
    auto memo = Memo(QString(), 10, 10, 100, 20);
    memo->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    memo->Frame()->SetColor(clNone);
    memo->Frame()->TopLine()->SetColor(clRed);
    EXPECT_FALSE(ContentOf({memo.get()}).contains(" RG"));

    memo->Frame()->SetColor(clBlue);
    memo->Frame()->TopLine()->SetColor(clRed);
    const QByteArray framed = ContentOf({memo.get()});
    // The frame's colour, then each side in the order top, right, bottom, left.
    const qsizetype top = framed.indexOf("1 0 0 RG\r\n[] 0 d\r\n0.75 w\r\n");
    EXPECT_GT(top, framed.indexOf("0 0 1 RG\r\n"));
    EXPECT_EQ(framed.count(" l\r\nS\r\n"), 4);
    // The sides after the top share its dash and width and one another's colour: those are not
    // written again (the frame's blue, the top's red, the right side's black).
    EXPECT_EQ(framed.count("[] 0 d\r\n"), 1);
    EXPECT_EQ(framed.count(" w\r\n"), 1);
    EXPECT_EQ(framed.count(" RG\r\n"), 3);
}

namespace {

// The stroke colour, dash and width each "S" of the content is drawn with, following q and Q
// from the defaults (black, solid, 1).
struct StrokeState
{
    QByteArray Colour = "0 0 0", Dash = "[] 0", Width = "1";
    bool operator==(const StrokeState &) const = default;
};

std::vector<StrokeState> StrokeStates(const QByteArray &content)
{
    std::vector<StrokeState> saved{StrokeState()}, strokes;
    QList<QByteArray> operands;
    for (const QByteArray &token : content.simplified().split(' ')) {
        const char c = token.isEmpty() ? 0 : token[0];
        if (!std::isalpha(uchar(c)) && c != '\'' && c != '"') {
            operands.append(token);
            continue;
        }
        StrokeState &state = saved.back();
        if (token == "q")
            saved.push_back(state);
        else if (token == "Q" && saved.size() > 1)
            saved.pop_back();
        else if (token == "RG")
            state.Colour = operands.mid(operands.size() - 3).join(' ');
        else if (token == "d")
            state.Dash = operands.join(' ');
        else if (token == "w")
            state.Width = operands.value(operands.size() - 1);
        else if (token == "S")
            strokes.push_back(state);
        operands.clear();
    }
    return strokes;
}

} // namespace

TEST(PDFContent, EverySideOfAFrameStrokesWithItsOwnColourDashAndWidth)
{
    // Seeded pages of framed memos whose sides draw from few colours, styles and widths, so that
    // neighbouring sides often agree in some of them and differ in others. Each side must stroke
    // with the state it strokes with when drawn alone (a frame of that side only), whatever the
    // sides and memos before it set.
    const TColor colours[] = {clBlack, clRed, clBlue, TColor(0x123456), clWhite};
    const TfrxFrameStyle styles[] = {fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare};
    const Extended widths[] = {1, 1, 2, 0.5, 0, 8};
    const TfrxFrameType types[] = {ftTop, ftRight, ftBottom, ftLeft};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](const auto &from) { return from[random() % std::size(from)]; };
        std::vector<std::unique_ptr<TfrxMemoView>> memos;
        Views views;
        std::vector<StrokeState> expected;
        for (int m = 0; m < 12; ++m) {
            memos.push_back(Memo(QString(), 20 + 40 * (m % 4), 20 + 40 * (m / 4), 30, 30));
            TfrxFrame *frame = memos.back()->Frame();
            frame->SetColor(pick(colours));
            frame->SetStyle(pick(styles));
            frame->SetWidth(pick(widths));
            frame->SetDropShadow(random() % 4 == 0);
            frame->SetShadowColor(pick(colours));
            TfrxFrameTypes typ;
            for (TfrxFrameType type : types)
                if (random() % 4 != 0)
                    typ.Include(type);
            frame->SetTyp(typ);
            for (TfrxFrameLine *line : {frame->TopLine(), frame->RightLine(), frame->BottomLine(),
                                        frame->LeftLine()}) {
                if (random() % 2 == 0)
                    line->SetColor(pick(colours));
                if (random() % 2 == 0)
                    line->SetStyle(pick(styles));
                if (random() % 2 == 0)
                    line->SetWidth(pick(widths));
            }
            views.push_back(memos.back().get());
            for (TfrxFrameType type : types) {
                if (!typ.Contains(type))
                    continue;
                auto alone = Memo(QString(), 20, 20, 30, 30);
                alone->Frame()->Assign(frame);
                alone->Frame()->SetDropShadow(false);
                alone->Frame()->SetTyp(TfrxFrameTypes{type});
                const std::vector<StrokeState> single = StrokeStates(ContentOf({alone.get()}));
                ASSERT_EQ(single.size(), 1u);
                expected.push_back(single.front());
            }
        }
        const std::vector<StrokeState> strokes = StrokeStates(ContentOf(views));
        ASSERT_EQ(strokes.size(), expected.size()) << "seed " << seed;
        for (size_t k = 0; k < strokes.size(); ++k) {
            const StrokeState &got = strokes[k], &want = expected[k];
            EXPECT_EQ(got, want) << "seed " << seed << ", stroke " << k << ": " << got.Colour.toStdString() << " | "
                                 << got.Dash.toStdString() << " | " << got.Width.toStdString() << " against "
                                 << want.Colour.toStdString() << " | " << want.Dash.toStdString() << " | "
                                 << want.Width.toStdString();
        }
    }
}

TEST(PDFContent, NumbersWholeTwoDecimalsAndNegative)
{
    auto pdf = FixedExport();
    TfrxLineView line(nullptr);
    // With the walker's 10 mm margins X(v) = 0.75 v + 0.5.
    line.SetBounds(-17 / 3.0, 0, 16 + 17 / 3.0, 0);
    line.Frame()->SetWidth(16);
    const QByteArray content = ContentOf(*pdf, {&line});
    EXPECT_TRUE(content.contains("\r\n12 w\r\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("\r\n-3.75 ")) << content.toStdString();
    EXPECT_TRUE(content.contains("\r\n12.50 ")) << content.toStdString();
}

TEST(PDFContent, UnderlinesOfAZeroSizeFontWriteNothing)
{
    auto memo = Memo(QString(), 10, 10, 100, 60);
    memo->Underlines = true;
    // A line spacing that takes back the whole text height leaves a line height of 0.
    {
        TfrxDrawText *dt = frxDrawText();
        TfrxDrawTextLock lock(dt);
        dt->SetFont(memo->Font());
        memo->LineSpacing = -dt->TextHeight();
    }
    const QByteArray content = ContentOf({memo.get()});
    EXPECT_FALSE(content.contains(" m\r\n")) << content.toStdString();

    auto lined = Memo(QString(), 10, 10, 100, 60);
    lined->Underlines = true;
    EXPECT_GT(ContentOf({lined.get()}).count(" l\r\nS\r\n"), 0);
}

// ---- lines, shapes, check boxes ------------------------------------------------------------------

TEST(PDFContent, LineArrowsInOrderEachAfterItsDash)
{
    TfrxLineView line(nullptr);
    line.SetBounds(100, 100, 0, 100);
    line.ArrowStart = true;
    line.ArrowEnd = true;
    line.Frame()->SetStyle(fsDash);
    auto pdf = FixedExport();
    const QByteArray content = ContentOf(*pdf, {&line});
    const QByteArray x = N(pdf->X(100)), yTop = N(pdf->Y(100)), yBottom = N(pdf->Y(200));
    const QByteArray dash = "[6 ] 0 d\r\n";
    const QByteArray expected = dash + "0 0 0 RG\r\n0.75 w\r\n" + x + " " + yTop + " m\r\n" + x + " " + yBottom
                              + " l\r\nS\r\n"
                              // start arrow: tip at the top, base 15 points down, corners 3.75 aside
                              + dash + N(pdf->X(100) - 3.75) + " " + N(pdf->Y(100) - 15) + " m\r\n" + x + " " + yTop
                              + " l\r\n" + N(pdf->X(100) + 3.75) + " " + N(pdf->Y(100) - 15) + " l\r\nS\r\n"
                              // end arrow: tip at the bottom, base 15 points up
                              + dash + N(pdf->X(100) - 3.75) + " " + N(pdf->Y(200) + 15) + " m\r\n" + x + " "
                              + yBottom + " l\r\n" + N(pdf->X(100) + 3.75) + " " + N(pdf->Y(200) + 15)
                              + " l\r\nS\r\n";
    EXPECT_EQ(content, expected);
}

TEST(PDFContent, NearlyVerticalArrowsStayNumbers)
{
    for (Extended w : {1e-7, 1e-9, 1e-11, 3e-13}) {
        TfrxLineView line(nullptr);
        line.SetBounds(133.3333333, 77.777777, w, 355.55555);
        line.ArrowEnd = true;
        line.ArrowStart = true;
        line.ArrowSolid = true;
        const QByteArray content = ContentOf({&line});
        EXPECT_FALSE(content.toLower().contains("nan")) << w;
        EXPECT_TRUE(content.contains("1 j\r\n0 0 0 rg\r\nb\r\n"));
    }
}

TEST(PDFContent, ShapesAndCheckBoxes)
{
    TfrxShapeView round0(nullptr), round2(nullptr);
    for (TfrxShapeView *s : {&round0, &round2}) {
        s->SetBounds(50, 60, 120, 80);
        s->Shape = skRoundRectangle;
        s->SetColor(clWhite);
    }
    round2.Curve = 2;
    const QByteArray path = ContentOf({&round0});
    EXPECT_EQ(path, ContentOf({&round2}));
    EXPECT_EQ(path.count(" c\r\n"), 4);
    EXPECT_TRUE(path.endsWith("B\r\n"));

    // Every kind writes a path and ends in S when unfilled.
    for (TfrxShapeKind kind : {skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1,
                               skDiagonal2}) {
        TfrxShapeView shape(nullptr);
        shape.SetBounds(50, 60, 120, 80);
        shape.Shape = kind;
        shape.SetColor(clNone);
        const QByteArray content = ContentOf({&shape});
        EXPECT_TRUE(content.startsWith("[] 0 d\r\n0 0 0 RG\r\n0.75 w\r\n")) << kind;
        EXPECT_TRUE(content.endsWith("S\r\n")) << kind;
        EXPECT_FALSE(content.contains("Do")) << kind;
    }

    TfrxCheckBoxView box(nullptr);
    box.SetBounds(10, 20, 40, 40);
    box.Checked = false;
    EXPECT_EQ(ContentOf({&box}), QByteArray());
    box.Checked = true;
    box.Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    auto pdf = FixedExport();
    const QByteArray checked = ContentOf(*pdf, {&box});
    EXPECT_TRUE(checked.contains(" l " + N(pdf->X(10)) + " " + N(pdf->Y(57)) + " l ")) << checked.toStdString();
    EXPECT_TRUE(checked.startsWith("[] 0 d\r\n0 0 0 RG\r\n1.50 w\r\n"));
}

TEST(PDFContent, PageColourConversion)
{
    auto pdf = FixedExport();
    TMemoryStream out;
    pdf->Stream = &out;
    pdf->Compressed = false;
    ASSERT_TRUE(pdf->Start());
    auto page = A4Page(10, 10);
    page->RightMargin = 10;
    page->BottomMargin = 10;
    page->SetColor(TColor(3 | (128 << 8) | (255 << 16)));
    pdf->StartPage(page.get(), 0);
    const QByteArray content = pdf->PageContent->Bytes();
    pdf->FinishPage(page.get(), 0);
    pdf->Finish();
    EXPECT_EQ(content, "0 w\r\n0.01 0.50 1 RG\r\n0.01 0.50 1 rg\r\n28.35 28.35 m\r\n566.93 28.35 l\r\n"
                       "566.93 813.54 l\r\n28.35 813.54 l\r\nB\r\n");
}

TEST(PDFContent, FastNumbersAgreeWithTheRunTimeFormatting)
{
    // Halves at the second decimal, carries, values near zero, large and negative values, and a
    // sweep of page coordinates as the views give them.
    std::vector<Extended> values{0, -0.0, 12, 12.5, -3.75, 0.005, -0.005, 0.004999, 0.125, 2.675, 9.995, 99.995,
                                 -9.995, 1e-12, -1e-12, 6.123233995736766e-17, 123456789.125, 1e14 + 0.5, 841.89,
                                 595.2755905511812, 0.75, 1.0 / 3, -2.0 / 3};
    for (int k = -4000; k <= 4000; ++k) {
        values.push_back(k * 0.75 + 0.5);
        values.push_back(841.8897637795275 - k * 0.75 / 7);
        values.push_back(k / 3.0 * 0.75);
        values.push_back(k * 0.0125);
    }
    // The texts kept by value write the same, found or made again after another value took their
    // place (the sweep fills every place many times over).
    TfrxPDFNumberTexts kept;
    for (int pass = 0; pass < 2; ++pass) {
        for (Extended v : values) {
            char buf[48], fromKept[48];
            const int n = PdfFormatNumber(v, buf);
            EXPECT_EQ(std::string(buf, size_t(n)), frFloat2Str(v, 2).toStdString()) << v;
            const int k = kept.Format(v, fromKept);
            ASSERT_EQ(std::string(fromKept, size_t(k)), std::string(buf, size_t(n))) << v;
            const int again = kept.Format(v, fromKept);
            ASSERT_EQ(std::string(fromKept, size_t(again)), std::string(buf, size_t(n))) << v;
        }
    }
}
