#pragma once

// The report library's printers: one process-wide list of the print system's queues, one of
// which is current, each a printer object through which pages are painted and raw jobs sent.
// Pages go through QPrinter on the queue; raw jobs go through the print system directly. Without
// any queue (or without a reachable server) the list holds one virtual printer that knows page
// geometry and prints nothing.
//
// Geometry is held in millimetres (whole millimetres as measured from the device), resolution in
// dots per inch. Paper and bin numbers are the ones templates store: 9 A4, 8 A3, 1 Letter, 256 a
// custom size; bins 7 automatic, 4 manual, 1 to 3 trays, 5 envelope, 11 large capacity; sizes and
// trays without such a number get numbers from 257 up.
//
// User-interface thread only.

#include <QByteArray>
#include <QList>
#include <QPageSize>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/Extended.h"
#include "report/core/PrinterDefaults.h"  // TPrinterOrientation, TfrxDuplexMode
#include "report/preview/CupsQueue.h"

class QPainter;
class QPrinter;
class QTemporaryFile;
class TfrxCustomPrinter;


// Which fields of the settings record the next job or page sets.
constexpr int DM_ORIENTATION = 0x0001;
constexpr int DM_PAPERSIZE = 0x0002;
constexpr int DM_PAPERLENGTH = 0x0004;
constexpr int DM_PAPERWIDTH = 0x0008;
constexpr int DM_COPIES = 0x0100;
constexpr int DM_DEFAULTSOURCE = 0x0200;
constexpr int DM_DUPLEX = 0x1000;

// Driver duplex values.
constexpr int DMDUP_SIMPLEX = 1;
constexpr int DMDUP_VERTICAL = 2;
constexpr int DMDUP_HORIZONTAL = 3;

constexpr int DMBIN_AUTO = 7;

// A printer's settings for the next page or job.
struct TfrxPrinterSettings {
    int Fields = 0;
    int PaperSize = 9;
    int PaperWidth = 0;  // custom size, 0.1 mm, portrait order
    int PaperLength = 0;
    int Orientation = 1; // 1 portrait, 2 landscape
    int Copies = 1;
    int DefaultSource = DMBIN_AUTO;
    int Duplex = DMDUP_SIMPLEX;
};

// Names with a number each (papers, bins), in the printer's order.
class TfrxNumberedList
{
public:
    int Count() const { return int(names_.size()); }
    const QStringList &Names() const { return names_; }
    QString Name(int i) const { return names_.value(i); }
    int Number(int i) const { return numbers_.value(i); }
    void Add(const QString &name, int number);
    void Clear();
    // Position of the entry with that number, -1 when none.
    int IndexOfNumber(int number) const;
    // Number of the entry with that name; the first entry's number when the name is not listed.
    int NumberOfName(const QString &name) const;

private:
    QStringList names_;
    QList<int> numbers_;
};

// The canvas on a printer: measures in the printer's resolution, and draws while a document is
// open. Its font is kept in the printer's vertical resolution at the same point size.
class TfrxPrinterCanvas : public QtCanvas
{
    KILNAR_CLASS(TfrxPrinterCanvas, QtCanvas)
public:
    explicit TfrxPrinterCanvas(TfrxCustomPrinter *printer);
    TfrxCustomPrinter *Printer() const { return printer_; }
    // The printer's device changed: new resolution, and painting through painter (or not).
    void Attach(QPainter *painter, int dpiX, int dpiY);
    void UpdateFont();

protected:
    void Changing() override;

private:
    TfrxCustomPrinter *printer_;
};

class TfrxCustomPrinter
{
public:
    TfrxCustomPrinter(const QString &name, const QString &port);
    virtual ~TfrxCustomPrinter();
    TfrxCustomPrinter(const TfrxCustomPrinter &) = delete;
    TfrxCustomPrinter &operator=(const TfrxCustomPrinter &) = delete;

