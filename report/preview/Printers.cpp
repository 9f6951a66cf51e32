/*
 * Keeps the list of printers and prints through them. TfrxPrinters builds the list from CUPS and
 * Qt, with a virtual printer when there is none, and initializes a printer when it is selected.
 * Callers set the page parameters, then go through BeginDoc, BeginPage, EndPage and EndDoc; Abort
 * drops the job instead. TfrxPrinter keeps the wanted settings in FSettings, applies them to
 * FPrinter for the geometry, and paints into a separate FJobPrinter whose PDF goes to the queue or
 * a chosen file. Its canvas borrows the painter of the job and must be detached before that
 * painter goes.
 */
#include "report/preview/Printers.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QPageLayout>
#include <QDir>
#include <QTemporaryFile>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

#include "platform/gui/Ui.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/PaperSizes.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/preview/PrinterPropertiesDialog.h"

namespace {

const QString kDefaultTitle = QStringLiteral("Zova Rizoza Document");
// Numbers from here on go to the sizes and trays whose own number is missing or already taken.
constexpr int kFirstOwnNumber = 257;

// No duplex and the automatic mode both count as simplex.
int DuplexValue(QPrinter::DuplexMode mode)
{
    switch (mode) {
    case QPrinter::DuplexLongSide:
        return DMDUP_VERTICAL;
    case QPrinter::DuplexShortSide:
        return DMDUP_HORIZONTAL;
    default:
        return DMDUP_SIMPLEX;
    }
}

Extended WholeMm(double mm)
{
    return Extended(Round(mm));
}

} // namespace

// --- TfrxNumberedList ---

void TfrxNumberedList::Add(const QString &name, int number)
{
    // Names and numbers are parallel lists, so an entry's position is the same in both.
    names_.append(name);
    numbers_.append(number);
}

void TfrxNumberedList::Clear()
{
    names_.clear();
    numbers_.clear();
}

// Gives the first match, or -1. Position 0 is the automatic bin or the custom paper, so callers
// looking for a real tray or size test for more than 0.
int TfrxNumberedList::IndexOfNumber(int number) const
{
    return int(numbers_.indexOf(number));
}

// An unknown name gives the number of the first entry, and an empty list gives 0.
int TfrxNumberedList::NumberOfName(const QString &name) const
{
    const qsizetype i = names_.indexOf(name);
    if (i >= 0)
        return numbers_[i];
    return numbers_.value(0);
}

// --- TfrxPrinterCanvas ---

TfrxPrinterCanvas::TfrxPrinterCanvas(TfrxCustomPrinter *printer)
    : QtCanvas(static_cast<QPaintDevice *>(nullptr), ckPrinter, 96), printer_(printer)
{
}

// A null painter detaches the canvas but still sets the resolution, so text can be measured
// without a job. The font is updated last because it reads the new resolution.
void TfrxPrinterCanvas::Attach(QPainter *painter, int dpiX, int dpiY)
{
    UsePainter(painter);
    SetResolution(dpiX, dpiY);
    UpdateFont();
}

void TfrxPrinterCanvas::UpdateFont()
{
    TFont *font = Font();
    if (font->PixelsPerInch() != DpiY()) {
        // The size is read before the resolution changes and set again after it, so the font keeps
        // its nominal size at the new resolution.
        const int size = font->Size();
        font->SetPixelsPerInch(DpiY());
        font->SetSize(size);
    }
}

// The font may have been replaced since Attach, so its resolution is matched before the base class
// handles the change.
void TfrxPrinterCanvas::Changing()
{
    UpdateFont();
    QtCanvas::Changing();
}

// --- TfrxCustomPrinter ---

TfrxCustomPrinter::TfrxCustomPrinter(const QString &name, const QString &port)
    : FCanvas(std::make_unique<TfrxPrinterCanvas>(this)), FName(name), FPort(port)
{
    // Both lists start with an entry that stands for no real tray or size. TfrxPrinter relies on
    // this: entry i of FBins belongs to FTrays[i - 1], and entry i of FPapers to FPageSizes[i -
    // 1].
    FBins.Add(frxResources()->Get(QStringLiteral("prDefault")), DMBIN_AUTO);
    FPapers.Add(frxResources()->Get(QStringLiteral("prCustom")), DMPAPER_USER);
}

