/*
 * Collects the views of report pages in a matrix, turns matrices into workbook sheets and saves
 * the result. Start prepares the workbook and, if asked, the pool of page threads; StartPage,
 * ExportObject and FinishPage then run for each page. With one sheet per page FinishPage converts
 * the matrix or hands it to the pool, otherwise the matrix goes on collecting until Finish. Finish
 * gathers the sheets, writes the workbook and the two property streams into one compound document
 * and cleans up. Page threads and the exporting thread share the list of used matrices, guarded by
 * FDoneLock.
 */
#include "report/excel/XlsExport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <climits>

#include "platform/graphics/Metafile.h"
#include "report/preview/ExportedFile.h"
#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/excel/BiffWorkbook.h"
#include "report/excel/CompoundDocument.h"
#include "report/excel/DraftPool.h"
#include "report/excel/PropertySets.h"
#include "report/export/ExportMatrix.h"

namespace {

// False too when there is no application object, as in a plain console host.
bool OnGuiThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// ---- draft -----------------------------------------------------------------------------------

TfrxDraftSheet::TfrxDraftSheet(const TfrxBiffPageOptions &options, int pageIndex)
    : Options(options), PageIndex(pageIndex)
{
}

// After a normal run both pointers are null: ExportPage has passed the matrix to the done list and
// Finish the sheet to the workbook. The deletes count for drafts that were never converted or
// never collected.
TfrxDraftSheet::~TfrxDraftSheet()
{
    delete Options.Matrix;
    delete Sheet;
}

// ---- filter ----------------------------------------------------------------------------------

TfrxBIFFExport::TfrxBIFFExport(TComponent *owner) : TfrxCustomExportFilter(owner)
{
    ResourceText(FilterDesc, [] { return frxGet(9151); });
    DefaultExt = QStringLiteral(".xls");
}

TfrxBIFFExport::~TfrxBIFFExport()
{
    Cleanup();
}

// The list is swapped out under the lock and the matrices are deleted after it is let go, so a
// worker that wants to hand one in does not wait for the deletions.
void TfrxBIFFExport::FreeDoneMatrices()
{
    std::vector<TfrxIEMatrix *> done;
    {
        std::lock_guard<std::mutex> lock(FDoneLock);
        done.swap(FDoneMatrices);
    }
    for (TfrxIEMatrix *m : done)
        delete m;
}

// Called by Start, by the guard in Finish and by the destructor; a repeated call finds everything
// empty. FMessages is left alone, so the messages of a run can still be read after it.
void TfrxBIFFExport::Cleanup()
{
    FPool.reset();  // joins the threads before the matrices and the workbook go
    FreeDoneMatrices();
    FMatrix.reset();
    FProgress.reset();
    FWorkbook.reset();
}

void TfrxBIFFExport::PublishProperties(TPublisher<TfrxBIFFExport> &p)
{
    using F = TfrxBIFFExport;
    p.Boolean("OpenAfterExport", &F::OpenAfterExport, &F::OpenAfterExport).Default(false);
    p.Boolean("SingleSheet", &F::SingleSheet, &F::SingleSheet).Default(false);
    p.Boolean("DeleteEmptyRows", &F::DeleteEmptyRows, &F::DeleteEmptyRows).Default(false);
    p.Float("RowHeightScale", &F::RowHeightScale, &F::SetRowHeightScale);
    p.Integer("ChunkSize", &F::ChunkSize, &F::SetChunkSize).Default(0);
    p.Boolean("GridLines", &F::GridLines, &F::GridLines).Default(true);
    p.Float("Inaccuracy", &F::Inaccuracy, &F::Inaccuracy);
    p.Boolean("FitPages", &F::FitPages, &F::FitPages).Default(false);
    p.Boolean("Pictures", &F::Pictures, &F::Pictures).Default(true);
    p.String("Author", &F::Author, &F::Author);
    p.String("Comment", &F::Comment, &F::Comment);
    p.String("Keywords", &F::Keywords, &F::Keywords);
    p.String("Revision", &F::Revision, &F::Revision);
    p.String("AppName", &F::AppName, &F::AppName);
    p.String("Subject", &F::Subject, &F::Subject);
    p.String("Category", &F::Category, &F::Category);
    p.String("Company", &F::Company, &F::Company);
    p.String("Title", &F::Title, &F::Title);
    p.String("Manager", &F::Manager, &F::Manager);
    p.String("Password", &F::Password, &F::SetPassword);
    p.Integer("ParallelPages", &F::ParallelPages, &F::SetParallelPages).Default(0);
    p.Boolean("ExportFormulas", &F::ExportFormulas, &F::ExportFormulas).Default(true);
}

QString TfrxBIFFExport::GetDescription() const
{
    return frxGet(9151);
}

// ---- checked setters -------------------------------------------------------------------------

void TfrxBIFFExport::SetChunkSize(int value)
{
    // 0 is allowed and means no splitting by rows.
    if (value < 0)
        throw Exception(frxGet(9160));
    FChunkSize = value;
}

void TfrxBIFFExport::SetPassword(const QString &value)
{
    if (value.size() >= 256)
        throw Exception(Format(frxGet(9180), {int(value.size()), 255}));
    FPassword = value;
}

void TfrxBIFFExport::SetRowHeightScale(Extended value)
{
    // CreateMatrix divides by this value, so 0 must not get in.
    if (value <= 0)
        throw Exception(QStringLiteral("RowHeightScale must be positive"));
    FRowHeightScale = value;
}

void TfrxBIFFExport::SetParallelPages(int value)
{
    // 0 turns the pool off; 1 already sends pages through it.
    if (value < 0 || value > 64)
        throw Exception(QStringLiteral("Invalid value of ParallelPages property: %1").arg(value));
    FParallelPages = value;
}

bool TfrxBIFFExport::UseParallelPages() const
{
    // A single sheet needs all pages in one matrix, which leaves no separate pages to share among
    // threads.
    return FParallelPages >= 1 && !SingleSheet;
}

// ---- the run ---------------------------------------------------------------------------------

std::unique_ptr<TfrxIEMatrix> TfrxBIFFExport::CreateMatrix()
{
    auto m = std::make_unique<TfrxIEMatrix>(UseFileCache, GetTemporaryFolder());
    m->Background = false;
    m->BackgroundPicture = false;
    m->ExportNotPrintable = ExportNotPrintable;
    m->RichTextCells = false;
    m->RichTextPlain = false;
    m->Inaccuracy = Inaccuracy;
    m->StripHTMLTags = false;
    // On whatever the filter's own Pictures option says: that option reaches the converter through
    // GetExportOptionsDraft.
    m->Pictures = true;
    m->WrapText = false;
    m->EmptyLines = !DeleteEmptyRows;
    m->PatternAsPicture = false;
    m->MetafilePictures = true;
    m->CellWidthLimit = 2000;
    // The limit shrinks as the scale grows, so that limit times scale stays 546: a scale of 2
    // gives 273, a scale of 0.5 gives 1092.
    m->CellHeightLimit = 546 / FRowHeightScale;
    m->DotMatrix = Report ? Report->DotMatrixReport : false;
    // A matrix prepared on a worker shows no progress.
    m->ShowProgress = ShowProgress && !UseParallelPages();
    m->Report = Report;
    return m;
}

bool TfrxBIFFExport::Start()
{
    // One sheet for everything and a sheet per number of rows exclude each other, so the run stops
    // before anything is set up.
    if (FChunkSize > 0 && SingleSheet)
        throw Exception(frxGet(9161));
    if (ToTempFile)
        FileName = TemporaryExportFileName(DefaultExt);
    if (FileName.isEmpty() && !Stream)
        return false;
    // Only a bare name is completed: "a.xls" with the default path "/out" becomes "/out/a.xls",
    // while a name with a slash in it stays as it is.
    if (!FileName.isEmpty() && !FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = DefaultPath + QLatin1Char('/') + FileName;
    // In both modes pages follow one another in the same matrix, where repeated page headers and
    // footers would land among the data.
    SuppressPageHeadersFooters = SingleSheet || FChunkSize > 0;

    // Remains of an earlier run, its threads included, go before the new workbook is made.
    Cleanup();
    FMessages.clear();
    FWorkbook = std::make_unique<TBiffWorkbook>();
    TBiffFont *font0 = FWorkbook->GetFont(0);
    FZeroWidth = font0->StrWidth(QStringLiteral("0"));
    FSpaceWidth = font0->StrWidth(QStringLiteral("   "));
    // A font that cannot be measured must not leave a width of 0 to divide by.
    if (FZeroWidth <= 0)
        FZeroWidth = BiffNominalZeroWidth(font0->Height);
    if (FSpaceWidth <= 0)
        FSpaceWidth = BiffNominalSpaceWidth(font0->Height);
    if (UseParallelPages()) {
        // The pool is bounded by the prepared pages; a report with none (pages handed to the filter
        // otherwise) leaves it unbounded, whether or not a page store is installed.
        int maxDrafts = INT_MAX;
        if (Report && Report->PreviewPages() && Report->PreviewPages()->GetCount() > 0)
            maxDrafts = Report->PreviewPages()->GetCount();
        // The callback holds a bare pointer to this filter, so the pool must be gone before the
        // filter is; Cleanup drops it first.
        FPool = std::make_unique<TDpDraftPool>(FParallelPages, maxDrafts, [this](TObject *d) { ExportPage(d); });
    }
    return true;
}

void TfrxBIFFExport::StartPage(TfrxReportPage *page, int index)
{
    (void)page, (void)index;
    // With one sheet per page FinishPage has left FMatrix empty and each page gets a new matrix.
    // In the other modes the first page's matrix is kept and later pages add to it.
    if (!FMatrix)
        FMatrix = CreateMatrix();
}

void TfrxBIFFExport::ExportObject(TfrxComponent *object)
{
    if (!FMatrix)
        return;
    if (TfrxComponent *page = object->GetPage())
        page->SetTop(FMatrix->Inaccuracy);
    // The class information answers as a dynamic cast would, at a fraction of its cost.
    auto *view = object->As<TfrxView>();
    if (view && view->Name() != QLatin1String("_pagebackground") && (view->Printable || ExportNotPrintable))
        FMatrix->AddObject(view);
}

// The matrix and the workbook go in as bare pointers and still belong to the filter. The page
// information is copied, so a waiting draft keeps its own page's values when FinishPage fills
// FPageInfo for the next one.
TfrxBiffPageOptions TfrxBIFFExport::GetExportOptionsDraft()
{
    TfrxBiffPageOptions o;
    o.Matrix = FMatrix.get();
    o.Pictures = Pictures;
    o.SingleSheet = SingleSheet;
    o.Workbook = FWorkbook.get();
    o.PageInfo = FPageInfo;
    o.SpaceWidth = FSpaceWidth;
    o.ZeroWidth = FZeroWidth;
    o.FitPages = FitPages;
    o.GridLines = GridLines;
    o.RowHeightScale = FRowHeightScale;
    o.ExportFormulas = ExportFormulas;
    return o;
}

void TfrxBIFFExport::FinishPage(TfrxReportPage *page, int index)
{
    if (!FMatrix)
        return;
    // When Finish converts a matrix of many pages, these fields hold the values of the last page
    // finished.
    FPageInfo.PaperWidth = page->PaperWidth();
    FPageInfo.PaperHeight = page->PaperHeight();
    FPageInfo.LeftMargin = page->LeftMargin;
    FPageInfo.RightMargin = page->RightMargin;
    FPageInfo.TopMargin = page->TopMargin;
    FPageInfo.BottomMargin = page->BottomMargin;
    FPageInfo.Orientation = page->Orientation();
    FPageInfo.Copies = page->PageCount();
    FPageInfo.PaperSize = page->PaperSize();
    // The page is closed in the pool's mode too, so that a sheet comes out the same either way.
    FMatrix->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin, page->TopMargin,
                     page->RightMargin, page->BottomMargin, page->MirrorMargins, index);
    // The matrix keeps collecting here; Finish prepares and converts it once the last page is in.
    if (FChunkSize != 0 || SingleSheet)
        return;
    TfrxBiffPageOptions options = GetExportOptionsDraft();
    options.SheetNumber = index;
    if (UseParallelPages()) {
        // The draft copies the matrix pointer out of the options, so it has to be made before
        // FMatrix lets go of it. Once AddDraft is called a worker may be using the draft, and this
        // method does not touch it again.
        auto draft = std::make_unique<TfrxDraftSheet>(options, index);
        FMatrix.release();  // the draft owns it now
        FPool->AddDraft(draft.release());
        // Done after each page, so that used matrices do not pile up until the end of a long
        // report.
        FreeDoneMatrices();
        return;
    }
    FMatrix->Prepare();
    QStringList messages;
    options.Messages = &messages;
    TBiffSheet *sheet = frxConvertMatrixToBiffSheet(options, false);
    // Emptied so that the next StartPage makes a new matrix.
    FMatrix.reset();
    AddSheet(sheet);
    AddMessages(messages);
}

// Runs on a worker thread and touches only its own draft, the shared workbook through the options,
// and the locked done list. An exception is turned into the draft's Error text, so one failing
// page does not stop the others; Finish reports it.
void TfrxBIFFExport::ExportPage(TObject *object)
{
    auto *draft = static_cast<TfrxDraftSheet *>(object);
    try {
        draft->Options.Matrix->Prepare();
        // Each draft has its own message list, so workers do not write to a common one.
        draft->Options.Messages = &draft->Messages;
        std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(draft->Options, false));
        // Written here, by the thread that made its cells, rather than by Finish on the exporting
        // thread: the cells are freed where they were made, and Finish only copies bytes.
        sheet->FlushAhead();
        // Set only after the sheet has been flushed. If anything above throws, the smart pointer
        // deletes the sheet and Sheet stays null, which is how Finish recognises a failed page.
        draft->Sheet = sheet.release();
    } catch (const std::exception &e) {
        draft->Error = QString::fromUtf8(e.what());
    } catch (...) {
        draft->Error = QStringLiteral("unknown error");
    }
    draft->Options.Messages = nullptr;
    {
        // Reached after a failure as well, so the matrix of a failed page is also freed on the
        // exporting thread.
        std::lock_guard<std::mutex> lock(FDoneLock);
        FDoneMatrices.push_back(draft->Options.Matrix);
    }
    // Without this ~TfrxDraftSheet would delete a matrix that the done list deletes too.
    draft->Options.Matrix = nullptr;
}

