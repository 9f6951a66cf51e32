#pragma once

// The preview window: a toolbar, the preview control filling the rest and a status bar. The report
// creates it (through the maker that frxInstallPreviewHooks installs), binds its control, calls
// Init and shows it modally, or not modally, in which case it frees itself when closed.
//
// Toolbar buttons are actions; the context menu holds the same actions, so it is enabled and
// shown together with the toolbar.

#include <QDialog>

#include "platform/rtl/TypeInfo.h"
#include "report/core/Report.h"
#include "report/preview/PreviewControl.h"

class QAction;
class QLineEdit;
class QMenu;
class QShortcut;
class QToolBar;
class QToolButton;
class TStatusBar;
class TfrxComboBox;
class TfrxCustomExportFilter;

class TfrxPreviewForm : public QDialog, public TObject, public TfrxPreviewFormBase, public TfrxPreviewWindowLink
{
    Q_OBJECT
    KILNAR_CLASS(TfrxPreviewForm, TObject)
public:
    explicit TfrxPreviewForm(QWidget *parent = nullptr);
    ~TfrxPreviewForm() override;

    // As the report sees the window.
    TfrxCustomPreview *PreviewControl() override { return Preview; }
    void Init() override;
    void ShowModal() override;
    void Show(bool centred, bool ownTaskbarButton) override;
    void Close() override;
    // Panel 1 shows a message, panel 2 a hint (an empty hint over an empty panel changes nothing).
    void SetMessageText(const QString &text, bool hint) override;

    // As the preview control sees the window.
    void ShowZoom(Extended zoom) override;
    void SetOutlineButton(bool down) override;
    void SetThumbnailButton(bool down) override;
    void SetCloseCaption(const QString &caption) override;
    void SetStatusText(int panel, const QString &text) override;
    void UpdateControls() override;
    bool RunFindDialog(QString &text, bool &caseSensitive, bool &fromTop) override;
    bool RunPageSettings(TfrxReportPage *page, TfrxReport *report, bool &applyToAll) override;

    TfrxReport *GetReport() const;
    // The zoom box shows the control's zoom in whole per cent.
    void UpdateZoom();
    // The zoom as the box shows it ("100%").
    QString ZoomText() const;
    void SwitchToFullScreen();

    TfrxPreview *Preview;
    QToolBar *ToolBar;
    QAction *PrintB, *OpenB, *SaveB, *ExportB, *PdfB, *EmailB, *FindB, *Sep1, *ZoomPlusB, *Sep3, *ZoomMinusB,
        *FullScreenBtn, *Sep2, *OutlineB, *ThumbB, *PageSettingsB, *DesignerB, *Sep5, *FirstB, *PriorB, *Sep4, *NextB,
        *LastB, *frTBPanel1, *CancelBAction;
    TfrxComboBox *ZoomCB;
    QLineEdit *PageE;
    QToolButton *CancelB;
    TStatusBar *StatusBar;
    QMenu *ExportPopup, *HiddenMenu, *RightMenu;
    QAction *Showtemplate1, *CollapseMI, *ExpandMI, *N1;

    // Set by the report when it shows the window without waiting: closing frees it.
    bool FreeOnClose = false;
    bool FullScreen = false;
    TfrxCustomExportFilter *PdfFilter = nullptr;
    TfrxCustomExportFilter *EmailFilter = nullptr;

    // Handlers of the toolbar, the menus and the boxes.
    void PrintBClick();
    void OpenBClick();
    void SaveBClick();
    void ExportMIClick(int index);
    void PdfBClick();
    void EmailBClick();
    void FindBClick();
    void ZoomPlusBClick();
    void ZoomMinusBClick();
    // itemIndex: the chosen item, or -1 for text typed into the box.
    void ZoomCBClick(int itemIndex);
    void OutlineBClick();
    void ThumbBClick();
    void PageSettingsBClick();
    void DesignerBClick();
    void Showtemplate1Click();
    void PageEClick();
    void CancelBClick();
    void CollapseAllClick();
    void ExpandAllClick();
    void NewPageBClick();
    void DelPageBClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The wheel anywhere in the window scrolls the pages, with Ctrl it zooms.
    void wheelEvent(QWheelEvent *event) override;
    void reject() override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *AddButton(const QString &name, int image, int caption, int hint);
    // A toolbar panel of the width, holding the control (if any) at its place.
    QAction *AddPanel(const QString &name, int width, QWidget *content = nullptr, QRect place = QRect());
    void OnPageChanged(TfrxPreview *sender, int pageNo);
    void OnPreviewDblClick();
    void BuildExportMenu(TfrxPreviewButtons buttons);
    void MirrorToolbar();
    void SetDrillDown(bool expand);
    bool HasDrillDownGroup() const;
    void ResizePanels();

    // The report the window tells when it goes (modeless windows only).
    TfrxReport *FReport = nullptr;
    // Closing asked by the report itself: no refusal.
    bool FForceClose = false;
    Qt::WindowStates FSavedState;
};

// Makes the report create this window for ShowPreparedReport (frxInstallPreviewHooks calls it).
void frxInstallPreviewForm();