TfrxCustomPrinter::~TfrxCustomPrinter() = default;

// --- TfrxVirtualPrinter ---

void TfrxVirtualPrinter::Init()
{
    if (FInitialized)
        return;
    FDPI = QPoint(600, 600);
    FCanvas->Attach(nullptr, 600, 600);
    FDefPaper = DMPAPER_A4;
    FDefOrientation = poPortrait;
    FDefPaperWidth = 210;
    FDefPaperHeight = 297;
    // The table leaves naming to the printer: without one the sizes get the page-size names of
    // their numbers, else their measures, so that every entry can be chosen by its name.
    for (const TPaperInfo &p : frxPaperTable()) {
        QString name = p.Name;
        const QPageSize::PageSizeId id = QPageSize::id(p.Typ);
        if (name.isEmpty() && id != QPageSize::Custom)
            name = QPageSize::name(id);
        // A name already in the list is replaced too, since NumberOfName would find only the first
        // of two equal names. The table holds tenths of a millimetre, so 2100 is passed as 210.0.
        if (name.isEmpty() || FPapers.Names().contains(name))
            name = QPageSize(QSizeF(p.X / 10.0, p.Y / 10.0), QPageSize::Millimeter).name();
        // If the name made from the measures is also taken, the number tells the two apart.
        if (FPapers.Names().contains(name))
            name += QStringLiteral(" (%1)").arg(p.Typ);
        FPapers.Add(name, p.Typ);
    }
    // -1 means that no bin or duplex mode has been chosen.
    FBin = -1;
    FDuplex = -1;
    FInitialized = true;
}

// A known paper takes its measures from the table and has them swapped for landscape, so A4
// becomes 297 by 210. Custom measures are used as given, already turned by the caller. A number
// the table lacks is treated as custom.
void TfrxVirtualPrinter::SetViewParams(int paperSize, Extended paperWidth, Extended paperHeight,
                                       TPrinterOrientation orientation)
{
    Extended w, h;
    if (paperSize != DMPAPER_USER && frxGetPaperDimensions(paperSize, w, h)) {
        if (orientation == poLandscape)
            std::swap(w, h);
        FPaperWidth = w;
        FPaperHeight = h;
        FPaper = paperSize;
    } else {
        FPaper = DMPAPER_USER;
        FPaperWidth = paperWidth;
        FPaperHeight = paperHeight;
    }
    FOrientation = orientation;
    FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 5;
}

// There is no device, so only the geometry and the bin are kept; duplex and copies are ignored.
void TfrxVirtualPrinter::SetPrintParams(int paperSize, Extended paperWidth, Extended paperHeight,
                                        TPrinterOrientation orientation, int bin, TfrxDuplexMode, int)
{
    SetViewParams(paperSize, paperWidth, paperHeight, orientation);
    FBin = bin;
}

// --- TfrxPrinter ---

TfrxPrinter::TfrxPrinter(const QString &name, const QString &port) : TfrxCustomPrinter(name, port) {}

TfrxPrinter::~TfrxPrinter()
{
    // The canvas lets go of the painter first, because it does not own it.
    FCanvas->Attach(nullptr, FDPI.x(), FDPI.y());
    if (FPainter)
        FPainter->end(); // the spool file goes with the printer, unsent
}

