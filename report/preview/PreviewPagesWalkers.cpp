// Printing prepared pages on the current printer, and feeding them to an export filter.
//
// The export walker's order of calls is what every export filter is written against: OnBeginExport,
// Start (false ends everything), then per chosen page StartPage, the background object, each band
// followed by its direct children, FinishPage (also when the page raised), and Finish (also after
// an error or a termination).

#include <QImage>

#include <algorithm>
#include <cmath>

#include "platform/graphics/QtCanvas.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "report/core/Bands.h"
#include "report/core/ExportFilter.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/preview/PreviewLink.h"
#include "report/preview/PreviewPages.h"
#include "report/preview/PrintDialog.h"
#include "report/preview/Printers.h"

namespace {

// The pages a walk asks for are rebuilt ahead of it while it lasts (also when it raises).
class PrefetchScope
{
public:
    // Takes the whole list of page indexes up front. The walk should ask for pages in the same
    // order as the plan, which is why both run classes build it with the same tests as their
    // loops.
    PrefetchScope(TfrxPreviewPages *pages, std::vector<int> plan) : pages_(pages)
    {
        pages_->BeginPrefetch(std::move(plan));
    }
    ~PrefetchScope() { pages_->EndPrefetch(); }
    PrefetchScope(const PrefetchScope &) = delete;
    PrefetchScope &operator=(const PrefetchScope &) = delete;

private:
    TfrxPreviewPages *pages_;
};

} // namespace

// ---------------------------------------------------------------- export

namespace {

// Holds what one export needs across its pages: the parsed page list, and a throwaway canvas for
// memos that size themselves. Export creates one for each run, asks it for the plan and then
// offers it every page index in turn.
class ExportRun
{
public:
    ExportRun(TfrxPreviewPages *pages, TfrxCustomExportFilter *filter)
        : pages_(pages), filter_(filter), report_(pages->Report()), scratch_(16, 16, QImage::Format_RGB32),
          measure_(&scratch_, ckImage, 96)
    {
        // The list is parsed here, once. Whatever sets the filter's PageNumbers must therefore do
        // so before the object is built; a later change, for instance in OnBeginExport, does not
        // alter this run.
        frxParsePageNumbers(filter->PageNumbers, &list_, pages->GetCount());
    }

    // The pages ExportPage exports, in order.
    std::vector<int> Plan() const
    {
        std::vector<int> plan;
        for (int i = 0; i < pages_->GetCount(); ++i)
            if (Chosen(i))
                plan.push_back(i);
        return plan;
    }

    // Expects indexes from 0. A page that is not chosen, or that GetPage does not deliver, is
    // passed over before StartPage, so the filter sees neither a start nor a finish for it.
    void ExportPage(int index)
    {
        const int count = pages_->GetCount();
        if (!Chosen(index))
            return;
        TfrxReportPage *page = pages_->GetPage(index);
        if (!page)
            return;
        if (filter_->ShowProgress)
            report_->InternalOnProgress(ptExporting, index + 1);
        // Stands outside the try block: a StartPage that raises is not followed by FinishPage for
        // that page. From the next line on, each way out goes through FinishPage exactly once.
        filter_->StartPage(page, index);
        try {
            // Margins swap on every second page, index 1 being page 2. With a left margin of 20 mm
            // and a right one of 10 mm, page 1 starts at 20 mm and page 2 at 10 mm. The
            // background's width takes off both margins, so mirroring does not change it.
            const bool mirrored = page->MirrorMargins && index % 2 == 1;
            page->SetLeft((mirrored ? page->RightMargin : page->LeftMargin) * fr01cm);
            page->SetTop(page->TopMargin * fr01cm);
            {
                // A temporary picture view without a parent carries the page's colour, frame and
                // back picture, so filters need no special case for them. Having no parent, it is
                // dropped by ExportObject when DataOnly is set.
                TfrxPictureView background(nullptr);
                background.SetName(QStringLiteral("_pagebackground"));
                background.SetColor(page->Color());
                background.SetFrame(page->Frame());
                background.SetPicture(page->BackPicture());
                background.Stretched = true;
                background.KeepAspectRatio = false;
                background.SetBounds(page->Left(), page->Top(),
                                     page->Width() - (page->LeftMargin + page->RightMargin) * fr01cm,
                                     page->Height() - (page->TopMargin + page->BottomMargin) * fr01cm);
                ExportObject(&background, count);
            }
            // Two levels are walked: the page's children and their direct children. Anything
            // nested deeper is not passed to the filter from here.
            for (int i = 0; i < page->ChildCount(); ++i) {
                TfrxComponent *object = page->Child(i);
                // First and last are meant within the whole document and not within the chosen
                // pages: of 5 pages, exporting only 2 and 3 gives neither page headers nor page
                // footers. A suppressed band takes its children with it.
                if (filter_->SuppressPageHeadersFooters
                    && ((dynamic_cast<TfrxPageHeader *>(object) && index != 0)
                        || (dynamic_cast<TfrxPageFooter *>(object) && index + 1 != count)))
                    continue;
                ExportObject(object, count);
                for (int j = 0; j < object->ChildCount(); ++j)
                    ExportObject(object->Child(j), count);
            }
        } catch (...) {
            // Marked before FinishPage, so that a filter can already tell in that call that the
            // page was cut short.
            filter_->MarkRunInterrupted();
            FinishPage(page, index);
            throw;
        }
        FinishPage(page, index);
    }

private:
    // The list holds page numbers as text, counted from 1, so index 4 looks for "5". An empty list
    // means that all pages are chosen.
    bool Chosen(int index) const { return list_.Count() == 0 || list_.IndexOf(QString::number(index + 1)) >= 0; }

