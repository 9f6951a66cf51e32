#pragma once

// Test equipment for the RTF export: small hand-made reports fed to the filter in the export
// walker's order, a stand-in for the rich-text view, and the fixtures by name.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/rtl/Streams.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"
#include "report/export/RtfExport.h"
#include "report/export/tests/support/MatrixScenes.h"

namespace rtftest {

// The program has no rich-text view; the matrix knows one by this class name and asks it only
// for its text.
class TfrxRichView : public TfrxView
{
    KILNAR_CLASS(TfrxRichView, TfrxView)
public:
    explicit TfrxRichView(TComponent *owner) : TfrxView(owner) {}
    QString GetComponentText() override { return RichText; }
    QString RichText;
};

inline std::unique_ptr<TfrxReportPage> NewPage(Extended topMargin = 10, bool landscape = false)
{
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    page->SetPaperWidth(210);
    page->SetPaperHeight(297);
    if (landscape)
        page->SetOrientation(poLandscape);
    page->LeftMargin = 10;
    page->TopMargin = topMargin;
    page->RightMargin = 10;
    page->BottomMargin = 10;
    return page;
}

template <class B = TfrxMasterData>
B *NewBand(TfrxReportPage *page, Extended top, Extended height)
{
    auto *band = new B(nullptr);
    band->SetName(QStringLiteral("Band%1").arg(page->ChildCount()));
    band->SetParent(page);
    // Prepared pages place their views from the paper's edge, the margins included.
    band->SetBounds(page->LeftMargin * fr01cm, page->TopMargin * fr01cm + top,
                    page->Width() - (page->LeftMargin + page->RightMargin) * fr01cm, height);
    return band;
}

inline TfrxMemoView *Memo(TfrxComponent *band, Extended l, Extended t, Extended w, Extended h, const QString &text)
{
    auto *m = new TfrxMemoView(nullptr);
    m->SetName(QStringLiteral("M%1_%2").arg(band->Name()).arg(band->ChildCount()));
    m->SetParent(band);
    m->SetBounds(l, t, w, h);
    m->SetText(text);
    return m;
}

inline TfrxRichView *Rich(TfrxComponent *band, Extended l, Extended t, Extended w, Extended h, const QString &rtf)
{
    auto *r = new TfrxRichView(nullptr);
    r->SetName(QStringLiteral("R%1_%2").arg(band->Name()).arg(band->ChildCount()));
    r->SetParent(band);
    r->SetBounds(l, t, w, h);
    r->RichText = rtf;
    return r;
}

inline TfrxPictureView *Picture(TfrxComponent *band, Extended l, Extended t, Extended w, Extended h, int bw, int bh)
{
    auto *p = new TfrxPictureView(nullptr);
    p->SetName(QStringLiteral("P%1_%2").arg(band->Name()).arg(band->ChildCount()));
    p->SetParent(band);
    p->SetBounds(l, t, w, h);
    p->Stretched = true;
    TBitmap bmp;
    bmp.SetSize(bw, bh);
    const TColor colors[4] = {clRed, clLime, clBlue, clWhite};
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            bmp.Canvas()->SetPixels(x, y, colors[(x + 2 * y) % 4]);
    p->Picture()->SetGraphic(&bmp);
    return p;
}

const TfrxFrameTypes AllSides{ftLeft, ftRight, ftTop, ftBottom};

// The document of a scene as the filter writes it into a stream.
inline QByteArray ExportBytes(MatrixScene &scene, const std::function<void(TfrxRTFExport &)> &setup = {})
{
    TfrxRTFExport rtf(nullptr);
    rtf.ShowProgress = false;
    rtf.ShowDialog = false;
    if (setup)
        setup(rtf);
    TMemoryStream stream;
    rtf.Stream = &stream;
    scene.Export(rtf);
    return stream.Bytes();
}

struct RtfFixture
{
    const char *Name;
    std::function<std::unique_ptr<MatrixScene>()> Make;
    std::function<void(TfrxRTFExport &)> Setup;
};

// One page of three rows.
inline std::unique_ptr<MatrixScene> OnePageScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage();
    auto *band = NewBand(page.get(), 0, 80);
    Memo(band, 0, 0, 200, 20, QStringLiteral("First row"))->Frame()->SetTyp(AllSides);
    Memo(band, 0, 20, 200, 20, QStringLiteral("Second row"))->Frame()->SetTyp(AllSides);
    Memo(band, 0, 40, 200, 20, QStringLiteral("Third row"))->Frame()->SetTyp(AllSides);
    scene->Pages.push_back(std::move(page));
    return scene;
}

// Two pages, the second landscape; page 2 starts with a gap (its first view is 20 down).
inline std::unique_ptr<MatrixScene> TwoPagesScene(Extended secondTop = 20)
{
    auto scene = std::make_unique<MatrixScene>();
    auto p1 = NewPage();
    auto *b1 = NewBand(p1.get(), 0, 60);
    Memo(b1, 0, 0, 200, 20, QStringLiteral("Page one A"));
    Memo(b1, 0, 20, 200, 20, QStringLiteral("Page one B"));
    scene->Pages.push_back(std::move(p1));
    auto p2 = NewPage(secondTop == 0 ? 0 : 10, true);
    auto *b2 = NewBand(p2.get(), 0, 80);
    Memo(b2, 0, secondTop, 200, 20, QStringLiteral("Page two A"));
    Memo(b2, 0, secondTop + 20, 200, 20, QStringLiteral("Page two B"));
    scene->Pages.push_back(std::move(p2));
    return scene;
}

