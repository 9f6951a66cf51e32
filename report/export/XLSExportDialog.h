#pragma once

// The options dialog of the spreadsheet export by automation: the page range, what goes into the
// workbook, and whether the spreadsheet program shows it afterwards.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TfrxExportPageRangeGroup;

class TfrxXLSExportDialog : public QDialog
{
public:
    explicit TfrxXLSExportDialog(QWidget *parent = nullptr);

    TfrxExportPageRangeGroup *GroupPageRange;
    QGroupBox *GroupQuality;
    QCheckBox *MergeCB, *WCB, *ContinuousCB, *PicturesCB, *AsTextCB, *BackgrCB, *FastExpCB, *PageBreaksCB,
        *GridCB;
    QCheckBox *OpenExcelCB;
    QPushButton *OkB, *CancelB;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
