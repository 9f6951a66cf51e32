/*
 * Builds the print dialog, fills it from the current printer and the report's options, and turns
 * the user's input back into those options. The constructor creates the widgets and fills the
 * lists; showEvent loads the report's choices, and done checks the fields before it stores them or
 * puts the earlier printer back. Selecting a printer changes the shared frxPrinters() index at
 * once, so the sheet list, the port text and the properties button work on that printer. Combo
 * positions double as stored values, so the order in which entries are added must match the enums
 * they are cast to.
 */
#include "report/preview/PrintDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <limits>

#include "platform/gui/Ui.h"
#include "report/core/PaperSizes.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/preview/NumberFields.h"
#include "report/preview/Printers.h"

namespace {

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// The print modes drawn as sheets: one page, a page over four sheets, four pages on one sheet,
// a page stretched onto a sheet.
QPixmap PrintModePicture(int mode)
{
    // The picture has the same 64 by 32 size as the icon size of PrintModeCB, so it is shown
    // unscaled.
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(32, 32, 32));
    const QColor paper(250, 250, 250), page(120, 150, 220);
    // With this thin pen drawRect reaches one pixel beyond the width and height it is given, so
    // the outline is drawn one pixel smaller to stay inside the filled area.
    auto sheet = [&](QRect r, const QColor &fill) {
        p.fillRect(r, fill);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    };
    switch (mode) {
    case 0:
        sheet(QRect(24, 2, 20, 28), paper);
        p.fillRect(QRect(28, 6, 12, 20), page);
        break;
    case 1:
        sheet(QRect(2, 2, 26, 28), page);
        // The column is i % 2 and the row i / 2, so i = 3 puts the last sheet at x = 34 + 14 = 48
        // and y = 2 + 15 = 17.
        for (int i = 0; i < 4; ++i)
            sheet(QRect(34 + (i % 2) * 14, 2 + (i / 2) * 15, 13, 14), paper);
        break;
    case 2:
        for (int i = 0; i < 4; ++i)
            sheet(QRect(2 + (i % 2) * 11, 2 + (i / 2) * 15, 10, 13), page);
        sheet(QRect(36, 2, 24, 28), paper);
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRect(38 + (i % 2) * 11, 4 + (i / 2) * 13, 9, 11), page);
        break;
    default:
        sheet(QRect(6, 10, 14, 18), page);
        sheet(QRect(36, 2, 22, 28), paper);
        p.fillRect(QRect(38, 4, 18, 24), page);
        p.drawLine(22, 16, 32, 16);
        p.drawLine(29, 13, 32, 16);
        p.drawLine(29, 19, 32, 16);
        break;
    }
    return QPixmap::fromImage(image);
}

// Copies side by side, collated (1 2 3, 1 2 3) or not (1 1, 2 2, 3 3).
QPixmap CopiesPicture(bool collate)
{
    QImage image(96, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(32, 32, 32));
    QFont f = p.font();
    f.setPixelSize(9);
    p.setFont(f);
    // Row 0 holds the uncollated page order and row 1 the collated one.
    const int order[2][6] = {{1, 1, 2, 2, 3, 3}, {1, 2, 3, 1, 2, 3}};
    for (int i = 0; i < 6; ++i) {
        // Six overlapping sheets form two stacks of three: each sheet sits 3 pixels lower than the
        // one before, and i / 3 adds a 2 pixel gap before the second stack. Sheet 3 starts at x =
        // 2 + 45 + 2 = 49 and is back at y = 6.
        const QRect r(2 + i * 15 + (i / 3) * 2, 6 + (i % 3) * 3, 13, 22);
        p.fillRect(r, QColor(250, 250, 250));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawText(r, Qt::AlignCenter, QString::number(order[collate ? 1 : 0][i]));
    }
    return QPixmap::fromImage(image);
}

// Replaces the last extension of the file name, or adds one when there is none: "/tmp/a.b.txt"
// with ".prn" becomes "/tmp/a.b.prn". The dot is looked for in the name alone, so a dot in a
// directory name does no harm.
QString WithExtension(const QString &path, const QString &ext)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 starts a hidden file's name and is no extension, so ".job" becomes
    // ".job.prn".
    const QString base = dot > 0 ? name.left(dot) : name;
    // The directory part is cut from the path as given, with its separator, so it is neither
    // normalized nor made absolute.
    const QString dir = path.left(path.size() - name.size());
    return dir + base + ext;
}

} // namespace

