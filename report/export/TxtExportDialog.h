#pragma once

// The text export's options dialog: scaling, frames, export properties, page numbers, printing
// after the export, and a live preview of one page made by a private filter.

#include <QDialog>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TfrxReport;
class TfrxTXTExport;

class TfrxTXTExportDialog : public QDialog
{
public:
    // The report's pages feed the preview (none: no preview text).
    explicit TfrxTXTExportDialog(TfrxReport *report, QWidget *parent = nullptr);
    ~TfrxTXTExportDialog() override;

    QGroupBox *GroupScaling, *GroupFrames, *GroupProps, *GroupPageRange, *GroupPreview;
    QLabel *WidthL, *HeightL, *PageNumbersL, *DescrL;
    QSpinBox *ScaleWidthE, *ScaleHeightE;
    QRadioButton *NoneRB, *SimpleRB, *GraphicRB;
    QCheckBox *PageBreaksCB, *OEMCB, *EmptyLinesCB, *LeadSpacesCB, *PrintAfterCB;
    QLineEdit *PageNumbersE;
    QToolButton *PreviewB;
    QLabel *PreviewWidthL, *PreviewHeightL, *PageL;
    QToolButton *ZoomInB, *ZoomOutB;
    QSpinBox *PageE;
    QPlainTextEdit *PreviewMemo;
    QPushButton *OkB, *CancelB;

    bool PreviewShown() const { return FPreviewShown; }
    void SetPreviewShown(bool on);
    // Runs the private filter on the page chosen and shows its text.
    void RefreshPreview();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OEMClicked();
    void Changed();

    TfrxReport *FReport;
    std::unique_ptr<TfrxTXTExport> FPreviewFilter;
    bool FPreviewShown = false;
    bool FRefreshing = false;
};
