/*
 * Builds the printer dialog in code and ties its widgets to the text export filter and the shared
 * printer list. The constructor fills the widgets from their current state and only then connects
 * the signals, whose handlers write each change straight back. FillCommands rebuilds the command
 * list whenever the selected type changes, whether in the combo box or by LoadSetup. Execute runs
 * the dialog and settles the two things that depend on how it ended: the copies and the printer.
 */
#include "report/export/PrnInitDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "platform/gui/Ui.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Resources.h"
#include "report/export/ExportPageRange.h"
#include "report/preview/NumberFields.h"
#include "report/export/TxtExport.h"
#include "report/preview/Printers.h"

namespace {

// An 18 × 16 printer: paper feeding into a grey body.
QIcon PrinterGlyph()
{
    // The shapes overlap, so their order counts: the grey body covers the lower edge of the upper
    // sheet, and the lower sheet then covers the body's bottom edge.
    QPixmap pixmap(18, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(5, 1, 8, 6);
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(1, 6, 16, 6);
    p.setBrush(Qt::white);
    p.drawRect(4, 11, 10, 4);
    p.fillRect(14, 8, 2, 1, Qt::green);
    return QIcon(pixmap);
}

// Runs a file step; its failure is shown in a box. False when it failed.
bool Said(const std::function<void()> &step)
{
    // Only Exception and what derives from it ends in the box; anything else passes through to the
    // caller.
    try {
        step();
        return true;
    } catch (const Exception &e) {
        CurrentUi().MessageBox(e.Message(), QString(), MsgButton::Ok, MsgIcon::Error);
        return false;
    }
}

} // namespace

TfrxPrnInit::TfrxPrnInit(TfrxTXTExport *filter, QWidget *parent)
    : QDialog(parent)
    , FFilter(filter)
    , FOldPrinter(frxPrinters()->PrinterIndex())
{
    setObjectName(QStringLiteral("TfrxPrnInit"));
    setWindowTitle(frxGet(8400));
    setLayoutDirection(QApplication::layoutDirection());

    GroupPrinter = Named(new QGroupBox(frxGet(8401), this), "GroupPrinter");
    NameL = Named(new QLabel(frxGet(8402), GroupPrinter), "NameL");
    PrinterCB = Named(new QComboBox(GroupPrinter), "PrinterCB");
    SetupB = Named(new QPushButton(frxGet(8403), GroupPrinter), "SetupB");
    const QIcon glyph = PrinterGlyph();
    for (const QString &name : frxPrinters()->Printers())
        PrinterCB->addItem(glyph, name);
    // Items were added in the order of Printers(), so a row of the box is a printer index, here
    // and in the activated handler.
    PrinterCB->setCurrentIndex(frxPrinters()->PrinterIndex());
    {
        auto *row = new QHBoxLayout(GroupPrinter);
        row->addWidget(NameL);
        row->addWidget(PrinterCB, 1);
        row->addWidget(SetupB);
    }

    GroupCopies = Named(new QGroupBox(frxGet(8404), this), "GroupCopies");
    CopiesL = Named(new QLabel(frxGet(8405), GroupCopies), "CopiesL");
    CopiesE = Named(new QSpinBox(GroupCopies), "CopiesE");
    CopiesE->setRange(1, 9999);
    CopiesE->setValue(1);
    frxKeepTypedValue(CopiesE);
    {
        auto *row = new QHBoxLayout(GroupCopies);
        row->addWidget(CopiesL);
        row->addWidget(CopiesE);
    }

    GroupInit = Named(new QGroupBox(frxGet(8406), this), "GroupInit");
    TypeL = Named(new QLabel(frxGet(8407), GroupInit), "TypeL");
    TypeCB = Named(new QComboBox(GroupInit), "TypeCB");
    TypeCB->setEditable(false);
    // Added in the order of PrinterTypes, so that a row can be stored as SelectedType without
    // translation.
    for (const auto &type : filter->PrinterTypes)
        TypeCB->addItem(type.Name);
    CommandsLB = Named(new QListWidget(GroupInit), "CommandsLB");
    LoadB = Named(new QToolButton(GroupInit), "LoadB");
    LoadB->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    SaveB = Named(new QToolButton(GroupInit), "SaveB");
    SaveB->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    {
        auto *grid = new QGridLayout(GroupInit);
        grid->addWidget(TypeL, 0, 0);
        grid->addWidget(TypeCB, 0, 1);
        grid->addWidget(LoadB, 0, 2);
        grid->addWidget(SaveB, 0, 3);
        grid->addWidget(CommandsLB, 1, 0, 1, 4);
    }

    CopiesL->setBuddy(CopiesE);
    QHBoxLayout *buttons = ExportDialogButtons(this, OkB, CancelB, [this] { return frxCheckSpinBox(CopiesE, frxFieldName(CopiesE)); });
    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(GroupPrinter, 1);
    top->addWidget(GroupCopies);
    main->addLayout(top);
    main->addWidget(GroupInit, 1);
    main->addLayout(buttons);
    resize(491, 218);

    // The first filling runs before any signal is connected, so it cannot write back to the
    // filter.
    TypeCB->setCurrentIndex(filter->SelectedType);
    FillCommands();

    connect(PrinterCB, &QComboBox::activated, this, [](int index) { frxPrinters()->SetPrinterIndex(index); });
    // The current printer is asked for at each click, so the properties shown belong to the
    // printer chosen last; with none, the click does nothing.
    connect(SetupB, &QPushButton::clicked, this, [] {
        if (TfrxCustomPrinter *printer = frxPrinters()->GetCurrentPrinter())
            printer->PropertiesDlg();
    });
    connect(TypeCB, &QComboBox::activated, this, [this](int index) {
        FFilter->SelectedType = index;
        FillCommands();
    });
    // itemChanged also fires for changes made by code, hence the FFilling test. Items exist only
    // when FillCommands found SelectedType in range, and their rows follow the order of Commands.
    connect(CommandsLB, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (FFilling)
            return;
        auto &type = FFilter->PrinterTypes[size_t(FFilter->SelectedType)];
        int row = CommandsLB->row(item);
        if (row >= 0 && row < int(type.Commands.size()))
            type.Commands[size_t(row)].Trigger = item->checkState() == Qt::Checked;
    });
    connect(LoadB, &QToolButton::clicked, this, [this] { LoadSetup(); });
    connect(SaveB, &QToolButton::clicked, this, [this] { SaveSetup(); });
}