    // With a preview the cached page is also the one on screen, so the position set for the export
    // is taken back to 0. Without a preview the cache is dropped to keep memory flat, and the page
    // must not be used after this call.
    void FinishPage(TfrxReportPage *page, int index)
    {
        filter_->FinishPage(page, index);
        if (report_->Preview()) {
            page->SetLeft(0);
            page->SetTop(0);
        } else {
            pages_->ClearPageCache();
        }
    }

    void ExportObject(TfrxComponent *object, int count)
    {
        // DataOnly keeps only objects whose direct parent is a data band. The band itself fails
        // the test, as do other bands and their contents.
        if (filter_->DataOnly && !(object->Parent() && object->Parent()->Is<TfrxDataBand>()))
            return;
        if (auto *memo = object->As<TfrxCustomMemoView>()) {
            // The highlight's font is copied into the memo itself, so a filter reading the
            // ordinary font gets the one that applies.
            if (memo->Highlight()->Active)
                memo->Font()->Assign(memo->Highlight()->Font());
            // The totals must be set before ExtractMacros, which works with them. The page total
            // is that of the document, not the number of exported pages, and an export always
            // counts as copy 1.
            memo->MacroTotalPages = count;
            memo->MacroCopyNo = 1;
            memo->ExtractMacros();
            if (memo->AutoWidth)
                memo->Draw(&measure_, 1, 1, 0, 0);
        }
        // Termination is looked at after each object handed over, so a stop takes effect within a
        // page. The exception passes through FinishPage and the filter's Finish, and Export then
        // answers false without an error message.
        filter_->ExportObject(object);
        if (report_->Terminated())
            throw EExportTerminated(QStringLiteral("Export terminated"));
    }

    TfrxPreviewPages *pages_;
    TfrxCustomExportFilter *filter_;
    TfrxReport *report_;
    TStringList list_;
    // Must stay declared before measure_: members are built in declaration order, and the canvas
    // is given a pointer to this image. Nothing reads the image; drawing on it serves only for its
    // effect on an AutoWidth memo before the filter sees it.
    QImage scratch_;
    QtCanvas measure_;
};

void RepaintPreview(TfrxReport *report)
{
    if (TfrxPreviewLink *link = frxPreviewLink(report->Preview()))
        link->Repaint();
}

} // namespace