TfrxPrintDialog::TfrxPrintDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxPrintDialog"));
    setWindowTitle(frxGet(200));
    setLayoutDirection(QApplication::layoutDirection());

    auto *grid = new QGridLayout(this);

    // Printer
    auto *printerBox = new QGroupBox(this);
    Label12 = new QLabel(frxGet(201), printerBox);
    NameL = new QLabel(frxGet(212), printerBox);
    PrintersCB = new QComboBox(printerBox);
    PrintersCB->setObjectName(QStringLiteral("PrintersCB"));
    PrintersCB->setIconSize(QSize(16, 16));
    PropButton = new QPushButton(frxGet(209), printerBox);
    PropButton->setObjectName(QStringLiteral("PropButton"));
    WhereL = new QLabel(frxGet(208), printerBox);
    WhereL1 = new QLabel(printerBox);
    // A device address can be long: it takes the room there is, shortened in the middle, and
    // shows whole as the tooltip.
    WhereL1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The layout decides the label's width later than the text is set, so eventFilter shortens the
    // port anew at each resize.
    WhereL1->installEventFilter(this);
    WhereL1->setObjectName(QStringLiteral("WhereL1"));
    FileCB = new QCheckBox(frxGet(210), printerBox);
    FileCB->setObjectName(QStringLiteral("FileCB"));
    // The text of Label12 serves as the title of the box, and the label itself stays hidden.
    printerBox->setTitle(Label12->text());
    Label12->hide();
    {
        auto *g = new QGridLayout(printerBox);
        g->addWidget(NameL, 0, 0);
        g->addWidget(PrintersCB, 0, 1);
        g->addWidget(PropButton, 0, 2);
        g->addWidget(WhereL, 1, 0);
        g->addWidget(WhereL1, 1, 1);
        g->addWidget(FileCB, 1, 2);
        g->setColumnStretch(1, 1);
    }
    grid->addWidget(printerBox, 0, 0, 1, 2);

    // Pages
    auto *pagesBox = new QGroupBox(frxGet(202), this);
    Label1 = new QLabel(pagesBox);
    Label1->hide();
    AllRB = new QRadioButton(frxGet(3), pagesBox);
    AllRB->setObjectName(QStringLiteral("AllRB"));
    AllRB->setChecked(true);
    CurPageRB = new QRadioButton(frxGet(4), pagesBox);
    CurPageRB->setObjectName(QStringLiteral("CurPageRB"));
    PageNumbersRB = new QRadioButton(frxGet(5), pagesBox);
    PageNumbersRB->setObjectName(QStringLiteral("PageNumbersRB"));
    PageNumbersE = new QLineEdit(pagesBox);
    PageNumbersE->setObjectName(QStringLiteral("PageNumbersE"));
    PageNumbersE->installEventFilter(this);
    // This only limits the characters that can be typed. Input such as "5-,," still passes here,
    // and the ranges are checked in done.
    PageNumbersE->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,\\- ]*")), PageNumbersE));
    DescrL = new QLabel(frxGet(9), pagesBox);
    DescrL->setWordWrap(true);
    {
        auto *g = new QGridLayout(pagesBox);
        g->addWidget(AllRB, 0, 0, 1, 2);
        g->addWidget(CurPageRB, 1, 0, 1, 2);
        g->addWidget(PageNumbersRB, 2, 0);
        g->addWidget(PageNumbersE, 2, 1);
        g->addWidget(DescrL, 3, 0, 1, 2);
    }
    grid->addWidget(pagesBox, 1, 0);

    // Copies
    auto *copiesBox = new QGroupBox(frxGet(205), this);
    Label2 = new QLabel(copiesBox);
    Label2->hide();
    CopiesL = new QLabel(frxGet(203), copiesBox);
    CopiesE = new QSpinBox(copiesBox);
    CopiesE->setObjectName(QStringLiteral("CopiesE"));
    CopiesE->setRange(1, 1000);
    frxKeepTypedValue(CopiesE);
    CopiesL->setBuddy(CopiesE);
    CollateCB = new QCheckBox(frxGet(204), copiesBox);
    CollateCB->setObjectName(QStringLiteral("CollateCB"));
    CollateCB->setChecked(true);
    CopiesPB = new QLabel(copiesBox);
    CopiesPB->setObjectName(QStringLiteral("CopiesPB"));
    {
        auto *g = new QGridLayout(copiesBox);
        g->addWidget(CopiesL, 0, 0);
        g->addWidget(CopiesE, 0, 1);
        g->addWidget(CopiesPB, 1, 0);
        g->addWidget(CollateCB, 1, 1);
    }
    grid->addWidget(copiesBox, 1, 1);

    // Print mode
    ScaleGB = new QGroupBox(frxGet(213), this);
    PrintModeCB = new QComboBox(ScaleGB);
    PrintModeCB->setObjectName(QStringLiteral("PrintModeCB"));
    PrintModeCB->setIconSize(QSize(64, 32));
    PagSizeL = new QLabel(frxGet(214), ScaleGB);
    PagPageSizeCB = new QComboBox(ScaleGB);
    PagPageSizeCB->setObjectName(QStringLiteral("PagPageSizeCB"));
    {
        auto *g = new QGridLayout(ScaleGB);
        g->addWidget(PrintModeCB, 0, 0, 1, 2);
        g->addWidget(PagSizeL, 1, 0);
        g->addWidget(PagPageSizeCB, 1, 1);
        g->setColumnStretch(1, 1);
    }
    grid->addWidget(ScaleGB, 2, 0);

    // Other
    OtherGB = new QGroupBox(frxGet(207), this);
    PrintL = new QLabel(frxGet(206), OtherGB);
    PrintPagesCB = new QComboBox(OtherGB);
    PrintPagesCB->setObjectName(QStringLiteral("PrintPagesCB"));
    OrderL = new QLabel(frxGet(211), OtherGB);
    OrderCB = new QComboBox(OtherGB);
    OrderCB->setObjectName(QStringLiteral("OrderCB"));
    DuplexL = new QLabel(frxGet(216), OtherGB);
    DuplexCB = new QComboBox(OtherGB);
    DuplexCB->setObjectName(QStringLiteral("DuplexCB"));
    {
        auto *g = new QGridLayout(OtherGB);
        g->addWidget(PrintL, 0, 0);
        g->addWidget(PrintPagesCB, 0, 1);
        g->addWidget(OrderL, 1, 0);
        g->addWidget(OrderCB, 1, 1);
        g->addWidget(DuplexL, 2, 0);
        g->addWidget(DuplexCB, 2, 1);
        g->setColumnStretch(1, 1);
    }
    grid->addWidget(OtherGB, 2, 1);

    OkB = new QPushButton(frxGet(1), this);
    OkB->setObjectName(QStringLiteral("OkB"));
    OkB->setDefault(true);
    CancelB = new QPushButton(frxGet(2), this);
    CancelB->setObjectName(QStringLiteral("CancelB"));
    {
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(OkB);
        buttons->addWidget(CancelB);
        grid->addLayout(buttons, 3, 0, 1, 2);
    }
    // QDialog's accept and reject both end in done, which is therefore the one place where closing
    // is handled.
    connect(OkB, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);

    // Position 0 is direct and 1 is reverse, as LoadChoices and StoreChoices read them.
    for (const char *name : {"poDirect", "poReverse"})
        OrderCB->addItem(Res(name));
    // StoreChoices casts the position to TfrxPrintPages, so the entries must keep the order of
    // that enum.
    for (const char *name : {"ppAll", "ppOdd", "ppEven"})
        PrintPagesCB->addItem(Res(name));
    PrintPagesCB->setCurrentIndex(0);
    // The positions 0 to 3 are the values of the Duplex member; PropButtonClick computes them from
    // the printer's duplex value.
    for (const char *name : {"dupDefault", "dupVert", "dupHorz", "dupSimpl"})
        DuplexCB->addItem(Res(name));
    DuplexCB->setCurrentIndex(0);
    // The counter picks the picture that belongs to the entry. The position is also cast to
    // TfrxPrintMode when the choices are stored.
    int mode = 0;
    for (const char *name : {"pmDefault", "pmSplit", "pmJoin", "pmScale"})
        PrintModeCB->addItem(QIcon(PrintModePicture(mode++)), Res(name));

    const QList<QImage> &glyphs = frxResources()->GetPreviewButtonImages();
    // With fewer than three preview images the printers are listed without an icon.
    const QIcon printerIcon = glyphs.size() > 2 ? QIcon(QPixmap::fromImage(glyphs[2])) : QIcon();
    for (const QString &name : frxPrinters()->Printers())
        PrintersCB->addItem(printerIcon, name);
    PrintersCB->setCurrentIndex(frxPrinters()->PrinterIndex());
    // Setting the index in code does not emit activated, so the handler is called by hand to fill
    // the port and the sheet list.
    PrintersCBClick();
    // Taken after the handler ran: when no entry was current, SetPrinterIndex(-1) has by then
    // looked up the default printer, and that index is the one Cancel returns to.
    SavedPrinterIndex = frxPrinters()->PrinterIndex();
    CollateCBClick();
    // Comes last, since the size depends on the texts and list entries set above.
    FitToTexts();

    // activated is emitted for the user's choices only, so LoadChoices can set these combos
    // without running the handlers. toggled also fires for changes made in code, which keeps the
    // collation picture right while loading.
    connect(PrintersCB, &QComboBox::activated, this, [this] { PrintersCBClick(); });
    connect(PrintModeCB, &QComboBox::activated, this, [this] { PrintModeCBClick(); });
    connect(PropButton, &QPushButton::clicked, this, [this] { PropButtonClick(); });
    connect(CollateCB, &QCheckBox::toggled, this, [this] { CollateCBClick(); });
    // Works together with eventFilter, where focus in the field selects this button. The two do
    // not loop, because checking a button that is already checked emits nothing.
    connect(PageNumbersRB, &QRadioButton::toggled, this, [this](bool on) {
        if (on && isVisible())
            PageNumbersE->setFocus();
    });
}