// Reads what the queue offers and its defaults. For a queue Qt does not know, FPrinter stays null:
// the methods that need it return early, and a later call tries again.
void TfrxPrinter::Init()
{
    if (FInitialized)
        return;
    const QPrinterInfo info = QPrinterInfo::printerInfo(FName);
    if (info.isNull())
        return;
    FPrinter = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    FPrinter->setFullPage(false);

    // Papers: the queue's sizes under the numbers templates store.
    int ownNumber = kFirstOwnNumber;
    for (const QPageSize &size : info.supportedPageSizes()) {
        int number = size.windowsId();
        // A size without a Windows number, or with one already listed, gets a number of its own,
        // so that each number leads to one size.
        if (number <= 0 || number == DMPAPER_USER || FPapers.IndexOfNumber(number) >= 0)
            number = ownNumber++;
        FPapers.Add(size.name(), number);
        // Appended together with the paper entry; the two lists must stay in step, one position
        // apart.
        FPageSizes.append(size);
    }
    // Bins: the queue's trays.
    const CupsQueueInfo queue = CupsReadQueue(FName);
    int defaultBin = DMBIN_AUTO;
    for (CupsTray tray : queue.Trays) {
        // The automatic bin is already the first entry.
        if (tray.Number == DMBIN_AUTO)
            continue;
        // The counter goes on from the papers, so a size and a tray never share one of these
        // numbers.
        if (tray.Number == 0 || FBins.IndexOfNumber(tray.Number) >= 0)
            tray.Number = ownNumber++;
        // Compared after the renumbering, so the default refers to the number the tray is listed
        // under.
        if (tray.Keyword == queue.DefaultTray)
            defaultBin = tray.Number;
        FBins.Add(tray.Name, tray.Number);
        FTrays.append(tray);
    }
    FDuplexModes.clear();
    // Simplex is offered even when the queue reports no duplex modes.
    FDuplexModes.append(DMDUP_SIMPLEX);
    for (QPrinter::DuplexMode mode : info.supportedDuplexModes()) {
        const int v = DuplexValue(mode);
        if (mode != QPrinter::DuplexAuto && !FDuplexModes.contains(v))
            FDuplexModes.append(v);
    }

    const int defPaperIndex = FPageSizes.indexOf(info.defaultPageSize());
    FSettings = TfrxPrinterSettings{};
    // The index is shifted by one for the custom entry: a default size at 3 in FPageSizes is entry
    // 4 in FPapers. A default the queue does not list becomes A4.
    FSettings.PaperSize = defPaperIndex >= 0 ? FPapers.Number(defPaperIndex + 1) : DMPAPER_A4;
    FSettings.Orientation = 1;
    FSettings.DefaultSource = defaultBin;
    FSettings.Duplex = DuplexValue(info.defaultDuplexMode());
    // UpdateDeviceCaps reads the page layout, so the settings must be applied before it runs.
    ApplySettings();
    if (!UpdateDeviceCaps()) {
        FPrinter.reset();
        return;
    }
    // The defaults are kept apart from FSettings, which each page changes; SetPrintParams falls
    // back on them and RestoreDefaults returns to them.
    FDefPaper = FSettings.PaperSize;
    FDefBin = FSettings.DefaultSource;
    FDefDuplex = FSettings.Duplex;
    FPaper = FDefPaper;
    FDefPaperWidth = FPaperWidth;
    FDefPaperHeight = FPaperHeight;
    FDefOrientation = poPortrait;
    FOrientation = FDefOrientation;
    FBin = -1;
    FDuplex = -1;
    FInitialized = true;
}

// Looks for a paper first among the queue's sizes, then by its Windows number in Qt, then in the
// paper table, and ends with A4. The custom size takes its measures from FSettings, in tenths of a
// millimetre, and also becomes A4 unless both are above zero.
QPageSize TfrxPrinter::PageSizeOf(int paper) const
{
    const int i = FPapers.IndexOfNumber(paper);
    if (i > 0)
        return FPageSizes[i - 1];
    if (paper != DMPAPER_USER) {
        const QPageSize::PageSizeId id = QPageSize::id(paper);
        if (id != QPageSize::Custom)
            return QPageSize(id);
        Extended w, h;
        if (frxGetPaperDimensions(paper, w, h))
            return QPageSize(QSizeF(w, h), QPageSize::Millimeter);
        return QPageSize(QPageSize::A4);
    }
    if (FSettings.PaperWidth > 0 && FSettings.PaperLength > 0)
        return QPageSize(QSizeF(FSettings.PaperWidth / 10.0, FSettings.PaperLength / 10.0), QPageSize::Millimeter);
    return QPageSize(QPageSize::A4);
}