// Answers true only when the filter went through without failure or interruption. A cancelled
// dialog, a stop by the user and a standard exception all give false; the last is also reported
// here and does not reach the caller.
bool TfrxPreviewPages::Export(TfrxCustomExportFilter *filter)
{
    CurrentCopyNo = 0;
    if (!filter)
        return false;
    TfrxReport *report = Report();
    filter->CreationTime = Now();
    filter->Report = report;
    // The filter's file type, extension and captions in the language of this moment.
    filter->ReadResourceTexts();
    // A cancelled dialog leaves before the termination flag, the error list and the print events
    // are touched, so the report stays as it was.
    if (filter->ShowDialog && filter->ShowModal() != 1)
        return false;
    // Replaces the filter's own page range and does not put it back afterwards. It has to happen
    // before ExportRun is built, which parses the range.
    if (filter->CurrentPageOnly)
        filter->PageNumbers = report->Preview() ? QString::number(PreviewPageNo) : QStringLiteral("1");

    bool result = true;
    // A flag left over from an earlier stopped run would otherwise end this one at its first
    // exported object.
    report->SetTerminated(false);
    // A failing run reports its own errors, not those of an earlier run.
    report->ErrorList()->Clear();
    // The report's print events frame an export as they frame printing; the closing one once,
    // also after an error.
    bool afterRaised = false;
    // The flag is raised before the handler is called. If the handler itself raises on the path
    // where Start declined, the catch block below calls this again, and the second call does
    // nothing.
    auto afterPrintReport = [report, &afterRaised] {
        if (afterRaised)
            return;
        afterRaised = true;
        if (report->OnAfterPrintReport)
            report->OnAfterPrintReport(report);
    };
    try {
        ExportRun run(this, filter);
        if (report->OnPrintReport)
            report->OnPrintReport(report);
        if (filter->OnBeginExport)
            filter->OnBeginExport(filter);
        // Cleared before Start, because a false from Start is read together with RunFailed:
        // declined without a failure counts as success, declined with one does not.
        filter->ClearRunFailed();
        if (!filter->Start()) {
            afterPrintReport();
            // Declined, unless the filter reported a failure of its own.
            return !filter->RunFailed();
        }
        TfrxCustomPreview *preview = report->Preview();
        if (preview) {
            // Locked only after Start has agreed, so the early return above has no lock to undo.
            // The matching Unlock is in finish, which both the normal and the failing path call.
            preview->Lock();
            RepaintPreview(report);
        }
        if (filter->ShowProgress)
            report->InternalOnProgressStart(ptExporting);
        auto finish = [&] {
            // The walk has put the pages back as it found them: the preview shows them again
            // while the filter finishes its file, which for some filters is most of the export.
            if (preview)
                preview->Unlock();
            if (filter->ShowProgress)
                report->InternalOnProgressStop(ptExporting);
            filter->Finish();
        };
        try {
            // The scope lies inside the try block, so prefetching has ended before finish runs on
            // either path, and no page is still being rebuilt ahead when the preview is unlocked.
            PrefetchScope prefetch(this, run.Plan());
            for (int i = 0; i < GetCount(); ++i) {
                run.ExportPage(i);
                AppClock().Pump();
            }
        } catch (...) {
            // ExportPage marks only what fails between StartPage and FinishPage. This covers the
            // rest, such as a failure in GetPage or in StartPage itself.
            filter->MarkRunInterrupted();
            finish();
            throw;
        }
        finish();
        // A filter that reported its failure itself (a message box or the error list, as the
        // report's silent mode says), or that the user stopped in its own progress window, did
        // not complete its file either.
        if (filter->RunFailed() || filter->RunInterrupted())
            result = false;
    } catch (const EExportTerminated &) {
        // Stopped by the user: no file was completed.
        result = false;
    } catch (const std::exception &e) {
        result = false;
        // The text is added to the list first, then the closing event fires, and only then is the
        // error shown, so the message holds all the errors this run collected.
        report->ErrorList()->Add(QString::fromUtf8(e.what()));
        afterPrintReport();
        frxCommonErrorHandler(report,
                              frxResources()->Get(QStringLiteral("clErrors")) + u'\n' + report->ErrorList()->Text());
        return result;
    }
    afterPrintReport();
    return result;
}

// ---------------------------------------------------------------- print

namespace {

// Sheets of unit b needed for length a: whole ones, one more unless the rest is under 11 mm.
int CountSheets(Extended a, Extended b)
{
    // Three cases in mm against a unit of 210: length 297 leaves 87, so 2 sheets; 425 leaves 5,
    // which is under 11, so it stays at 2; 415 leaves 205, so 2.
    const int n = int(a / b);
    if (std::abs(n * b - a) < 11)
        return int(Round(a / b));
    return n + 1;
}

struct SheetGrid
{
    int X = 1;
    int Y = 1;
    bool Rotated = false;
};

// Tries the unit upright and turned by a quarter and takes the one needing fewer sheets; a tie
// stays upright. A 297 x 420 page on 210 x 297 sheets needs 2 x 2 upright but 1 x 2 turned, so the
// answer is X 1, Y 2, Rotated.
SheetGrid Grid(Extended width, Extended height, Extended unitWidth, Extended unitHeight)
{
    SheetGrid grid{CountSheets(width, unitWidth), CountSheets(height, unitHeight), false};
    const int rx = CountSheets(width, unitHeight);
    const int ry = CountSheets(height, unitWidth);
    if (rx * ry < grid.X * grid.Y)
        grid = {rx, ry, true};
    return grid;
}

int Rnd(Extended value)
{
    return int(Round(value));
}

// Drives one print job in any of the print modes. It remembers the parameters last sent to the
// printer and whether the job has begun, so that pages with equal settings follow each other
// without setting up the printer again.
class PrintRun
{
public:
    PrintRun(TfrxPreviewPages *pages, TfrxCustomPrinter *printer, TfrxDuplexMode duplexOverride, Extended sheetWidth,
             Extended sheetHeight, Extended overlap)
        : pages_(pages), printer_(printer), report_(pages->Report()), options_(report_->PrintOptions()),
          duplexOverride_(duplexOverride), sheetWidth_(sheetWidth), sheetHeight_(sheetHeight), overlap_(overlap)
    {
        frxParsePageNumbers(options_->PageNumbers, &list_, pages->GetCount());
    }