TfrxCustomPrinter *TfrxPrintDialog::Printer() const
{
    return frxPrinters()->GetCurrentPrinter();
}

// Walks the papers in the order in which PrintersCBClick lists them and skips the custom size as
// it does. With the papers custom, Letter and A4, Letter is at 1 and A4 at 2. Returns -1 for a
// paper the printer lacks, for the custom size and without a printer.
int TfrxPrintDialog::SheetIndexOf(int paper) const
{
    const TfrxCustomPrinter *printer = Printer();
    if (!printer)
        return -1;
    int combo = 1;
    for (int i = 0; i < printer->Papers().Count(); ++i) {
        if (printer->Papers().Number(i) == DMPAPER_USER)
            continue;
        if (printer->Papers().Number(i) == paper)
            return combo;
        ++combo;
    }
    return -1;
}

// Makes the chosen printer current and rebuilds what depends on it. The selected sheet survives
// the change when the new printer has the same paper number.
void TfrxPrintDialog::PrintersCBClick()
{
    // The sheet is remembered by number, as its name and position may differ on the next printer.
    // This must happen before SetPrinterIndex, while Printer() is still the one the listed names
    // come from. Entry 0, the default sheet, is not remembered.
    int remembered = -1;
    if (PagPageSizeCB->currentIndex() > 0 && Printer())
        remembered = Printer()->PaperNameToNumber(PagPageSizeCB->currentText());

    frxPrinters()->SetPrinterIndex(PrintersCB->currentIndex());
    TfrxCustomPrinter *printer = Printer();
    // The tooltip holds the full port, and ElidePort takes its text from there, so it must be set
    // first.
    WhereL1->setToolTip(printer ? printer->Port() : QString());
    ElidePort();

    PagPageSizeCB->clear();
    PagPageSizeCB->addItem(Res("pgDefault"));
    if (printer) {
        for (int i = 0; i < printer->Papers().Count(); ++i) {
            if (printer->Papers().Number(i) != DMPAPER_USER)
                PagPageSizeCB->addItem(printer->Papers().Name(i));
        }
    }
    // A remembered paper that is not on the new printer falls back to entry 0.
    const int at = remembered >= 0 ? SheetIndexOf(remembered) : -1;
    PagPageSizeCB->setCurrentIndex(at > 0 ? at : 0);
}

