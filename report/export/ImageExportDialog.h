#pragma once

// The picture exports' options dialog: the page range with separate files, and the picture
// settings (JPEG quality, resolution, cropping, monochrome).

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TfrxCustomImageExport;
class TfrxExportPageRangeGroup;

class TfrxIMGExportDialog : public QDialog
{
public:
    explicit TfrxIMGExportDialog(QWidget *parent = nullptr);

    // Enables the boxes the filter's format uses.
    void SetFilter(TfrxCustomImageExport *filter);

    TfrxExportPageRangeGroup *GroupPageRange;
    QCheckBox *SeparateCB;
    QGroupBox *GroupBox1;
    QLabel *Label2, *Label1;
    QLineEdit *Quality, *Resolution;
    QCheckBox *CropPage, *Mono;
    QPushButton *OK, *Cancel;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