// The margins come last, since the smallest margins are read from the layout with the new size and
// orientation.
void TfrxPrinter::ApplySettings()
{
    if (!FPrinter)
        return;
    FPrinter->setPageSize(PageSizeOf(FSettings.PaperSize));
    FPrinter->setPageOrientation(FSettings.Orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The margins are the device's unprintable edges, so the painter's origin is the printable corner.
    const QPageLayout layout = FPrinter->pageLayout();
    FPrinter->setPageMargins(layout.minimumMargins(), layout.units());
}

// Takes the resolution and the page geometry from FPrinter as it is set now, in whole millimetres.
// On failure it reports an error and leaves the earlier values in place.
bool TfrxPrinter::UpdateDeviceCaps()
{
    const int dpi = FPrinter ? FPrinter->resolution() : 0;
    if (dpi <= 0) {
        frxErrorMsg(QStringLiteral("Printer selected is not valid"));
        return false;
    }
    FDPI = QPoint(dpi, dpi);
    const QPageLayout layout = FPrinter->pageLayout();
    const QRectF full = layout.fullRect(QPageLayout::Millimeter);
    const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
    FPaperWidth = WholeMm(full.width());
    FPaperHeight = WholeMm(full.height());
    FLeftMargin = WholeMm(paint.left());
    FTopMargin = WholeMm(paint.top());
    // Calculated from the rounded values, so that both margins and the printable width add up to
    // the paper width. With 210 mm of paper and a printable width of 201.6 starting at 4.2, the
    // left margin is 4 and the right one 210 - 202 - 4 = 4.
    FRightMargin = FPaperWidth - WholeMm(paint.width()) - FLeftMargin;
    FBottomMargin = FPaperHeight - WholeMm(paint.height()) - FTopMargin;
    // During a job the canvas keeps drawing with the job's painter; otherwise it has none.
    FCanvas->Attach(FPainter && FPainter->isActive() ? FPainter.get() : nullptr, dpi, dpi);
    return true;
}

void TfrxPrinter::SetViewParams(int paperSize, Extended paperWidth, Extended paperHeight,
                                TPrinterOrientation orientation)
{
    if (!FPrinter)
        return;
    if (paperSize == DMPAPER_USER) {
        // The call with A4 sets the orientation, resolution and margins; the custom measures then
        // replace the paper size, and FPaper is set to custom below.
        SetViewParams(DMPAPER_A4, 0, 0, orientation);
        FPaperWidth = paperWidth;
        FPaperHeight = paperHeight;
    } else {
        FSettings.Fields = DM_ORIENTATION | DM_PAPERSIZE;
        FSettings.PaperSize = paperSize;
        FSettings.Orientation = orientation == poLandscape ? 2 : 1;
        ApplySettings();
        if (!UpdateDeviceCaps())
            return;
    }
    FPaper = paperSize;
    FOrientation = orientation;
}

// Sets up the next page and its job. A page from a named bin keeps that bin, even against the
// user's choice in PropertiesDlg, while for duplex the user's choice wins over the report's.
void TfrxPrinter::SetPrintParams(int paperSize, Extended paperWidth, Extended paperHeight,
                                 TPrinterOrientation orientation, int bin, TfrxDuplexMode duplex, int copies)
{
    if (!FPrinter)
        return;
    FSettings.Fields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
    if (paperSize == DMPAPER_USER) {
        FSettings.Fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        // The measures arrive as the turned page shows them, but the size is stored upright and
        // ApplySettings turns it. A landscape page of 297 by 210 mm is therefore stored as width
        // 2100 and length 2970.
        const Extended w = orientation == poLandscape ? paperHeight : paperWidth;
        const Extended h = orientation == poLandscape ? paperWidth : paperHeight;
        FSettings.PaperWidth = int(Round(w * 10));
        FSettings.PaperLength = int(Round(h * 10));
    } else {
        FSettings.PaperWidth = 0;
        FSettings.PaperLength = 0;
    }
    FSettings.PaperSize = paperSize;
    FSettings.Orientation = orientation == poLandscape ? 2 : 1;
    FSettings.Copies = copies;

    if (bin == DMBIN_AUTO)
        bin = FBin != -1 ? FBin : FDefBin;
    FSettings.DefaultSource = bin;

    // The report's modes lie one below the driver's, so the mode with value 3 gives 4, which is
    // turned into simplex below. Without a mode the queue's default applies.
    int dup = duplex != dmNone ? int(duplex) + 1 : FDefDuplex;
    if (FDuplex != -1)
        dup = FDuplex;
    else if (dup == 4)
        dup = DMDUP_SIMPLEX;
    if (dup != DMDUP_SIMPLEX)
        FSettings.Fields |= DM_DUPLEX;
    FSettings.Duplex = dup;

    ApplySettings();
    if (!UpdateDeviceCaps())
        return;
    FPaper = paperSize;
    FOrientation = orientation;
}

QPair<QString, QString> TfrxPrinter::BinOption(int bin) const
{
    const int i = FBins.IndexOfNumber(bin);
    // Covers an unknown bin (-1) and the automatic one (0): neither has an option, so the queue
    // picks the tray.
    if (i <= 0)
        return {};
    return {FTrays[i - 1].Option, FTrays[i - 1].Keyword};
}

// The settings that CUPS takes for a whole job. BeginPage compares them with those of the running
// job.
TfrxPrinter::JobKey TfrxPrinter::CurrentJobKey() const
{
    return {FSettings.DefaultSource, FSettings.Duplex, FSettings.Copies};
}

void TfrxPrinter::StartJob()
{
    // The pages are painted into a PDF file of our own and handed to the queue when the job ends,
    // so that an aborted job never reaches it and the queue's answer can be checked.
    FJobPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    FJobPrinter->setOutputFormat(QPrinter::PdfFormat);
    // The same resolution as the one the geometry was measured with, so positions and font sizes
    // hold for the PDF too.
    FJobPrinter->setResolution(FDPI.y());
    FJobPrinter->setFullPage(false);
    FJobPrinter->setDocName(FTitle.isEmpty() ? kDefaultTitle : FTitle);
    QString output = FFileName;
    if (output.isEmpty()) {
        FSpoolFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kilnar-print-XXXXXX.pdf"));
        // Opening creates the file and fixes its name. It is closed again because Qt writes the
        // PDF by name, while the object stays alive to remove the file later.
        if (!FSpoolFile->open())
            throw EPrinterError(QStringLiteral("Cannot create the spool file for \"%1\": %2").arg(FName, FSpoolFile->errorString()));
        output = FSpoolFile->fileName();
        FSpoolFile->close();
    }
    FJobPrinter->setOutputFileName(output);
    FJobPrinter->setPageLayout(FPrinter->pageLayout());

    FPainter = std::make_unique<QPainter>();
    if (!FPainter->begin(FJobPrinter.get())) {
        FPainter.reset();
        FSpoolFile.reset();
        throw EPrinterError(QStringLiteral("Cannot start printing on \"%1\"").arg(FName));
    }
    // The settings are copied now, because by the time the job is submitted FSettings may already
    // hold those of the next page.
    FJob = CurrentJobKey();
    FJobMedia = FPrinter->pageLayout().pageSize().key();
    FPagesInJob = 0;
    // Attaches the canvas to the new painter.
    UpdateDeviceCaps();
}

void TfrxPrinter::SubmitSpoolFile(const QString &spoolFile)
{
    // Names and values follow each other in one flat list, such as "copies", "2", "sides",
    // "one-sided", which the loop below reads in pairs.
    const auto add = [](QList<QByteArray> &list, const QString &name, const QString &value) {
        list << name.toUtf8() << value.toUtf8();
    };
    QList<QByteArray> pairs;
    add(pairs, QStringLiteral("copies"), QString::number(qMax(1, FJob.copies)));
    add(pairs, QStringLiteral("sides"),
        FJob.duplex == DMDUP_VERTICAL     ? QStringLiteral("two-sided-long-edge")
        : FJob.duplex == DMDUP_HORIZONTAL ? QStringLiteral("two-sided-short-edge")
                                          : QStringLiteral("one-sided"));
    if (!FJobMedia.isEmpty())
        add(pairs, QStringLiteral("media"), FJobMedia);
    const auto bin = BinOption(FJob.bin);
    if (!bin.first.isEmpty())
        add(pairs, bin.first, bin.second);
    cups_option_t *options = nullptr;
    int count = 0;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
        count = cupsAddOption(pairs[i].constData(), pairs[i + 1].constData(), count, &options);
    const QByteArray queue = FName.toUtf8();
    const QByteArray file = spoolFile.toLocal8Bit();
    const QByteArray title = (FTitle.isEmpty() ? kDefaultTitle : FTitle).toUtf8();
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), file.constData(), title.constData(), count, options);
    // cupsAddOption allocates the options, so they are freed before the result is checked and
    // possibly thrown on.
    cupsFreeOptions(count, options);
    // cupsPrintFile2 returns the job's number, or 0 on failure.
    if (job <= 0)
        throw EPrinterError(QStringLiteral("Cannot print on \"%1\": %2").arg(FName, CupsLastErrorText()));
}