// The default mode has no sheet of its own, so the list goes back to entry 0 and is disabled. The
// other modes need a sheet: if none is chosen yet, A4 is proposed when the printer has it, while
// an earlier choice is kept.
void TfrxPrintDialog::PrintModeCBClick()
{
    if (PrintModeCB->currentIndex() == 0) {
        PagPageSizeCB->setCurrentIndex(0);
        PagPageSizeCB->setEnabled(false);
        return;
    }
    PagPageSizeCB->setEnabled(true);
    if (PagPageSizeCB->currentIndex() == 0) {
        const int a4 = SheetIndexOf(DMPAPER_A4);
        if (a4 > 0)
            PagPageSizeCB->setCurrentIndex(a4);
    }
}

void TfrxPrintDialog::PropButtonClick()
{
    TfrxCustomPrinter *printer = Printer();
    if (!printer)
        return;
    printer->PropertiesDlg();
    // Converts the driver value to a combo position: simplex (1) becomes 3, vertical (2) becomes 1
    // and horizontal (3) becomes 2. A printer without a duplex choice, marked by -1, gives -2, and
    // the combo stays as it is.
    const int d = printer->Duplex() == DMDUP_SIMPLEX ? 3 : printer->Duplex() - 1;
    if (d > 0) {
        Duplex = d;
        DuplexCB->setCurrentIndex(d);
    }
}

