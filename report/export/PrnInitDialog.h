#pragma once

// The text export's printer dialog: the printer, the number of copies, and the printer type with
// its commands. Type and command changes go to the filter at once and stay after Cancel; the
// printer chosen goes back to the one current at opening unless the dialog ends with OK.

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class TfrxTXTExport;

class TfrxPrnInit : public QDialog
{
public:
    explicit TfrxPrnInit(TfrxTXTExport *filter, QWidget *parent = nullptr);

    QGroupBox *GroupPrinter, *GroupCopies, *GroupInit;
    QLabel *NameL, *CopiesL, *TypeL;
    QComboBox *PrinterCB, *TypeCB;
    QPushButton *SetupB;
    QSpinBox *CopiesE;
    QListWidget *CommandsLB;
    QToolButton *LoadB, *SaveB;
    QPushButton *OkB, *CancelB;

    // Shows the dialog; on OK the filter's Copies is the dialog's number.
    bool Execute();
    void LoadSetup();
    void SaveSetup();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FillCommands();

    TfrxTXTExport *FFilter;
    int FOldPrinter;
    bool FFilling = false;
};
