#pragma once

// The Excel 97 export's options dialog: page range and output on the first tab, how pages become
// sheets and what goes into them on the second, the document texts on the third, the password on
// the fourth. Every control with a tag shows the language text of that number.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TfrxExportPageRangeGroup;

class TfrxBIFFExportDialog : public QDialog
{
public:
    explicit TfrxBIFFExportDialog(QWidget *parent = nullptr);

    // Sets the text of every control with a non-zero "tag" property to that language text,
    // child controls included, and lays the dialog out right to left when the program is.
    void FormCreate();
    // OK keeps the dialog open while the two password fields differ.
    void accept() override;

    QTabWidget *PageControl;
    QWidget *tsGeneral, *TabSheet1, *tsInfo, *tsProt;
    TfrxExportPageRangeGroup *GroupPageRange;
    QCheckBox *OpenCB, *cbAutoCreateFile;
    QGroupBox *gbGroup;
    QRadioButton *rbOriginal, *rbSingle, *rbChunks;
    QLineEdit *edChunk;
    QCheckBox *cbPreciseQuality, *cbPictures, *cbGridLines, *cbFit, *cbDelEmptyRows, *cbFormulas;
    QLabel *lbTitle, *lbAuthor, *lbKeywords, *lbRevision, *lbAppName, *lbSubject, *lbCategory, *lbCompany,
        *lbManager, *lbComment;
    QLineEdit *edTitle, *edAuthor, *edKeywords, *edRevision, *edAppName, *edSubject, *edCategory, *edCompany,
        *edManager;
    QPlainTextEdit *edComment;
    QLabel *lbPass, *lbPassInfo, *lbPassConf;
    QLineEdit *edPass1, *edPass2;
    QPushButton *OkB, *CancelB;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
