#pragma once

// The OpenDocument exports' options dialog: the page range, the quality options and whether to
// open the file afterwards.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TfrxExportPageRangeGroup;

class TfrxODFExportDialog : public QDialog
{
public:
    explicit TfrxODFExportDialog(QWidget *parent = nullptr);

    TfrxExportPageRangeGroup *GroupPageRange;
    QGroupBox *GroupQuality;
    QCheckBox *WCB, *ContinuousCB, *PageBreaksCB, *BackgrCB;
    QCheckBox *OpenCB;
    QPushButton *OkB, *CancelB;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
