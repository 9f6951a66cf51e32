#pragma once

// Objects of reports laid out for character printers: their page and their text, line and
// printer-command objects sit on a grid of character cells fr1CharX wide and fr1CharY high, in one
// monospaced font, with printer font options of their own. Every position and size goes through
// the snapping setters, so template loads and the engine's moves land on the grid too.

#include <QByteArray>
#include <QString>

#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"

enum TfrxDMPFontStyle {
    fsxBold,
    fsxItalic,
    fsxUnderline,
    fsxSuperScript,
    fsxSubScript,
    fsxCondensed,
    fsxWide,
    fsx12cpi,
    fsx15cpi
};
using TfrxDMPFontStyles = TSet<TfrxDMPFontStyle>;

const TTypeInfo *DMPFontStyleType();
const TTypeInfo *DMPFontStylesType();

class TfrxDMPPage;

// The dot-matrix page the object lies on, or nullptr.
TfrxDMPPage *frxDMPPageOf(const TfrxComponent *object);
// A dot-matrix text object whose frame has its bottom line (drawn half a row below the object).
bool frxDMPBottomFramed(const TfrxComponent *object);

class TfrxDMPMemoView : public TfrxCustomMemoView
{
    KILNAR_CLASS(TfrxDMPMemoView, TfrxCustomMemoView)
public:
    explicit TfrxDMPMemoView(TComponent *owner);
    TfrxDMPMemoView(TComponent *owner, quint16 flags);
    static void PublishProperties(TPublisher<TfrxDMPMemoView> &p);
    QString GetDescription() const override;

    // Left: whole cells, toward zero for a right-aligned memo, else the nearest; the others the
    // nearest whole cells.
    void SetLeft(Extended value) override;
    void SetTop(Extended value) override;
    void SetWidth(Extended value) override;
    void SetHeight(Extended value) override;
    // Without snapping.
    void SetBoundsDirect(Extended left, Extended top, Extended width, Extended height);
    // Switched on under a dot-matrix page, the memo takes the page's font style and resets its font.
    void SetParentFont(bool value) override;

    TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
    // The memo no longer follows its parent's font.
    void SetFontStyle(TfrxDMPFontStyles value);
    // The fixed printer font (Courier New 12, bold, italic and underline from the style), no
    // spacing and no gaps. The font has no change notification: no font write turns ParentFont off.
    void ResetFontOptions();

    // The frame is drawn half a cell outside the memo; text, fill and underlines keep its own area.
    void DrawFrame() override;
    Extended CalcHeight() override;
    Extended CalcWidth() override;
    // The text that fits the grid: the first lines that fit the height, each cut to the characters
    // that fit the width and ended by CR LF.
    QString GetoutBoundText() const;

    // The memo's items and " FontStyle=" when the style differs from the template's.
    QString Diff(TfrxComponent *templ) override;

private:
    void Init();
    TfrxDMPFontStyles FFontStyle;
};

class TfrxDMPLineView : public TfrxCustomLineView
{
    KILNAR_CLASS(TfrxDMPLineView, TfrxCustomLineView)
public:
    explicit TfrxDMPLineView(TComponent *owner);
    TfrxDMPLineView(TComponent *owner, quint16 flags);
    static void PublishProperties(TPublisher<TfrxDMPLineView> &p);
    QString GetDescription() const override;

    // Lines run through the middle of a cell.
    void SetLeft(Extended value) override;
    void SetTop(Extended value) override;
    void SetWidth(Extended value) override;
    void SetParentFont(bool value) override;

    TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
    void SetFontStyle(TfrxDMPFontStyles value);

    QString Diff(TfrxComponent *templ) override;

private:
    void Init();
    TfrxDMPFontStyles FFontStyle;
};

// Raw bytes for the printer: "#27#64" (decimal values) or "1B40" (hexadecimal pairs).
class TfrxDMPCommand : public TfrxView
{
    KILNAR_CLASS(TfrxDMPCommand, TfrxView)
public:
    using TfrxView::TfrxView;
    static void PublishProperties(TPublisher<TfrxDMPCommand> &p);
    QString GetDescription() const override;

    void SetLeft(Extended value) override;
    void SetTop(Extended value) override;

    // The command's bytes. A value outside 0..255, an empty number ("##", a trailing '#') and any
    // other bad digit raise EConvertError; an odd last hexadecimal digit is ignored.
    QByteArray ToChr() const;

    QString Diff(TfrxComponent *templ) override;

    QString Command;
};

class TfrxDMPPage : public TfrxReportPage
{
    KILNAR_CLASS(TfrxDMPPage, TfrxReportPage)
public:
    explicit TfrxDMPPage(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxDMPPage> &p);

    // Bands on this page snap to the character grid.
    bool SnapsToCharGrid() const override { return true; }

    // The base defaults, then margins of one cell and paper of whole cells (toward zero).
    void SetDefaults() override;
    // The base operation, then paper of the nearest whole cells.
    void SetPaperWidth(Extended value) override;
    void SetPaperHeight(Extended value) override;
    // While a template loads, the width and height read before the size stay.
    void SetPaperSize(qint32 value) override;

    TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
    // Stores the style, resets the page font, and every object on the page that follows the parent
    // font takes it again.
    void SetFontStyle(TfrxDMPFontStyles value);
    // Courier New 12 with the style's bold, italic and underline.
    void ResetFontOptions();

private:
    // The paper in whole cells (rounded by the given function), then the dimensions.
    void SnapPaper(qint64 (*round)(double));
    TfrxDMPFontStyles FFontStyle;
};

// Registers the page class and the three objects (through frxObjects); the stop unregisters them.
void frxDMPUnitStart();
void frxDMPUnitStop();
