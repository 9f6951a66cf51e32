#pragma once

// The HTML export's options dialog: the page range, the document settings, the picture format and
// opening the result.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TfrxExportPageRangeGroup;

class TfrxHTMLExportDialog : public QDialog
{
public:
    explicit TfrxHTMLExportDialog(QWidget *parent = nullptr);

    TfrxExportPageRangeGroup *GroupPageRange;
    QGroupBox *GroupQuality;
    QCheckBox *StylesCB, *PicsSameCB, *FixWidthCB, *NavigatorCB, *MultipageCB, *BackgrCB;
    QLabel *PicturesL;
    QComboBox *PicturesCB;  // "None", "JPEG", "BMP", "GIF"
    QCheckBox *OpenCB;
    QPushButton *OkB, *CancelB;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
