#pragma once

// A printer's own settings: the tray and the two-sided mode of the next jobs.

#include <QDialog>

class QComboBox;
class TfrxNumberedList;

class TfrxPrinterPropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    // bins: the printer's bins (the first is automatic); duplexModes: driver duplex values.
    TfrxPrinterPropertiesDialog(const QString &printerName, const TfrxNumberedList &bins,
                                const QList<int> &duplexModes, QWidget *parent = nullptr);
    void SetChoice(int bin, int duplex);
    int ChosenBin() const;
    int ChosenDuplex() const;

    QComboBox *BinCB = nullptr;
    QComboBox *DuplexCB = nullptr;
};
