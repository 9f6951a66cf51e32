#pragma once

// The base of every export filter and the process-wide list of live filters, whose order is the
// order of the preview's export menu.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

class TStream;
class TfrxComponent;
class TfrxReport;
class TfrxReportPage;

// Ends an export that the user terminated.
KILNAR_EXCEPTION_CLASS(EExportTerminated, Exception)

class TfrxCustomExportFilter : public TComponent
{
    KILNAR_CLASS(TfrxCustomExportFilter, TComponent)
public:
    // Registered in frxExportFilters (also with no owner).
    explicit TfrxCustomExportFilter(TComponent *owner);
    // Never registered: a filter used inside other filters and exports.
    TfrxCustomExportFilter();
    ~TfrxCustomExportFilter() override;
    static void PublishProperties(TPublisher<TfrxCustomExportFilter> &p);

    virtual QString GetDescription() const { return QString(); }
    // 1 is the dialog's OK; the base shows no dialog.
    virtual int ShowModal() { return 1; }
    virtual bool Start() { return true; }
    virtual void ExportObject(TfrxComponent *object) = 0;
    virtual void Finish() {}
    virtual void FinishPage(TfrxReportPage *page, int index) { (void)page, (void)index; }
    virtual void StartPage(TfrxReportPage *page, int index) { (void)page, (void)index; }

    // A failed run by the report's silent mode: a message box, a line in the report's error list,
    // or raised again (also without a report).
    void HandleExportError(const QString &message);
    // Whether the run failed at a step the filter reported itself (HandleExportError, or a filter's
    // own report through MarkRunFailed), so that the export answers false. The export walker
    // clears it before each run.
    bool RunFailed() const { return FRunFailed; }
    void ClearRunFailed() { FRunFailed = false; FRunInterrupted = false; }
    // Whether the walk over the pages ended early (an error while a page was built, or the user's
    // stop): set by the export walker before the filter's closing FinishPage and Finish, so that
    // the filter drops its output instead of putting a shorter file over a whole one.
    bool RunInterrupted() const { return FRunInterrupted; }
    void MarkRunInterrupted() { FRunInterrupted = true; }
    // Where an export into a temporary file goes: the temporary folder + the report's file name
    // with the extension, or a new temporary name + the extension when the report has none.
    QString TemporaryExportFileName(const QString &ext) const;

    // A text of the filter that comes from the resource table (the save dialog's file type, the
    // default extension, a dialog's caption): read now, and again by each ReadResourceTexts, so
    // that it follows the language of that moment; a text the caller has changed in between stays.
    void ResourceText(QString &field, std::function<QString()> read);
    // Reads the resource texts again; called whenever the filter's dialog or save dialog is shown.
    void ReadResourceTexts();

    bool Unregistered() const { return FUnregistered; }
    // Created by filters that produce several files; freed with the filter.
    TStrings *Files() const { return FFiles.get(); }
    void SetFiles(std::unique_ptr<TStrings> files) { FFiles = std::move(files); }

    bool CurrentPageOnly = false;
    bool ExportNotPrintable = false;
    QString FileName;
    // "1,3,5-12"; empty for all pages.
    QString PageNumbers;
    // Set by the export walker before each run.
    TfrxReport *Report = nullptr;
    bool ShowDialog = true;
    // Output goes here instead of a file when set (not owned).
    TStream *Stream = nullptr;
    bool UseFileCache = true;
    QString DefaultPath;
    bool ToTempFile = false;
    QString DefaultExt;
    QString FilterDesc;
    bool ShowProgress = true;
    bool SuppressPageHeadersFooters = false;
    bool OverwritePrompt = false;
    TNotifyEvent OnBeginExport;
    TDateTime CreationTime = 0;
    bool DataOnly = false;

protected:
    void MarkRunFailed() { FRunFailed = true; }

private:
    bool FRunFailed = false;
    bool FRunInterrupted = false;

    struct NoRegistration
    {
    };
    TfrxCustomExportFilter(TComponent *owner, NoRegistration);

    struct TResourceText
    {
        QString *Field;
        std::function<QString()> Read;
        QString Last; // the text as last read
    };

    bool FUnregistered = false;
    std::unique_ptr<TStrings> FFiles;
    std::vector<TResourceText> FResourceTexts;
};

class TfrxExportFilterItem : public TCollectionItem
{
    KILNAR_CLASS(TfrxExportFilterItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    // Not owned.
    TfrxCustomExportFilter *Filter = nullptr;
};

class TfrxExportFilterCollection : public TCollection
{
    KILNAR_CLASS(TfrxExportFilterCollection, TCollection)
public:
    TfrxExportFilterCollection() : TCollection(TfrxExportFilterItem::StaticClass()) {}
    // Appends the filter; nullptr and a filter already listed are ignored.
    void Register(TfrxCustomExportFilter *filter);
    // Removes every item of the filter.
    void Unregister(TfrxCustomExportFilter *filter);
    TfrxExportFilterItem *GetExportFilterItem(int index) const { return Items<TfrxExportFilterItem>(index); }
};

// The live export filters in creation order; made on first use.
TfrxExportFilterCollection *frxExportFilters();