    void Run()
    {
        report_->SetTerminated(false);
        report_->InternalOnProgressStart(ptPrinting);
        const QString name = report_->ReportOptions()->Name;
        printer_->SetTitle(name.isEmpty() ? report_->TemplateFileName : name);
        // JoinPages takes a remainder by Copies, so a value of 0 would divide by zero there. The
        // change is made in the report's own options, which Print restores afterwards.
        if (options_->Copies < 1)
            options_->Copies = 1;
        // Counts positions in the walk, not page indexes. PageOf turns a position into an index.
        total_ = list_.Count() > 0 ? list_.Count() : pages_->GetCount();
        try {
            // Join places its copies in neighbouring cells itself: one pass makes them all.
            if (options_->Collate && options_->PrintMode != pmJoin) {
                for (copyNo_ = 1; copyNo_ <= options_->Copies; ++copyNo_) {
                    ModeLoop();
                    // A copy that ends on the front of a duplex sheet gets an empty page, so that
                    // the next copy does not start on its back. With 3 duplex pages the flag goes
                    // true, false, true, and one empty page follows.
                    if (oddSheet_) {
                        oddSheet_ = false;
                        printer_->BeginPage();
                        printer_->EndPage();
                    }
                    if (report_->Terminated())
                        break;
                }
            } else {
                // One pass is enough here: outside Join the printer is told the number of copies
                // and repeats each page itself.
                copyNo_ = 1;
                ModeLoop();
            }
        } catch (...) {
            // A started job must not stay half spooled, nor the progress window open.
            if (started_)
                printer_->Abort();
            report_->InternalOnProgressStop(ptPrinting);
            throw;
        }
        // No EndDoc when no page started a job, nor after an abort, which has already ended it.
        if (started_ && !aborted_)
            printer_->EndDoc();
        report_->InternalOnProgressStop(ptPrinting);
    }

private:
    bool Collated() const { return options_->Collate && options_->PrintMode != pmJoin; }

    // The pages a pass asks for, in order: in Join each as many times as there are copies.
    std::vector<int> Plan() const
    {
        std::vector<int> plan;
        const int copies = options_->PrintMode == pmJoin ? options_->Copies : 1;
        for (int k = 0; k < total_; ++k) {
            const int index = PageOf(options_->PrintMode != pmJoin && options_->Reverse ? total_ - 1 - k : k);
            // Join clears the page cache between copies and so asks for the same page again for
            // each one. The plan lists it as often: with 3 copies, page index 0 appears as 0, 0,
            // 0.
            if (index >= 0 && !Skipped(index))
                plan.insert(plan.end(), size_t(copies), index);
        }
        return plan;
    }

    void ModeLoop()
    {
        printed_ = 0;
        PrefetchScope prefetch(pages_, Plan());
        if (options_->PrintMode == pmJoin) {
            JoinPages();
            return;
        }
        // Reverse turns the positions around, not the page numbers: a list of 2 and 4 prints 4,
        // then 2. Termination is checked before each page is fetched, so a page already begun is
        // printed to its end.
        for (int k = 0; k < total_; ++k) {
            const int index = PageOf(options_->Reverse ? total_ - 1 - k : k);
            if (index < 0 || Skipped(index))
                continue;
            if (!CheckTerminated())
                return;
            TfrxReportPage *page = nullptr;
            const int copies = TakePage(index, page);
            if (!page)
                continue;
            if (options_->PrintMode == pmSplit)
                SplitPage(index, page, copies);
            else
                PrintPage(index, page, copies);
        }
    }

    // The page index of a position, -1 when there is none.
    int PageOf(int position) const
    {
        const int count = pages_->GetCount();
        // Without a list the position is the index. With one, the entry is a number counted from 1
        // and is lowered inside the condition: "5" gives 4, while "0" or text that is no number
        // gives -1. The final range test rejects numbers beyond the last page.
        int index = position;
        if (list_.Count() > 0 && (!TryStrToInt(list_[position], index) || --index < 0))
            return -1;
        return index >= 0 && index < count ? index : -1;
    }

