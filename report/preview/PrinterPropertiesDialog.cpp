/*
 * Lets the user pick a tray and a duplex mode for one printer. Each combo entry carries its driver
 * number as item data, so SetChoice and the Chosen methods work with numbers, whatever the
 * language or order of the texts. The caller sets the present choice, runs the dialog and reads
 * the result after OK; nothing is applied to the printer here.
 */
#include "report/preview/PrinterPropertiesDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include "report/core/Resources.h"
#include "report/preview/Printers.h"

TfrxPrinterPropertiesDialog::TfrxPrinterPropertiesDialog(const QString &printerName, const TfrxNumberedList &bins,
                                                         const QList<int> &duplexModes, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxPrinterPropertiesDialog"));
    setWindowTitle(printerName);
    auto *form = new QFormLayout(this);
    BinCB = new QComboBox(this);
    BinCB->setObjectName(QStringLiteral("BinCB"));
    for (int i = 0; i < bins.Count(); ++i)
        BinCB->addItem(bins.Name(i), bins.Number(i));
    DuplexCB = new QComboBox(this);
    DuplexCB->setObjectName(QStringLiteral("DuplexCB"));
    for (int mode : duplexModes) {
        // Any mode other than vertical or horizontal is labelled as simplex, while the entry keeps
        // the number it was given.
        const char *name = mode == DMDUP_VERTICAL ? "dupVert" : mode == DMDUP_HORIZONTAL ? "dupHorz" : "dupSimpl";
        DuplexCB->addItem(frxResources()->Get(QString::fromLatin1(name)), mode);
    }
    form->addRow(frxResources()->Get(QStringLiteral("Bin")), BinCB);
    form->addRow(frxResources()->Get(QStringLiteral("216")), DuplexCB);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(frxGet(1));
    buttons->button(QDialogButtonBox::Cancel)->setText(frxGet(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// A number that is not listed selects the first entry, which for bins is the automatic one.
void TfrxPrinterPropertiesDialog::SetChoice(int bin, int duplex)
{
    const int b = BinCB->findData(bin);
    BinCB->setCurrentIndex(b >= 0 ? b : 0);
    const int d = DuplexCB->findData(duplex);
    DuplexCB->setCurrentIndex(d >= 0 ? d : 0);
}

int TfrxPrinterPropertiesDialog::ChosenBin() const
{
    return BinCB->currentData().toInt();
}

int TfrxPrinterPropertiesDialog::ChosenDuplex() const
{
    // With an empty list there is no current data, and toInt would give 0, so simplex is returned
    // instead.
    return DuplexCB->count() ? DuplexCB->currentData().toInt() : DMDUP_SIMPLEX;
}