void TfrxPrintDialog::CollateCBClick()
{
    CopiesPB->setPixmap(CopiesPicture(CollateCB->isChecked()));
}

// Null without a report; LoadChoices and StoreChoices then leave the options alone.
TfrxPrintOptions *TfrxPrintDialog::Options() const
{
    return Report ? Report->PrintOptions() : nullptr;
}

void TfrxPrintDialog::LoadChoices()
{
    const TfrxPrintOptions *o = Options();
    if (!o)
        return;
    // The spin box limits the value to its range of 1 to 1000.
    CopiesE->setValue(o->Copies);
    CollateCB->setChecked(o->Collate);
    PageNumbersE->setText(o->PageNumbers);
    // An empty string stands for all pages and leaves the radio buttons as they are. A page stored
    // through CurPageRB comes back here as a typed number.
    if (!o->PageNumbers.isEmpty())
        PageNumbersRB->setChecked(true);
    PrintPagesCB->setCurrentIndex(o->PrintPages);
    OrderCB->setCurrentIndex(o->Reverse ? 1 : 0);
    PrintModeCB->setCurrentIndex(o->PrintMode);
    DuplexCB->setCurrentIndex(Duplex);
    // Must run before the sheet is selected below, because it enables the list and may select
    // entry 0 or A4 itself.
    PrintModeCBClick();
    if (o->PrintMode != pmDefault && Printer()) {
        // A listed paper selects its own entry, the custom size the first real paper, and a paper
        // the printer lacks the default sheet.
        const int index = Printer()->PaperIndex(o->PrintOnSheet);
        // Entry 0 shifts the printer's papers by one, and the custom size, which is not listed,
        // takes one off again for the papers after it. With custom, Letter and A4, A4 has index 2
        // and gets 2 + 1 - 1 = 2. A missing paper has index -1 and gets 0.
        int combo = index + 1;
        const int custom = Printer()->PaperIndex(DMPAPER_USER);
        if (custom >= 0 && custom < index)
            --combo;
        PagPageSizeCB->setCurrentIndex(combo);
    }
}

