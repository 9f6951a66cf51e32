#pragma once

// The four option objects of a report: engine, preview, printing and the report's own
// information with its password check.

#include <QString>

#include <functional>
#include <memory>

#include "platform/rtl/Extended.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/PrinterDefaults.h"  // TfrxDuplexMode
#include "report/core/Utils.h"

class TPicture;
class TfrxComponent;
class IniFile;

class TfrxEngineOptions : public TPersistent
{
    KILNAR_CLASS(TfrxEngineOptions, TPersistent)
public:
    TfrxEngineOptions();
    static void PublishProperties(TPublisher<TfrxEngineOptions> &p);
    // Copies the published fields; DestroyForms, SearchGlobalDataSets and WorkerThreadMode stay.
    void Assign(TPersistent *source) override;
    // ConvertNulls True, IgnoreDevByZero and DoublePass False; nothing else.
    void Clear();

    // A view of NewSilentMode: True exactly for simSilent; False writes simMessageBoxes.
    bool SilentMode() const { return NewSilentMode == simSilent; }
    void SetSilentMode(bool value) { NewSilentMode = value ? simSilent : simMessageBoxes; }

    bool ConvertNulls = true;
    bool DoublePass = false;
    qint32 MaxMemSize = 10;
    bool PrintIfEmpty = true;
    TfrxSilentMode NewSilentMode = simMessageBoxes;
    QString TempDir;
    bool UseFileCache = false;
    bool IgnoreDevByZero = false;
    bool DestroyForms = true;
    bool SearchGlobalDataSets = true;
    bool WorkerThreadMode = false;
};

enum TfrxPreviewButton {
    pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, pbEdit,
    pbNavigator, pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail
};
using TfrxPreviewButtons = TSet<TfrxPreviewButton>;
enum TfrxZoomMode { zmDefault, zmWholePage, zmPageWidth, zmManyPages };

class TfrxPreviewOptions : public TPersistent
{
    KILNAR_CLASS(TfrxPreviewOptions, TPersistent)
public:
    TfrxPreviewOptions();
    static void PublishProperties(TPublisher<TfrxPreviewOptions> &p);
    // Copies every field.
    void Assign(TPersistent *source) override;
    // The outline and thumbnail settings and the page cache.
    void Clear();

    bool AllowEdit = true;
    TfrxPreviewButtons Buttons;
    bool DoubleBuffered = true;
    bool Maximized = true;
    bool MDIChild = false;
    bool Modal = true;
    bool OutlineExpand = true;
    bool OutlineVisible = false;
    qint32 OutlineWidth = 120;
    qint32 PagesInCache = 50;
    bool ThumbnailVisible = false;
    bool ShowCaptions = false;
    Extended Zoom = 1.0;
    TfrxZoomMode ZoomMode = zmDefault;
    bool PictureCacheInFile = false;
    // Read by the preview.
    bool RTLPreview = false;
};

enum TfrxPrintMode { pmDefault, pmSplit, pmJoin, pmScale };
enum TfrxPrintPages { ppAll, ppOdd, ppEven };

class TfrxPrintOptions : public TPersistent
{
    KILNAR_CLASS(TfrxPrintOptions, TPersistent)
public:
    TfrxPrintOptions();
    static void PublishProperties(TPublisher<TfrxPrintOptions> &p);
    void Assign(TPersistent *source) override;
    void Clear();

    qint32 Copies = 1;
    bool Collate = true;
    QString PageNumbers;
    QString Printer;
    TfrxPrintMode PrintMode = pmDefault;
    qint32 PrintOnSheet = 0;
    TfrxPrintPages PrintPages = ppAll;
    bool Reverse = false;
    bool ShowDialog = true;
    bool SwapPageSize = false;
    // Kept for printing. The duplex mode chosen in the print dialog outlives the run that restores
    // the other options; the overlap (mm) of a page split over sheets is copied and kept.
    TfrxDuplexMode DuplexOverride = dmNone;
    bool Printed = false;
    qint32 SplitOverlap = 3;
    // A print-to-file name for the printer; not copied.
    QString PrintFileName;
};

// What the owning report answers for the connection look-up; the report component implements it.
class TfrxConnectionLookupSource
{
public:
    virtual ~TfrxConnectionLookupSource() = default;
    // Whether the report's OnConnectionLookup event is assigned, and raising it.
    virtual bool HasConnectionLookup() const = 0;
    virtual void ConnectionLookup(const QString &connectionString) = 0;
    // The settings store of the report's path.
    virtual std::unique_ptr<IniFile> GetIniFile() = 0;
};

class TfrxReportOptions : public TPersistent
{
    KILNAR_CLASS(TfrxReportOptions, TPersistent)
public:
    explicit TfrxReportOptions(TfrxComponent *report = nullptr);
    ~TfrxReportOptions() override;
    static void PublishProperties(TPublisher<TfrxReportOptions> &p);
    // Copies the published fields (ConnectionName without the look-up).
    void Assign(TPersistent *source) override;
    void Clear();

    // True without asking for an empty password or one already accepted or preset; otherwise
    // asks through the report prompts. A wrong or cancelled answer is False and goes to the
    // report's error list.
    bool CheckPassword();

    const QString &ConnectionName() const { return FConnectionName; }
    // Hands the stored connection strings of the name to the report's look-up event.
    void SetConnectionName(const QString &value);
    TStrings *Description() const { return FDescription.get(); }
    void SetDescription(TStrings *value) { FDescription->Assign(value); }
    TPicture *Picture() const { return FPicture.get(); }
    void SetPicture(TPicture *value);
    TfrxComponent *Report() const { return FReport; }

    QString Author;
    bool Compressed = false;
    TDateTime CreateDate = 0;
    QString InitString;
    QString Name;
    TDateTime LastChange = 0;
    QString Password;
    QString VersionBuild, VersionMajor, VersionMinor, VersionRelease;
    QString PrevPassword;
    QString PresetPassword;
    bool InfoOnly = false;

private:
    TfrxComponent *FReport;
    QString FConnectionName;
    std::unique_ptr<TStringList> FDescription;
    std::unique_ptr<TPicture> FPicture;
};