// Ends the painting and hands the PDF to the queue. The order matters: the canvas lets go of the
// painter, the painter ends, and only then its device is destroyed. Without a painter there is no
// job and nothing happens.
void TfrxPrinter::FinishJob()
{
    if (!FPainter)
        return;
    FCanvas->Attach(nullptr, FDPI.x(), FDPI.y());
    const bool ended = FPainter->end();
    FPainter.reset();
    FJobPrinter.reset();
    // The spool file is removed when this call ends; the queue has its own copy by then.
    const std::unique_ptr<QTemporaryFile> spool = std::move(FSpoolFile);
    if (!ended)
        throw EPrinterError(QStringLiteral("Cannot finish printing on \"%1\"").arg(FName));
    // There is no spool file when the output went to a file the user chose, so nothing is sent to
    // the queue.
    if (spool)
        SubmitSpoolFile(spool->fileName());
}

void TfrxPrinter::BeginDoc()
{
    if (!FPrinter)
        return;
    FPrinting = true;
    StartJob();
}

// Starting the painter has already opened the first page of a job, so a new one is asked for only
// from the second page on. If pages 1 and 2 use one tray and page 3 another, the first two make
// one job and page 3 opens the next.
void TfrxPrinter::BeginPage()
{
    if (!FPainter)
        return;
    if (FPagesInJob > 0) {
        if (CurrentJobKey() != FJob) {
            // Bin, duplex and copies hold for a whole job here: the next page starts another.
            FinishJob();
            StartJob();
        } else {
            // A new layout takes effect with the page that follows, so it is set before newPage.
            FJobPrinter->setPageLayout(FPrinter->pageLayout());
            if (!FJobPrinter->newPage())
                throw EPrinterError(QStringLiteral("Cannot start a new page on \"%1\"").arg(FName));
            UpdateDeviceCaps();
        }
    }
    // StartJob sets the count to 0, so the first page of each job makes it 1.
    ++FPagesInJob;
}