    bool Skipped(int index) const
    {
        // Odd and even refer to the page's number in the document, not to its place in the list:
        // with ppOdd a list of 2, 3, 4 prints only page 3.
        return (options_->PrintPages == ppOdd && (index + 1) % 2 == 0)
               || (options_->PrintPages == ppEven && (index + 1) % 2 == 1);
    }

    // False when the run was terminated (the job is aborted).
    bool CheckTerminated()
    {
        if (!report_->Terminated())
            return true;
        printer_->Abort();
        // Tells Run that the job is already closed, so that it does not call EndDoc on it.
        aborted_ = true;
        return false;
    }

    // GetPage, the copy numbers and OnPrintPage; answers the copies the printer makes.
    int TakePage(int index, TfrxReportPage *&page)
    {
        page = pages_->GetPage(index);
        int copies;
        // When collated, each pass is one copy and the printer makes a single one. Otherwise the
        // printer repeats the sheet, and every repeat shows copy number 1. The number has to be
        // set before OnPrintPage and before drawing.
        if (Collated()) {
            copies = 1;
            pages_->CurrentCopyNo = copyNo_;
        } else {
            copies = options_->Copies;
            pages_->CurrentCopyNo = 1;
        }
        if (page && report_->OnPrintPage)
            report_->OnPrintPage(page, pages_->CurrentCopyNo);
        return copies;
    }

    TfrxDuplexMode DuplexOf(TfrxReportPage *page) const
    {
        // dmNone as override means that each page's own setting applies.
        return duplexOverride_ != dmNone ? duplexOverride_ : page->Duplex;
    }

    void PageDone(int index)
    {
        report_->InternalOnProgress(ptPrinting, index + 1);
        printer_->EndPage();
        AppClock().Pump();
        started_ = true;
        ++printed_;
    }

    void PrintPage(int index, TfrxReportPage *page, int copies)
    {

        // The first page with a given Bin is fed from it, and later pages with the same Bin from
        // BinOtherPages. With Bin 1 and BinOtherPages 2, three such pages take 1, 2, 2.
        int bin = page->Bin;
        if (std::find(seenBins_.begin(), seenBins_.end(), bin) == seenBins_.end())
            seenBins_.push_back(bin);
        else
            bin = page->BinOtherPages;
        // oddSheet_ is true while the current duplex sheet has only its front printed. A change of
        // duplex mode starts the count anew, so this must run before lastDuplex_ is updated below.
        const TfrxDuplexMode duplex = DuplexOf(page);
        if (duplex != lastDuplex_)
            oddSheet_ = false;
        if (duplex == dmVertical || duplex == dmHorizontal)
            oddSheet_ = !oddSheet_;

        // Compared as whole millimetres, so that 209.97 and 210 do not count as a change of paper.
        const int width = Rnd(page->PaperWidth());
        const int height = Rnd(page->PaperHeight());
        const bool scale = options_->PrintMode == pmScale;
        if (!scale) {
            if (!started_ || page->PaperSize() != lastPaper_ || width != lastWidth_ || height != lastHeight_
                || bin != lastBin_ || page->Orientation() != lastOrientation_ || duplex != lastDuplex_)
                printer_->SetPrintParams(page->PaperSize(), page->PaperWidth(), page->PaperHeight(),
                                         page->Orientation(), bin, duplex, copies);
        } else {
            // The paper is the same for the whole job in scale mode, so only bin, orientation and
            // duplex can call for new parameters.
            if (!started_ || bin != lastBin_ || page->Orientation() != lastOrientation_ || duplex != lastDuplex_)
                printer_->SetPrintParams(options_->PrintOnSheet, sheetWidth_, sheetHeight_, page->Orientation(), bin,
                                         duplex, copies);
            // Read back after the printer has been set up, since the size may depend on the
            // orientation; the scale below is worked out from these values.
            sheetWidth_ = printer_->PaperWidth();
            sheetHeight_ = printer_->PaperHeight();
        }
        if (!started_)
            printer_->BeginDoc();
        // Set before drawing, so that an exception from BeginPage or DrawPage makes Run abort the
        // job.
        started_ = true;
        printer_->BeginPage();

        Extended scaleX = 1;
        Extended scaleY = 1;
        if (scale) {
            // The axes are scaled separately to fill the sheet. A 210 x 297 page on a 148 x 210
            // sheet gets about 0.705 across and 0.707 down, and PrintScale takes the smaller.
            scaleX = sheetWidth_ / page->PaperWidth();
            scaleY = sheetHeight_ / page->PaperHeight();
            pages_->PrintScale = std::min(scaleX, scaleY);
        }
        const QPoint dpi = printer_->DPI();
        // Page units are 96 to the inch, so a 600 dpi printer gives a factor of 6.25. The negative
        // offsets move the drawing by the unprintable margin, so that it is measured from the
        // paper's edge: 5 mm at 600 dpi is about -118 dots.
        pages_->DrawPage(index, printer_->Canvas(), dpi.x() / 96.0 * scaleX, dpi.y() / 96.0 * scaleY,
                         -printer_->LeftMargin() * dpi.x() / 25.4, -printer_->TopMargin() * dpi.y() / 25.4);
        PageDone(index);
        // The page's values are taken before ClearPageCache, after which the page may no longer be
        // there.
        lastPaper_ = page->PaperSize();
        lastWidth_ = width;
        lastHeight_ = height;
        lastBin_ = bin;
        lastOrientation_ = page->Orientation();
        lastDuplex_ = duplex;
        pages_->ClearPageCache();
    }