// Fonts, fills, frames, a two-row object, escapes, characters beyond Latin, tag runs.
inline std::unique_ptr<MatrixScene> StylesScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage();
    auto *band = NewBand(page.get(), 0, 300);
    auto *bi = Memo(band, 0, 0, 150, 20, QStringLiteral("Bold italic"));
    bi->Font()->SetSize(10);
    bi->Font()->SetStyle(TFontStyles{fsBold, fsItalic});
    Memo(band, 150, 0, 100, 40, QStringLiteral("Tall"))->Frame()->SetTyp(AllSides);
    auto *grey = Memo(band, 0, 20, 150, 20, QStringLiteral("Grey"));
    grey->SetColor(clGray);
    auto *white = Memo(band, 0, 40, 80, 20, QStringLiteral("White"));
    white->SetColor(clWhite);
    auto *clear = Memo(band, 80, 40, 70, 20, QStringLiteral("Clear"));
    clear->SetColor(clTransparent);
    const std::pair<TfrxFrameStyle, const char *> frames[] = {
        {fsDouble, "Double"}, {fsSolid, "Solid"}, {fsDash, "Dashed"}};
    Extended x = 0;
    for (const auto &[style, text] : frames) {
        auto *m = Memo(band, x, 60, 80, 20, QString::fromLatin1(text));
        m->Frame()->SetTyp(AllSides);
        m->Frame()->SetStyle(style);
        m->Frame()->SetWidth(2);
        m->Frame()->SetColor(clNavy);
        x += 80;
    }
    Memo(band, 0, 80, 250, 40, QStringLiteral("Brace { and\r\nnext line"));
    Memo(band, 0, 120, 250, 20, QStringLiteral("Дом 語 \U0001F600 end"));
    auto *tags = Memo(band, 0, 140, 250, 20,
                      QStringLiteral("Plain <b>bold</b> <font color=\"#FF0000\">red</font> <i>it</i>"));
    tags->AllowHTMLTags = true;
    scene->Pages.push_back(std::move(page));
    return scene;
}

// Fifteen text objects in fifteen fonts.
inline std::unique_ptr<MatrixScene> FontsScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage();
    auto *band = NewBand(page.get(), 0, 400);
    for (int i = 0; i < 15; ++i) {
        auto *m = Memo(band, 0, i * 20, 200, 20, QStringLiteral("Font %1").arg(i));
        m->Font()->SetName(QStringLiteral("Test Face Number %1").arg(i));
    }
    scene->Pages.push_back(std::move(page));
    return scene;
}

// Two pages with a page header and a page footer.
inline std::unique_ptr<MatrixScene> HeadersScene()
{
    auto scene = std::make_unique<MatrixScene>();
    for (int p = 0; p < 2; ++p) {
        auto page = NewPage();
        auto *header = NewBand<TfrxPageHeader>(page.get(), 0, 20);
        Memo(header, 0, 0, 200, 20, QStringLiteral("Header text"));
        auto *data = NewBand(page.get(), 30, 40);
        Memo(data, 0, 0, 200, 20, QStringLiteral("Body %1").arg(p + 1));
        auto *footer = NewBand<TfrxPageFooter>(page.get(), 100, 20);
        Memo(footer, 0, 0, 200, 20, QStringLiteral("Footer text"));
        scene->Pages.push_back(std::move(page));
    }
    return scene;
}

// A rich text with two fonts and two colours of its own, and one without "\pard".
inline std::unique_ptr<MatrixScene> RichScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage();
    auto *band = NewBand(page.get(), 0, 100);
    Rich(band, 0, 0, 250, 40,
         QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Rich Serif;}{\\f1\\fcharset204 Rich Mono;}}"
                        "{\\colortbl;\\red10\\green20\\blue30;\\red200\\green100\\blue50;}"
                        "\\pard\\f0\\cf1 Rich one \\f1\\cf2 rich two\\par}"));
    Rich(band, 0, 40, 250, 20, QStringLiteral("{\\rtf1\\ansi no paragraph {here}}"));
    // In another font, so that the rich cells' own style font is met only through them.
    Memo(band, 0, 60, 250, 20, QStringLiteral("After rich"))->Font()->SetName(QStringLiteral("Tahoma"));
    scene->Pages.push_back(std::move(page));
    return scene;
}

// A picture that the matrix holds as a 2 x 2 bitmap.
inline std::unique_ptr<MatrixScene> PictureScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage();
    auto *band = NewBand(page.get(), 0, 60);
    Memo(band, 0, 0, 100, 20, QStringLiteral("Picture below"));
    // The matrix draws a view into a bitmap one pixel larger each way.
    Picture(band, 0, 20, 1, 1, 2, 2);
    scene->Pages.push_back(std::move(page));
    return scene;
}

// The fixtures every independent reader reads.
inline std::vector<RtfFixture> Fixtures()
{
    return {
        {"one-page", OnePageScene, {}},
        {"two-pages", [] { return TwoPagesScene(); }, {}},
        {"top-margin-0", [] { return TwoPagesScene(0); }, {}},
        {"styles", StylesScene, {}},
        {"fonts", FontsScene, {}},
        {"headers-text", HeadersScene, {}},
        {"headers-print", HeadersScene, [](TfrxRTFExport &e) { e.HeaderFooterMode = hfPrint; }},
        {"headers-none", HeadersScene, [](TfrxRTFExport &e) { e.HeaderFooterMode = hfNone; }},
        {"rich", RichScene, {}},
        {"picture-bmp", PictureScene, [](TfrxRTFExport &e) { e.PictureType = gpBMP; }},
        {"picture-png", PictureScene, {}},
    };
}

} // namespace rtftest
