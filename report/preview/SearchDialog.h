#pragma once

// The find-text dialog of the preview: the text, from the top, case-sensitive. It offers the text
// of the last search confirmed with OK in this process.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The text of the last search confirmed with OK; empty at start.
QString &frxLastSearchText();

class TfrxSearchDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxSearchDialog(QWidget *parent = nullptr);

    void done(int result) override;

    QLabel *TextL;
    QLineEdit *TextE;
    QWidget *ReplacePanel;
    QLabel *ReplaceL;
    QLineEdit *ReplaceE;
    QGroupBox *SearchL;
    QCheckBox *TopCB, *CaseCB;
    QPushButton *OkB, *CancelB;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