// A page is ended by the next newPage or by the end of the job.
void TfrxPrinter::EndPage() {}

// Drops the bin and duplex mode chosen in PropertiesDlg as well, so they hold for one document
// only.
void TfrxPrinter::RestoreDefaults()
{
    FPrinting = false;
    FBin = -1;
    FDuplex = -1;
    FSettings.Fields |= DM_DEFAULTSOURCE | DM_DUPLEX;
    FSettings.DefaultSource = FDefBin;
    FSettings.Duplex = FDefDuplex;
    if (FPrinter) {
        ApplySettings();
        FCanvas->Attach(nullptr, FDPI.x(), FDPI.y());
    }
}

void TfrxPrinter::EndDoc()
{
    // The defaults come back even when the job fails, and the error still reaches the caller.
    try {
        FinishJob();
    } catch (...) {
        RestoreDefaults();
        throw;
    }
    RestoreDefaults();
}

// Does not go through FinishJob, which would send the pages to the queue.
void TfrxPrinter::Abort()
{
    if (FPainter) {
        FCanvas->Attach(nullptr, FDPI.x(), FDPI.y());
        FPainter->end();
        FPainter.reset();
        FJobPrinter.reset();
        FSpoolFile.reset(); // the spooled pages go unsent
    }
    RestoreDefaults();
}

// Raw data goes through FRaw as given, without the canvas or a PDF.
void TfrxPrinter::BeginRAWDoc()
{
    FRaw.Begin(FName, FTitle);
}

void TfrxPrinter::WriteRAWDoc(const QByteArray &buffer)
{
    FRaw.Write(buffer);
}

void TfrxPrinter::EndRAWDoc()
{
    FRaw.End();
}

// Returns true only after OK. The choices take effect with the next SetPrintParams and last until
// RestoreDefaults.
bool TfrxPrinter::PropertiesDlg()
{
    if (!FPrinter)
        return false;
    TfrxPrinterPropertiesDialog dialog(FName, FBins, FDuplexModes, QApplication::activeWindow());
    dialog.SetChoice(FSettings.DefaultSource, FSettings.Duplex);
    if (CurrentUi().RunModal(dialog) != QDialog::Accepted)
        return false;
    const int oldDuplex = FSettings.Duplex;
    FSettings.DefaultSource = dialog.ChosenBin();
    FSettings.Duplex = dialog.ChosenDuplex();
    FBin = FSettings.DefaultSource;
    // The duplex mode is recorded only when the user changed it, since a recorded mode overrides
    // the report's own. The bin is always recorded, as it only replaces the automatic one.
    if (FSettings.Duplex != oldDuplex)
        FDuplex = FSettings.Duplex;
    ApplySettings();
    return true;
}