    virtual void Init() = 0;
    virtual void Abort() = 0;
    virtual void BeginDoc() = 0;
    virtual void BeginPage() = 0;
    virtual void BeginRAWDoc() = 0;
    virtual void EndDoc() = 0;
    virtual void EndPage() = 0;
    virtual void EndRAWDoc() = 0;
    virtual void WriteRAWDoc(const QByteArray &buffer) = 0;
    virtual void SetViewParams(int paperSize, Extended paperWidth, Extended paperHeight,
                               TPrinterOrientation orientation) = 0;
    virtual void SetPrintParams(int paperSize, Extended paperWidth, Extended paperHeight,
                                TPrinterOrientation orientation, int bin, TfrxDuplexMode duplex, int copies) = 0;
    // The printer's own settings dialog; true when the user confirmed it.
    virtual bool PropertiesDlg() = 0;

    int BinIndex(int bin) const { return FBins.IndexOfNumber(bin); }
    int PaperIndex(int paper) const { return FPapers.IndexOfNumber(paper); }
    int BinNameToNumber(const QString &name) const { return FBins.NumberOfName(name); }
    int PaperNameToNumber(const QString &name) const { return FPapers.NumberOfName(name); }

    int Bin() const { return FBin; }
    int Duplex() const { return FDuplex; }
    const TfrxNumberedList &Bins() const { return FBins; }
    const TfrxNumberedList &Papers() const { return FPapers; }
    TfrxPrinterCanvas *Canvas() const { return FCanvas.get(); }
    TPrinterOrientation DefOrientation() const { return FDefOrientation; }
    int DefPaper() const { return FDefPaper; }
    Extended DefPaperWidth() const { return FDefPaperWidth; }
    Extended DefPaperHeight() const { return FDefPaperHeight; }
    int DefDuplex() const { return FDefDuplex; }
    int DefBin() const { return FDefBin; }
    QPoint DPI() const { return FDPI; }
    bool Initialized() const { return FInitialized; }
    QString Name() const { return FName; }
    int Paper() const { return FPaper; }
    Extended PaperWidth() const { return FPaperWidth; }
    Extended PaperHeight() const { return FPaperHeight; }
    Extended LeftMargin() const { return FLeftMargin; }
    Extended TopMargin() const { return FTopMargin; }
    Extended RightMargin() const { return FRightMargin; }
    Extended BottomMargin() const { return FBottomMargin; }
    TPrinterOrientation Orientation() const { return FOrientation; }
    QString Port() const { return FPort; }

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &fileName) { FFileName = fileName; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &title) { FTitle = title; }

protected:
    int FBin = -1;
    int FDuplex = -1;
    TfrxNumberedList FBins;
    TfrxNumberedList FPapers;
    std::unique_ptr<TfrxPrinterCanvas> FCanvas;
    TPrinterOrientation FDefOrientation = poPortrait;
    int FDefPaper = 0;
    Extended FDefPaperWidth = 0;
    Extended FDefPaperHeight = 0;
    int FDefDuplex = DMDUP_SIMPLEX;
    int FDefBin = DMBIN_AUTO;
    QPoint FDPI;
    QString FFileName;
    bool FInitialized = false;
    QString FName;
    int FPaper = 0;
    Extended FPaperWidth = 0;
    Extended FPaperHeight = 0;
    Extended FLeftMargin = 0;
    Extended FTopMargin = 0;
    Extended FRightMargin = 0;
    Extended FBottomMargin = 0;
    TPrinterOrientation FOrientation = poPortrait;
    QString FPort;
    QString FTitle;
};

// A queue of the print system.
class TfrxPrinter : public TfrxCustomPrinter
{
public:
    TfrxPrinter(const QString &name, const QString &port);
    ~TfrxPrinter() override;

    void Init() override;
    void Abort() override;
    void BeginDoc() override;
    void BeginPage() override;
    void BeginRAWDoc() override;
    void EndDoc() override;
    void EndPage() override;
    void EndRAWDoc() override;
    void WriteRAWDoc(const QByteArray &buffer) override;
    void SetViewParams(int paperSize, Extended paperWidth, Extended paperHeight,
                       TPrinterOrientation orientation) override;
    void SetPrintParams(int paperSize, Extended paperWidth, Extended paperHeight, TPrinterOrientation orientation,
                        int bin, TfrxDuplexMode duplex, int copies) override;
    bool PropertiesDlg() override;