    void SplitPage(int index, TfrxReportPage *page, int copies)
    {
        const int bin = index == 0 ? page->Bin : page->BinOtherPages;
        const TfrxDuplexMode duplex = DuplexOf(page);
        const Extended paperWidth = page->PaperWidth();
        const Extended paperHeight = page->PaperHeight();

        // The first count only shows which axes need several sheets; these lose the overlap and
        // two margins, and the count is repeated. For 297 x 420 on 210 x 297 the first answer is 1
        // x 2 turned. With overlap 5 and margins of 4 the usable 210 becomes 197, and 420 then
        // needs 3 sheets.
        SheetGrid grid = Grid(paperWidth, paperHeight, sheetWidth_, sheetHeight_);
        Extended overlapX = grid.X > 1 ? overlap_ + printer_->TopMargin() + printer_->BottomMargin() : 0;
        Extended overlapY = grid.Y > 1 ? overlap_ + printer_->LeftMargin() + printer_->RightMargin() : 0;
        // On a turned sheet its width lies along the page's height, so the reductions change
        // places before they are taken off the sheet's sides.
        if (grid.Rotated)
            std::swap(overlapX, overlapY);
        grid = Grid(paperWidth, paperHeight, sheetWidth_ - overlapX, sheetHeight_ - overlapY);

        const TPrinterOrientation orientation = grid.Rotated ? poLandscape : poPortrait;
        if (!started_ || orientation != lastOrientation_)
            printer_->SetPrintParams(options_->PrintOnSheet, sheetWidth_, sheetHeight_, orientation, bin, duplex,
                                     copies);
        if (!started_)
            printer_->BeginDoc();
        started_ = true;

        const QPoint dpi = printer_->DPI();
        const Extended mmX = dpi.x() / 25.4;
        const Extended mmY = dpi.y() / 25.4;
        Extended tileWidth = sheetWidth_ * mmX;
        Extended tileHeight = sheetHeight_ * mmY;
        if (grid.Rotated)
            std::swap(tileWidth, tileHeight);
        const int left = Rnd(printer_->LeftMargin() * mmX);
        const int top = Rnd(printer_->TopMargin() * mmY);
        const int right = Rnd(paperWidth * fr01cm * dpi.x() / 96 - printer_->RightMargin() * mmX);
        const int bottom = Rnd(paperHeight * fr01cm * dpi.y() / 96 - printer_->BottomMargin() * mmY);
        const Extended overlapXPixels = overlap_ * mmX;
        const Extended overlapYPixels = overlap_ * mmY;
        TfrxPrinterCanvas *canvas = printer_->Canvas();

        Extended y = 0;
        for (int row = 0; row < grid.Y; ++row) {
            const Extended offsetY = row == 0 ? -printer_->TopMargin() * mmY : -y;
            Extended x = 0;
            for (int column = 0; column < grid.X; ++column) {
                const Extended offsetX = column == 0 ? -printer_->LeftMargin() * mmX : -x;
                // From the second column and row on, the strip shared with the previous tile is
                // kept blank by the clip; the first ones have no neighbour and no gap.
                const int gapX = column == 0 ? 0 : Rnd(overlapXPixels);
                const int gapY = row == 0 ? 0 : Rnd(overlapYPixels);
                // Saved and restored for each tile, also on an error; otherwise the intersections
                // would add up and one tile's gap would cut into the next.
                canvas->SaveClip();
                try {
                    // QRect built from two points includes the second one, hence the 1 taken off
                    // right and bottom.
                    canvas->IntersectClip(QRect(QPoint(left + gapX, top + gapY), QPoint(right - 1, bottom - 1)));
                    printer_->BeginPage();
                    pages_->DrawPage(index, canvas, dpi.x() / 96.0, dpi.y() / 96.0, offsetX, offsetY);
                    printer_->EndPage();
                } catch (...) {
                    canvas->RestoreClip();
                    throw;
                }
                canvas->RestoreClip();
                // The step is the tile less both margins and the overlap: an upright 210 mm sheet
                // with margins of 5 mm and an overlap of 10 mm advances by 190 mm, about 4488 dots
                // at 600 dpi.
                x += tileWidth - (printer_->LeftMargin() + printer_->RightMargin()) * mmX - overlapXPixels;
            }
            y += tileHeight - (printer_->TopMargin() + printer_->BottomMargin()) * mmY - overlapYPixels;
        }
        report_->InternalOnProgress(ptPrinting, index + 1);
        AppClock().Pump();
        ++printed_;
        lastOrientation_ = page->Orientation();
        pages_->ClearPageCache();
    }