void TfrxPrintDialog::StoreChoices()
{
    // Stored before the check for options, so the caller can read the duplex mode even without a
    // report.
    Duplex = DuplexCB->currentIndex();
    TfrxPrintOptions *o = Options();
    if (!o)
        return;
    o->Copies = CopiesE->value();
    o->Collate = CollateCB->isChecked();
    if (AllRB->isChecked()) {
        o->PageNumbers.clear();
    } else if (CurPageRB->isChecked()) {
        // Report is not null here, since Options() has returned its options. The current page is
        // stored as a fixed number, or as page 1 without preview pages.
        TfrxCustomPreviewPages *pages = Report->PreviewPages();
        o->PageNumbers = QString::number(pages ? pages->PreviewPageNo : 1);
    } else {
        o->PageNumbers = PageNumbersE->text();
    }
    o->PrintPages = TfrxPrintPages(PrintPagesCB->currentIndex());
    o->Reverse = OrderCB->currentIndex() == 1;
    o->PrintMode = TfrxPrintMode(PrintModeCB->currentIndex());
    // "pgDefault" is no paper's name and gives the first entry's number, the custom size, which
    // the print run reads as the printer's current sheet.
    if (TfrxCustomPrinter *printer = Printer())
        o->PrintOnSheet = printer->PaperNameToNumber(PagPageSizeCB->currentText());
}

void TfrxPrintDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loading waits until the dialog is shown, because Report and Duplex are set after
    // construction. Spontaneous events come from the window system, for instance when a minimized
    // window is restored, and loading then would discard what the user has entered.
    if (!event->spontaneous())
        LoadChoices();
}

// Returning before QDialog::done keeps the dialog open, which is how wrong input is sent back to
// the user. The fields are checked before the file question, so nobody picks a file for input that
// is then refused.
void TfrxPrintDialog::done(int result)
{
    if (result == QDialog::Accepted) {
        TfrxCustomPreviewPages *pages = Report ? Report->PreviewPages() : nullptr;
        // Without a page count there is no upper limit to check the numbers against.
        const int lastPage = pages && pages->GetCount() > 0 ? pages->GetCount() : std::numeric_limits<int>::max();
        if ((PageNumbersRB->isChecked()
             && !frxCheckPageNumbers(PageNumbersE, frxFieldName(PageNumbersE, PageNumbersRB->text()), lastPage))
            || !frxCheckSpinBox(CopiesE, frxFieldName(CopiesE)))
            return;
        TfrxCustomPrinter *printer = Printer();
        // Clears the file of an earlier run, so that the job goes to the queue unless a file is
        // chosen below.
        if (printer)
            printer->SetFileName(QString());
        if (FileCB->isChecked()) {
            FileDialogOptions options;
            options.title = frxGet(507);
            options.filter = frxGet(510);
            QString chosen;
            if (CurrentUi().SaveFileDialog(options, chosen)) {
                if (printer)
                    printer->SetFileName(WithExtension(chosen, QStringLiteral(".prn")));
            } else {
                // Cancelling the file question cancels the whole dialog: the earlier printer comes
                // back and no choices are stored.
                result = QDialog::Rejected;
            }
        }
    }
    if (result != QDialog::Accepted)
        frxPrinters()->SetPrinterIndex(SavedPrinterIndex);
    else
        StoreChoices();
    QDialog::done(result);
}

// Other keys go on to QDialog, which handles Enter and Escape.
void TfrxPrintDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        frxResources()->Help(QStringLiteral("TfrxPrintDialog"));
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrxPrintDialog::ElidePort()
{
    // The text is shortened from the full address in the tooltip. Starting from the label's own
    // text would lose more at each resize and never grow back.
    WhereL1->setText(WhereL1->fontMetrics().elidedText(WhereL1->toolTip(), Qt::ElideMiddle, WhereL1->width()));
}

// Polishing applies the style and its fonts, and activating the layout refreshes the size hints;
// both must precede the measuring.
void TfrxPrintDialog::FitToTexts()
{
    // The dialog's own size, grown where the texts of the loaded language need more; the page
    // list hint wraps, so the height follows from the width. The user does not resize it.
    ensurePolished();
    layout()->activate();
    const int width = qMax(557, minimumSizeHint().width());
    setFixedSize(width, qMax(333, heightForWidth(width)));
}

// Only reacts to the events and passes them on, so the label still resizes and the field still
// takes the focus.
bool TfrxPrintDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == WhereL1 && event->type() == QEvent::Resize)
        ElidePort();
    if (watched == PageNumbersE && event->type() == QEvent::FocusIn)
        PageNumbersRB->setChecked(true);
    return QDialog::eventFilter(watched, event);
}