// Shows the commands of the filter's selected type; an index outside PrinterTypes leaves the list
// empty.
void TfrxPrnInit::FillCommands()
{
    // Each item is already in the list when its flags and check state are set, so both raise
    // itemChanged. Without this flag the first signal would find the item still unchecked and
    // clear Trigger before it is read below.
    FFilling = true;
    CommandsLB->clear();
    int t = FFilter->SelectedType;
    if (t >= 0 && t < int(FFilter->PrinterTypes.size()))
        for (const auto &command : FFilter->PrinterTypes[size_t(t)].Commands) {
            auto *item = new QListWidgetItem(command.Name, CommandsLB);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(command.Trigger ? Qt::Checked : Qt::Unchecked);
        }
    FFilling = false;
}

void TfrxPrnInit::LoadSetup()
{
    FileDialogOptions options;
    options.defaultExt = frxGet(8408);
    options.filter = frxGet(8409);
    options.fileMustExist = true;
    QString chosen;
    if (!CurrentUi().OpenFileDialog(options, chosen))
        return;
    if (!Said([&] { FFilter->LoadPrinterInit(chosen); }))
        return;
    // Loading may have changed the selected type. Setting the index by code does not emit
    // activated, so the commands have to be refilled by hand.
    TypeCB->setCurrentIndex(FFilter->SelectedType);
    FillCommands();
}

void TfrxPrnInit::SaveSetup()
{
    FileDialogOptions options;
    options.defaultExt = frxGet(8410);
    options.filter = frxGet(8411);
    options.overwritePrompt = true;
    QString chosen;
    if (!CurrentUi().SaveFileDialog(options, chosen))
        return;
    // The result is not needed: saving changes nothing that the dialog shows.
    Said([&] { FFilter->SavePrinterInit(chosen); });
}

// RunModal gives 1 for OK, the value of QDialog::Accepted. Opened with printer 2 and switched to
// 4, the dialog puts 2 back on any other result; after OK, 4 stays and the copies are stored.
bool TfrxPrnInit::Execute()
{
    bool ok = CurrentUi().RunModal(*this) == 1;
    if (ok)
        FFilter->Copies = CopiesE->value();
    else if (frxPrinters()->PrinterIndex() != FOldPrinter)
        frxPrinters()->SetPrinterIndex(FOldPrinter);
    return ok;
}

void TfrxPrnInit::keyPressEvent(QKeyEvent *event)
{
    // The shared export dialog keys come first; the base class sees only what they leave
    // unhandled.
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxPrnInit")))
        QDialog::keyPressEvent(event);
}

// ---- the filter's printer dialog ---------------------------------------------------------------

bool TfrxTXTExport::ExecutePrinterDialog()
{
    TfrxPrnInit dialog(this);
    return dialog.Execute();
}