    void JoinPages()
    {
        if (pages_->GetCount() == 0 || total_ == 0)
            return;
        // The first page sets the cell size, bin and duplex mode for the whole job. When the first
        // list entry is no valid page, page index 0 serves for this.
        const int firstIndex = std::max(PageOf(0), 0);
        TfrxReportPage *first = pages_->GetPage(firstIndex);
        if (!first)
            return;
        const Extended cellMmWidth = first->PaperWidth();
        const Extended cellMmHeight = first->PaperHeight();
        // The roles are reversed here: the sheet is divided into page-sized cells. For a 297 x 420
        // sheet and 210 x 297 pages the answer is 1 x 2 turned; after the swap that is 2 columns
        // and 1 row on a landscape sheet.
        SheetGrid grid = Grid(sheetWidth_, sheetHeight_, cellMmWidth, cellMmHeight);
        if (grid.Rotated)
            std::swap(grid.X, grid.Y);
        const TfrxDuplexMode duplex = DuplexOf(first);
        printer_->SetPrintParams(options_->PrintOnSheet, sheetWidth_, sheetHeight_,
                                 grid.Rotated ? poLandscape : poPortrait, first->Bin, duplex, 1);
        started_ = true;
        printer_->BeginDoc();
        const QPoint dpi = printer_->DPI();
        const Extended cellWidth = cellMmWidth * dpi.x() / 25.4;
        const Extended cellHeight = cellMmHeight * dpi.y() / 25.4;

        int position = -1;
        int copy = 0;
        int index = -1;
        bool finished = false;
        while (!finished) {
            printer_->BeginPage();
            Extended offsetY = -printer_->TopMargin() * dpi.y() / 25.4;
            bool sheetEnds = false;
            for (int row = 0; row < grid.Y && !sheetEnds; ++row) {
                Extended offsetX = -printer_->LeftMargin() * dpi.x() / 25.4;
                for (int column = 0; column < grid.X; ++column) {
                    // Runs 1 to Copies and starts over; at 1 the next printable position is looked
                    // up. With 2 copies of pages A and B the cells hold A, A, B, B.
                    copy = copy % options_->Copies + 1;
                    if (copy == 1) {
                        index = -1;
                        while (index < 0 && position < total_ - 1) {
                            ++position;
                            index = PageOf(position);
                            if (index >= 0 && Skipped(index))
                                index = -1;
                        }
                    } else {
                        // Drops the cached page, so that it is made again with the new copy
                        // number.
                        pages_->ClearPageCache();
                    }
                    if (index < 0) {
                        sheetEnds = finished = true;
                        break;
                    }
                    pages_->CurrentCopyNo = copy;
                    pages_->DrawPage(index, printer_->Canvas(), dpi.x() / 96.0, dpi.y() / 96.0, offsetX, offsetY);
                    offsetX += cellWidth;
                    // Without this test a last page that exactly fills its sheet would be noticed
                    // only after another sheet had been begun, leaving an empty one at the end.
                    if (copy == options_->Copies && position >= total_ - 1) {
                        // The last copy of the last page: nothing more to print.
                        sheetEnds = finished = true;
                        break;
                    }
                }
                offsetY += cellHeight;
            }
            printer_->EndPage();
            report_->InternalOnProgress(ptPrinting, position);
            AppClock().Pump();
            // Checked once per sheet, after EndPage, so the cells of a sheet are printed together.
            if (report_->Terminated()) {
                printer_->Abort();
                aborted_ = true;
                return;
            }
            ++printed_;
            pages_->ClearPageCache();
        }
    }