void TfrxBIFFExport::AddSheet(TBiffSheet *sheet)
{
    FWorkbook->AddSheet(sheet);
}

void TfrxBIFFExport::AddMessages(const QStringList &messages)
{
    for (const QString &m : messages) {
        FMessages.append(m);
        if (Report && Report->Errors())
            Report->Errors()->Add(m);
    }
}

void TfrxBIFFExport::Finish()
{
    // Runs Cleanup on every way out, an early return or an exception included.
    struct Guard
    {
        TfrxBIFFExport *f;
        ~Guard() { f->Cleanup(); }
    } guard{this};
    // A run cut short keeps the old file; the guard joins the page threads.
    if (RunInterrupted() && !Stream)
        return;

    if (FPool) {
        // Workers fill Sheet, Error and Messages without a lock, so the drafts may be read only
        // after this wait.
        FPool->WaitForThreads();
        // Sheets are added by draft index, whichever page was converted first.
        for (int i = 0; i < FPool->DraftsCount(); ++i) {
            auto *draft = static_cast<TfrxDraftSheet *>(FPool->Draft(i));
            AddMessages(draft->Messages);
            if (draft->Sheet) {
                AddSheet(draft->Sheet);
                // The workbook has the sheet now; the draft's destructor must not delete it.
                draft->Sheet = nullptr;
            } else {
                AddMessages({QStringLiteral("Page %1 was not exported: %2")
                                 .arg(draft->PageIndex + 1)
                                 .arg(draft->Error.isEmpty() ? QStringLiteral("no sheet") : draft->Error)});
            }
        }
        FPool.reset();
    }
    if (SingleSheet && FMatrix) {
        FMatrix->Prepare();
        TfrxBiffPageOptions options = GetExportOptionsDraft();
        QStringList messages;
        options.Messages = &messages;
        AddSheet(frxConvertMatrixToBiffSheet(options, ShowProgress));
        AddMessages(messages);
        FMatrix->Clear();
    }
    if (FChunkSize > 0 && !SingleSheet && FMatrix) {
        FMatrix->Prepare();
        // Gathered once for the whole matrix; every chunk below gets a pointer to this same list.
        std::vector<int> pictures;
        if (Pictures)
            for (int i = 0; i < FMatrix->GetObjectsCount(); ++i) {
                TfrxIEMObject *obj = FMatrix->GetObjectById(i);
                if (obj && obj->HasVectorImage())
                    pictures.push_back(i);
            }
        // Rows of cells are one fewer than row positions.
        const int rows = FMatrix->RowCount() - 1;
        // With 120 rows and a chunk size of 50 the sheets start at rows 0, 50 and 100, and k = 3
        // ends the loop since 150 is not below 120. The last chunk still asks for 50 rows though
        // 20 remain. The 64-bit product cannot overflow for a large chunk size.
        for (int k = 0; qint64(k) * FChunkSize < rows; ++k) {
            TfrxBiffPageOptions options = GetExportOptionsDraft();
            options.FirstMatrixRow = k * FChunkSize;
            options.RowCount = FChunkSize;
            options.SheetNumber = k;
            options.PictureList = Pictures ? &pictures : nullptr;
            QStringList messages;
            options.Messages = &messages;
            AddSheet(frxConvertMatrixToBiffSheet(options, ShowProgress));
            AddMessages(messages);
        }
        FMatrix->Clear();
    }
    FMatrix.reset();

    TCbffDocument doc;
    // Two steps: one after the workbook stream, one after the document is saved.
    if (ShowProgress)
        InitProgressBar(2, frxGet(9406));
    SaveWorkbook(doc.Root->Add(QStringLiteral("Workbook"))->Content);
    StepProgressBar();
    // The character with code 5 in front belongs to the standard names of these streams; readers
    // look them up with it.
    SaveSI(doc.Root->Add(QChar(5) + QStringLiteral("SummaryInformation"))->Content);
    SaveDSI(doc.Root->Add(QChar(5) + QStringLiteral("DocumentSummaryInformation"))->Content);
    // A given stream takes precedence over a file name.
    if (Stream) {
        doc.Flush(Stream);
    } else {
        SaveFileSafely(FileName, [&doc](TStream *out) { doc.Flush(out); });
    }
    StepProgressBar();
    FreeProgressBar();
    if (OpenAfterExport && !Stream)
        frxOpenExportedFile(FileName);
}