    bool Printing() const { return FPrinting; }
    // The settings the next page or job gets.
    const TfrxPrinterSettings &Settings() const { return FSettings; }
    // The duplex modes the queue offers, as driver values (simplex always first).
    QList<int> DuplexModes() const { return FDuplexModes; }
    // The job option and value that select a bin on this queue; empty for automatic.
    QPair<QString, QString> BinOption(int bin) const;
    // The queue's device, for geometry (pages are painted on a device of the open job).
    QPrinter *Device() const { return FPrinter.get(); }

private:
    struct JobKey {
        int bin, duplex, copies;
        bool operator==(const JobKey &) const = default;
    };
    // Puts the settings on the QPrinter (the information or device context of the queue).
    void ApplySettings();
    bool UpdateDeviceCaps();
    QPageSize PageSizeOf(int paper) const;
    JobKey CurrentJobKey() const;
    void StartJob();
    void FinishJob();
    void SubmitSpoolFile(const QString &spoolFile);
    void RestoreDefaults();

    std::unique_ptr<QPrinter> FPrinter;    // the queue: geometry and resolution
    std::unique_ptr<QPrinter> FJobPrinter; // the open job's pages
    std::unique_ptr<QTemporaryFile> FSpoolFile;
    QString FJobMedia;
    std::unique_ptr<QPainter> FPainter;
    TfrxPrinterSettings FSettings;
    bool FPrinting = false;
    JobKey FJob{};
    int FPagesInJob = 0;
    QList<QPageSize> FPageSizes;   // per entry of Papers after the custom one
    QList<CupsTray> FTrays;        // per entry of Bins after the automatic one
    QList<int> FDuplexModes;
    CupsRawJob FRaw;
};

// Geometry without a device.
class TfrxVirtualPrinter : public TfrxCustomPrinter
{
public:
    using TfrxCustomPrinter::TfrxCustomPrinter;
    void Init() override;
    void Abort() override {}
    void BeginDoc() override {}
    void BeginPage() override {}
    void BeginRAWDoc() override {}
    void EndDoc() override {}
    void EndPage() override {}
    void EndRAWDoc() override {}
    void WriteRAWDoc(const QByteArray &) override {}
    void SetViewParams(int paperSize, Extended paperWidth, Extended paperHeight,
                       TPrinterOrientation orientation) override;
    void SetPrintParams(int paperSize, Extended paperWidth, Extended paperHeight, TPrinterOrientation orientation,
                        int bin, TfrxDuplexMode duplex, int copies) override;
    bool PropertiesDlg() override { return false; }
};

class TfrxPrinters
{
public:
    TfrxPrinters(); // lists the print system's queues
    ~TfrxPrinters();
    TfrxPrinters(const TfrxPrinters &) = delete;
    TfrxPrinters &operator=(const TfrxPrinters &) = delete;

    void FillPrinters();
    void Clear();
    TfrxCustomPrinter *GetItem(int index) const;
    TfrxCustomPrinter *operator[](int index) const { return GetItem(index); }
    int IndexOf(const QString &name) const;
    // -1 selects the default queue (none when it is not listed). The printer is initialised.
    void SetPrinterIndex(int index);
    int PrinterIndex() const { return FPrinterIndex; }
    TfrxCustomPrinter *GetCurrentPrinter() const { return GetItem(FPrinterIndex); }
    QString GetDefaultPrinter() const;
    const QStringList &Printers() const { return FPrinters; }
    int Count() const { return int(FPrinterList.size()); }
    bool HasPhysicalPrinters() const { return FHasPhysicalPrinters; }
    // Tests: the list becomes these printers (physical or not), the first one current; FillPrinters
    // brings back the print system's.
    void SetPrintersForTesting(std::vector<std::unique_ptr<TfrxCustomPrinter>> printers, bool physical);

private:
    std::vector<std::unique_ptr<TfrxCustomPrinter>> FPrinterList;
    QStringList FPrinters;
    int FPrinterIndex = -1;
    bool FHasPhysicalPrinters = false;
};

// The process-wide list, made on first use.
TfrxPrinters *frxPrinters();