    TfrxPreviewPages *pages_;
    TfrxCustomPrinter *printer_;
    TfrxReport *report_;
    TfrxPrintOptions *options_;
    TfrxDuplexMode duplexOverride_;
    Extended sheetWidth_;
    Extended sheetHeight_;
    Extended overlap_;
    TStringList list_;
    int total_ = 0;
    int copyNo_ = 1;
    // Decides between setting up a new job and going on with the present one, and whether Run has
    // a job to end or abort.
    bool started_ = false;
    bool aborted_ = false;
    bool oddSheet_ = false;
    int printed_ = 0;
    std::vector<int> seenBins_;
    // The starting values of -1 lie outside real sizes; the first page sets up the printer in any
    // case, because started_ is still false.
    int lastPaper_ = -1;
    int lastWidth_ = -1;
    int lastHeight_ = -1;
    int lastBin_ = -1;
    TPrinterOrientation lastOrientation_ = poPortrait;
    TfrxDuplexMode lastDuplex_ = dmNone;
};

} // namespace

bool TfrxPreviewPages::Print()
{
    TfrxReport *report = Report();
    if (!frxPrinters()->HasPhysicalPrinters()) {
        frxErrorMsg(frxResources()->Get(QStringLiteral("clNoPrinters")));
        return false;
    }
    PrintScale = 1;
    TfrxPrintOptions *options = report->PrintOptions();
    TfrxPrintOptions saved;
    // Taken before the printer choice and the dialog, so that copies, page range and similar
    // settings changed there or by the run are put back by restore.
    saved.Assign(options);
    TfrxDuplexMode duplexOverride = options->DuplexOverride;
    report->SelectPrinter();
    // A print-to-file name chosen in the dialog holds for this run only.
    TfrxCustomPrinter *printerBefore = frxPrinters()->GetCurrentPrinter();
    const QString fileNameBefore = printerBefore ? printerBefore->FileName() : QString();

    if (options->ShowDialog) {
        TfrxPrintDialog dialog;
        dialog.Report = report;
        dialog.Duplex = int(duplexOverride);
        if (CurrentUi().RunModal(dialog) != QDialog::Accepted) {
            CurrentCopyNo = 0;
            return false;
        }
        duplexOverride = TfrxDuplexMode(dialog.Duplex);
        options->DuplexOverride = duplexOverride;
    }

    bool result = true;
    // Called once the dialog has been accepted or was not shown, on success and on failure alike,
    // so the closing event also fires when no page was printed.
    auto restore = [&] {
        if (report->OnAfterPrintReport)
            report->OnAfterPrintReport(report);
        CurrentCopyNo = 0;
        options->Assign(&saved);
        // A printer that was current before gets its earlier file name back; one newly picked in
        // the dialog is left with an empty name.
        if (TfrxCustomPrinter *printer = frxPrinters()->GetCurrentPrinter())
            printer->SetFileName(printer == printerBefore ? fileNameBefore : QString());
    };
    try {
        // Asked for again, because the dialog may have changed the current printer.
        TfrxCustomPrinter *printer = frxPrinters()->GetCurrentPrinter();
        if (!printer) {
            frxErrorMsg(QStringLiteral("Printer selected is not valid"));
            restore();
            return false;
        }
        // The dialog's print-to-file choice is on the printer already; only a name given by the
        // program replaces it.
        if (!options->PrintFileName.isEmpty())
            printer->SetFileName(options->PrintFileName);
        Extended sheetWidth = 0;
        Extended sheetHeight = 0;
        // The other modes lay pages out on a fixed sheet, so its size must be known before the
        // run. It is taken upright, as Split and Join decide on turning it themselves.
        if (options->PrintMode != pmDefault) {
            if (options->PrintOnSheet == 256)
                printer->SetViewParams(256, printer->PaperWidth(), printer->PaperHeight(), poPortrait);
            else
                printer->SetViewParams(options->PrintOnSheet, 0, 0, poPortrait);
            sheetWidth = printer->PaperWidth();
            sheetHeight = printer->PaperHeight();
        }
        if (report->OnPrintReport)
            report->OnPrintReport(report);
        if (TfrxCustomPreview *preview = report->Preview()) {
            preview->Lock();
            RepaintPreview(report);
        }
        if (printer->Initialized()) {
            ClearPageCache();
            PrintRun run(this, printer, duplexOverride, sheetWidth, sheetHeight, options->SplitOverlap);
            run.Run();
        } else {
            // Nothing was printed: that is no success.
            frxErrorMsg(QStringLiteral("Printer selected is not valid"));
            result = false;
        }
    } catch (...) {
        // Unlike Export, which reports errors itself, this passes them on to the caller after the
        // options have been restored.
        restore();
        throw;
    }
    restore();
    return result;
}
