#pragma once

// The RTF export's options dialog: the page range, what to export, how page headers and footers
// go out, and whether to open the file afterwards.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TfrxExportPageRangeGroup;

class TfrxRTFExportDialog : public QDialog
{
public:
    explicit TfrxRTFExportDialog(QWidget *parent = nullptr);

    TfrxExportPageRangeGroup *GroupPageRange;
    QGroupBox *GroupQuality;
    QCheckBox *PicturesCB, *WCB, *PageBreaksCB, *ContinuousCB;
    QLabel *HeadFootL;
    QComboBox *PColontitulCB;
    QCheckBox *OpenCB;
    QPushButton *OkB, *CancelB;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