void TfrxBIFFExport::SaveWorkbook(TStream *stream)
{
    // Set before Flush, which produces the workbook's bytes. An empty password is not passed on.
    if (!FPassword.isEmpty())
        FWorkbook->SetPassword(FPassword);
    TBiffStream biff(UseFileCache);
    FWorkbook->Flush(&biff);
    biff.SaveToStream(stream);
}

namespace {

// Copies all the texts for both property streams; each Fill function picks those that its set
// holds.
TDocumentTexts Texts(const TfrxBIFFExport &f)
{
    TDocumentTexts t;
    t.Title = f.Title;
    t.Subject = f.Subject;
    t.Author = f.Author;
    t.Keywords = f.Keywords;
    t.Comment = f.Comment;
    t.Revision = f.Revision;
    t.AppName = f.AppName;
    t.Category = f.Category;
    t.Company = f.Company;
    t.Manager = f.Manager;
    return t;
}

} // namespace

void TfrxBIFFExport::SaveSI(TStream *stream)
{
    TOlepsStream set;
    // A creation time of 0 counts as not set, and the current time is stored instead.
    FillSummaryInformation(&set, Texts(*this), CreationTime != 0 ? CreationTime : Now());
    set.Flush(stream);
}

void TfrxBIFFExport::SaveDSI(TStream *stream)
{
    TOlepsStream set;
    FillDocumentSummaryInformation(&set, Texts(*this));
    set.Flush(stream);
}

void TfrxBIFFExport::InitProgressBar(int steps, const QString &text)
{
    FreeProgressBar();
    // Qt allows windows only on the application's thread. Elsewhere FProgress stays null, and the
    // step and free methods then do nothing.
    if (!OnGuiThread())
        return;
    FProgress = frxCreateProgressWindow();
    if (FProgress)
        FProgress->Execute(steps, text, false, true);
}

void TfrxBIFFExport::StepProgressBar()
{
    if (FProgress)
        FProgress->Tick();
}

void TfrxBIFFExport::FreeProgressBar()
{
    FProgress.reset();
}
