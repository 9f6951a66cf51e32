#pragma once

// The PDF export's options dialog: the page range and export settings, the document information,
// the passwords and permissions, and the viewer preferences, on four tabs.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TfrxExportPageRangeGroup;

class TfrxPDFExportDialog : public QDialog
{
public:
    explicit TfrxPDFExportDialog(QWidget *parent = nullptr);

    QTabWidget *PageControl1;
    QWidget *ExportPage, *InfoPage, *SecurityPage, *ViewerPage;
    TfrxExportPageRangeGroup *GroupPageRange;
    QGroupBox *GroupQuality;
    QCheckBox *CompressedCB, *EmbeddedCB, *PrintOptCB, *OutlineCB, *BackgrCB, *OpenCB;
    QLabel *Label2;
    QLineEdit *QualityE;
    QGroupBox *DocInfoGB;
    QLabel *TitleL, *AuthorL, *SubjectL, *KeywordsL, *CreatorL, *ProducerL;
    QLineEdit *TitleE, *AuthorE, *SubjectE, *KeywordsE, *CreatorE, *ProducerE;
    QGroupBox *SecGB, *PermGB;
    QLabel *OwnPassL, *UserPassL;
    QLineEdit *OwnPassE, *UserPassE;
    QCheckBox *PrintCB, *ModCB, *CopyCB, *AnnotCB;
    QGroupBox *ViewerGB;
    QCheckBox *HideToolbarCB, *HideMenubarCB, *HideWindowUICB, *FitWindowCB, *CenterWindowCB, *PrintScalingCB;
    QPushButton *OkB, *CancelB;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