// --- TfrxPrinters ---

TfrxPrinters::TfrxPrinters()
{
    FillPrinters();
}

TfrxPrinters::~TfrxPrinters() = default;

void TfrxPrinters::Clear()
{
    FPrinterList.clear();
    FPrinters.clear();
    FPrinterIndex = -1;
}

void TfrxPrinters::FillPrinters()
{
    Clear();
    FHasPhysicalPrinters = false;
    // The server's order, as its own tools list the queues; a queue Qt does not offer is left out.
    const QStringList qtNames = QPrinterInfo::availablePrinterNames();
    // If the server lists B, A, C and Qt knows A, B, D, the result is B, A, D: the names only Qt
    // knows come last, without a device address.
    QList<CupsQueueEntry> queues;
    for (const CupsQueueEntry &queue : CupsQueues()) {
        if (qtNames.contains(queue.Name))
            queues.append(queue);
    }
    for (const QString &name : qtNames) {
        if (std::none_of(queues.begin(), queues.end(), [&](const CupsQueueEntry &q) { return q.Name == name; }))
            queues.append({name, QString()});
    }
    for (const CupsQueueEntry &queue : queues) {
        // Creating a printer does not open its queue; that happens in Init, once it is selected.
        FPrinterList.push_back(std::make_unique<TfrxPrinter>(queue.Name, queue.DeviceUri));
        FPrinters.append(queue.Name);
    }
    if (!FPrinterList.empty()) {
        FHasPhysicalPrinters = true;
        SetPrinterIndex(IndexOf(GetDefaultPrinter()));
        // Without a default queue, or with one that is not listed, the first printer becomes
        // current.
        if (FPrinterIndex == -1)
            SetPrinterIndex(0);
    } else {
        // Also without a reachable print system there is a current printer: pages keep their geometry.
        const QString name = frxResources()->Get(QStringLiteral("prVirtual"));
        FPrinterList.push_back(std::make_unique<TfrxVirtualPrinter>(name, QString()));
        FPrinters.append(name);
        SetPrinterIndex(0);
    }
}

// Sets the list without calling Init on the printers, so the caller passes them ready for use.
void TfrxPrinters::SetPrintersForTesting(std::vector<std::unique_ptr<TfrxCustomPrinter>> printers, bool physical)
{
    Clear();
    for (auto &printer : printers) {
        FPrinters.append(printer->Name());
        FPrinterList.push_back(std::move(printer));
    }
    FHasPhysicalPrinters = physical;
    FPrinterIndex = FPrinterList.empty() ? -1 : 0;
}

// Gives null outside the list, which is also the answer while the index is -1.
TfrxCustomPrinter *TfrxPrinters::GetItem(int index) const
{
    if (index < 0 || index >= int(FPrinterList.size()))
        return nullptr;
    return FPrinterList[size_t(index)].get();
}

int TfrxPrinters::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < FPrinterList.size(); ++i) {
        if (FPrinterList[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// An index of -1 asks for the default queue and stays -1 if that is not listed. Selecting is what
// initializes a printer, and Init returns at once when that has been done.
void TfrxPrinters::SetPrinterIndex(int index)
{
    FPrinterIndex = index == -1 ? IndexOf(GetDefaultPrinter()) : index;
    if (TfrxCustomPrinter *printer = GetItem(FPrinterIndex))
        printer->Init();
}

QString TfrxPrinters::GetDefaultPrinter() const
{
    return CupsDefaultQueue();
}

namespace {
TfrxPrinters *gPrinters = nullptr;

void FreePrinters()
{
    delete gPrinters;
    gPrinters = nullptr;
}
} // namespace

TfrxPrinters *frxPrinters()
{
    // Created on first use, so the print system is not asked before it is needed. The pointer is
    // set only after the constructor has finished, so code running inside it must not call this
    // function.
    if (!gPrinters) {
        gPrinters = new TfrxPrinters;
        // The printers' devices belong to the application object: they go before it does.
        qAddPostRoutine(FreePrinters);
    }
    return gPrinters;
}
