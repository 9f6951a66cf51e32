#pragma once

// The Excel 97 export filter: a prepared report as a workbook file (a compound document holding
// the workbook stream and the two document-property streams). Each page's views are collected in
// an export matrix; matrices become sheets one per page (optionally on worker threads), one for
// the whole report, or one per fixed number of rows.

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/Extended.h"
#include "report/core/ExportFilter.h"
#include "report/excel/BiffConverter.h"

class TBiffSheet;
class TBiffWorkbook;
class TDpDraftPool;
class TfrxIEMatrix;
class TfrxProgressWindow;

// One page waiting in the draft pool: its options (with its own matrix, not yet prepared) and,
// once converted, its sheet or the error that stopped it.
class TfrxDraftSheet : public TObject
{
    KILNAR_CLASS(TfrxDraftSheet, TObject)
public:
    TfrxDraftSheet(const TfrxBiffPageOptions &options, int pageIndex);
    ~TfrxDraftSheet() override;

    TfrxBiffPageOptions Options;
    int PageIndex;
    TBiffSheet *Sheet = nullptr;  // owned until handed to the workbook
    QString Error;
    QStringList Messages;
};

class TfrxBIFFExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxBIFFExport, TfrxCustomExportFilter)
public:
    explicit TfrxBIFFExport(TComponent *owner);
    ~TfrxBIFFExport() override;
    static void PublishProperties(TPublisher<TfrxBIFFExport> &p);

    QString GetDescription() const override;
    int ShowModal() override;
    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void Finish() override;

    // ---- options ----
    bool OpenAfterExport = false;
    bool SingleSheet = false;
    bool DeleteEmptyRows = false;
    bool GridLines = true;
    Extended Inaccuracy = 10;
    bool FitPages = false;
    bool Pictures = true;
    bool ExportFormulas = true;
    QString Author, Comment, Keywords, Revision, AppName, Subject, Category, Company, Title, Manager;

    int ChunkSize() const { return FChunkSize; }
    void SetChunkSize(int value);
    QString Password() const { return FPassword; }
    void SetPassword(const QString &value);
    // Without the length check (the dialog's fields hold at most 255 characters).
    void SetPasswordUnchecked(const QString &value) { FPassword = value; }
    Extended RowHeightScale() const { return FRowHeightScale; }
    void SetRowHeightScale(Extended value);
    int ParallelPages() const { return FParallelPages; }
    void SetParallelPages(int value);

    bool UseParallelPages() const;
    std::unique_ptr<TfrxIEMatrix> CreateMatrix();
    TfrxBiffPageOptions GetExportOptionsDraft();
    // The pool's callback: prepares and converts the draft's matrix on a worker thread.
    void ExportPage(TObject *draft);
    void SaveWorkbook(TStream *stream);
    void SaveSI(TStream *stream);
    void SaveDSI(TStream *stream);
    void InitProgressBar(int steps, const QString &text);
    void StepProgressBar();
    void FreeProgressBar();

    // What the last run reported (cut rows or columns, pages that failed), also added to the
    // report's error list when there is a report.
    const QStringList &Messages() const { return FMessages; }
    TBiffWorkbook *Workbook() const { return FWorkbook.get(); }
    // The matrix collecting the current page (or the whole report); nullptr between pages.
    TfrxIEMatrix *CurrentMatrix() const { return FMatrix.get(); }
    int ZeroWidth() const { return FZeroWidth; }
    int SpaceWidth() const { return FSpaceWidth; }

private:
    void AddSheet(TBiffSheet *sheet);
    void AddMessages(const QStringList &messages);
    void Cleanup();

    int FChunkSize = 0;
    QString FPassword;
    Extended FRowHeightScale = 1;
    int FParallelPages = 0;

    std::unique_ptr<TBiffWorkbook> FWorkbook;
    std::unique_ptr<TfrxIEMatrix> FMatrix;
    std::unique_ptr<TDpDraftPool> FPool;
    // Matrices the workers are done with, freed on the exporting thread that made them: freeing
    // another thread's memory contends on the allocator's locks and cost more than the work shared.
    std::mutex FDoneLock;
    std::vector<TfrxIEMatrix *> FDoneMatrices;
    void FreeDoneMatrices();
    int FZeroWidth = 0;
    int FSpaceWidth = 0;
    TfrxPageInfo FPageInfo;
    std::unique_ptr<TfrxProgressWindow> FProgress;
    QStringList FMessages;
};
