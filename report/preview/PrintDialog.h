#pragma once

// The dialog shown before printing: the printer (and its own settings), which pages, copies and
// collation, odd or even pages, order, duplex, the print mode with its sheet, and printing to a
// file. The printer chosen here is current at once, and the earlier one comes back on Cancel.
//
// The dialog reads the report's print options when shown and writes the choices back there on
// OK; the duplex mode is its own member, which the print run fills and reads back.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TfrxCustomPrinter;
class TfrxPrintOptions;
class TfrxReport;

class TfrxPrintDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxPrintDialog(QWidget *parent = nullptr);

    // The report being printed; without one the dialog has no options to show or store.
    TfrxReport *Report = nullptr;
    int Duplex = 0; // duplex mode: default, vertical, horizontal, simplex
    int SavedPrinterIndex = -1;

    // Closing stores the choices (OK, after the print-to-file question) or restores the printer.
    void done(int result) override;

    QLabel *Label12, *NameL, *WhereL, *WhereL1;
    QComboBox *PrintersCB;
    QPushButton *PropButton;
    QCheckBox *FileCB;
    QLabel *Label1, *DescrL;
    QRadioButton *AllRB, *CurPageRB, *PageNumbersRB;
    QLineEdit *PageNumbersE;
    QLabel *Label2, *CopiesL, *CopiesPB;
    QSpinBox *CopiesE;
    QCheckBox *CollateCB;
    QGroupBox *ScaleGB;
    QComboBox *PrintModeCB;
    QLabel *PagSizeL;
    QComboBox *PagPageSizeCB;
    QGroupBox *OtherGB;
    QLabel *PrintL, *OrderL, *DuplexL;
    QComboBox *PrintPagesCB, *OrderCB, *DuplexCB;
    QPushButton *OkB, *CancelB;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PrintersCBClick();
    void PrintModeCBClick();
    void PropButtonClick();
    void CollateCBClick();
    void LoadChoices();
    void ElidePort();
    void FitToTexts();
    void StoreChoices();
    TfrxPrintOptions *Options() const;
    // Combo position of a paper of the current printer (0 is "pgDefault").
    int SheetIndexOf(int paper) const;
    TfrxCustomPrinter *Printer() const;
};
