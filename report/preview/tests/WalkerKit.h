#pragma once

// Test equipment of the drawing, hit-test and walker tests: a printer double that records every
// call, a store that records every page it draws, a recording export filter, and a preview
// double that records what the prepared pages ask of it.

#include <QPainter>
#include <QPicture>
#include <QStringList>

#include <functional>

#include "platform/graphics/RecordingCanvas.h"
#include "report/core/ExportFilter.h"
#include "report/preview/PreviewLink.h"
#include "report/preview/Printers.h"
#include "report/preview/tests/PreviewPagesKit.h"

namespace walk {

inline QString Num(Extended value)
{
    return QString::number(value, 'g', 6);
}

// A printer of the given resolution with the paper table and 5 mm margins, whose pages are painted
// into a picture. Every call is recorded with its arguments.
class FakePrinter : public TfrxVirtualPrinter
{
public:
    explicit FakePrinter(QStringList *calls, bool usable = true, int dpi = 96)
        : TfrxVirtualPrinter(QStringLiteral("Fake"), QString()), calls_(calls), usable_(usable), dpi_(dpi)
    {
    }
    void Init() override
    {
        if (!usable_)
            return;
        TfrxVirtualPrinter::Init();
        FDPI = QPoint(dpi_, dpi_);
        FCanvas->Attach(nullptr, dpi_, dpi_);
        SetViewParams(9, 0, 0, poPortrait);
    }
    void Abort() override
    {
        EndPainting();
        *calls_ << QStringLiteral("Abort");
    }
    void BeginDoc() override { *calls_ << QStringLiteral("BeginDoc"); }
    void BeginPage() override
    {
        *calls_ << QStringLiteral("BeginPage");
        painter_.begin(&picture_);
        FCanvas->Attach(&painter_, dpi_, dpi_);
    }
    void EndPage() override
    {
        EndPainting();
        *calls_ << QStringLiteral("EndPage");
    }
    void EndDoc() override { *calls_ << QStringLiteral("EndDoc"); }
    void SetViewParams(int paperSize, Extended paperWidth, Extended paperHeight,
                       TPrinterOrientation orientation) override
    {
        TfrxVirtualPrinter::SetViewParams(paperSize, paperWidth, paperHeight, orientation);
    }
    void SetPrintParams(int paperSize, Extended paperWidth, Extended paperHeight, TPrinterOrientation orientation,
                        int bin, TfrxDuplexMode duplex, int copies) override
    {
        *calls_ << QStringLiteral("SetPrintParams paper=%1 %2x%3 %4 bin=%5 duplex=%6 copies=%7")
                       .arg(paperSize)
                       .arg(Num(paperWidth), Num(paperHeight), orientation == poLandscape ? "landscape" : "portrait")
                       .arg(bin)
                       .arg(int(duplex))
                       .arg(copies);
        TfrxVirtualPrinter::SetPrintParams(paperSize, paperWidth, paperHeight, orientation, bin, duplex, copies);
    }

private:
    void EndPainting()
    {
        FCanvas->Attach(nullptr, dpi_, dpi_);
        if (painter_.isActive())
            painter_.end();
    }

    QStringList *calls_;
    bool usable_;
    int dpi_;
    QPicture picture_;
    QPainter painter_;
};

// The store, recording each DrawPage: index, scales, offsets and, on a clipped canvas, the clip.
class DrawnPages : public TfrxPreviewPages
{
public:
    using TfrxPreviewPages::TfrxPreviewPages;
    void DrawPage(int index, TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                  Extended offsetY) override
    {
        if (Calls) {
            QString line = QStringLiteral("DrawPage %1 scale=%2,%3 offset=%4,%5 copy=%6")
                               .arg(index)
                               .arg(Num(scaleX), Num(scaleY), Num(offsetX), Num(offsetY))
                               .arg(CurrentCopyNo);
            const QRect clip = canvas->ClipRect();
            if (!clip.isEmpty())
                line += QStringLiteral(" clip=%1,%2,%3,%4").arg(clip.left()).arg(clip.top()).arg(clip.right()).arg(clip.bottom());
            *Calls << line;
        }
        if (Throw && index == *Throw)
            throw Exception(QStringLiteral("drawing failed"));
        TfrxPreviewPages::DrawPage(index, canvas, scaleX, scaleY, offsetX, offsetY);
    }
    QStringList *Calls = nullptr;
    std::optional<int> Throw;
};

// Records the calls of the export walker: page calls with their index, objects by name (the
// background also with its bounds).
class RecordingFilter : public TfrxCustomExportFilter
{
public:
    RecordingFilter() { ShowDialog = false; ShowProgress = false; }
    bool Start() override
    {
        Calls << QStringLiteral("Start");
        return StartAnswer;
    }
    void StartPage(TfrxReportPage *, int index) override { Calls << QStringLiteral("StartPage %1").arg(index); }
    void ExportObject(TfrxComponent *object) override
    {
        QString line = object->Name();
        if (object->Name() == u"_pagebackground")
            line += QStringLiteral(" %1,%2 %3x%4").arg(Num(object->Left()), Num(object->Top()), Num(object->Width()),
                                                        Num(object->Height()));
        Calls << line;
        if (OnObject)
            OnObject(object);
    }
    void FinishPage(TfrxReportPage *, int index) override { Calls << QStringLiteral("FinishPage %1").arg(index); }
    void Finish() override { Calls << QStringLiteral("Finish"); }

    QStringList Calls;
    bool StartAnswer = true;
    std::function<void(TfrxComponent *)> OnObject;
};

// A preview control double: records the link calls and the report's refresh.
class RecordingPreview : public TfrxCustomPreview, public TfrxPreviewLink
{
public:
    RecordingPreview() : TfrxCustomPreview(nullptr) {}
    void Init() override {}
    void Lock() override { Calls << QStringLiteral("Lock"); }
    void Unlock() override { Calls << QStringLiteral("Unlock"); }
    void RefreshReport() override { Calls << QStringLiteral("RefreshReport"); }
    void InternalOnProgressStart(TfrxReport *, TfrxProgressType, int) override {}
    void InternalOnProgress(TfrxReport *, TfrxProgressType, int) override {}
    void InternalOnProgressStop(TfrxReport *, TfrxProgressType, int) override {}
    void SetPageNo(int pageNo) override { Calls << QStringLiteral("SetPageNo %1").arg(pageNo); }
    void SetPosition(int pageNo, int top) override { Calls << QStringLiteral("SetPosition %1 %2").arg(pageNo).arg(top); }
    void ShowHints(bool on) override { Calls << QStringLiteral("ShowHints %1").arg(on); }
    void SetHint(const QString &hint) override { Calls << QStringLiteral("SetHint ") + hint; }
    void HideMessage() override { Calls << QStringLiteral("HideMessage"); }
    void Repaint() override { Calls << QStringLiteral("Repaint"); }

    QStringList Calls;
};

// A report on the real store (recording its drawing) with pages built in one line each.
class Pages : public kit::Store
{
protected:
    static void SetUpTestSuite()
    {
        kit::Store::SetUpTestSuite();
        frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<DrawnPages>(report); });
    }

    void SetUp() override
    {
        kit::Store::SetUp();
        store()->Initialize();
        store()->BeginPass();
    }

    DrawnPages *store() { return static_cast<DrawnPages *>(report->PreviewPages()); }

    // A design page (registered as a source page) with a page header, a data band with one memo,
    // and a page footer; the memo's text is set per output page.
    TfrxReportPage *Design(const QString &name, int paper = 9, TPrinterOrientation orientation = poPortrait)
    {
        auto *page = kit::Make<TfrxReportPage>(report.get(), name);
        page->SetPaperSize(paper);
        page->SetOrientation(orientation);
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
        auto *header = kit::Make<TfrxPageHeader>(page, name + QStringLiteral("Header"), 0, 0, 700, 20);
        kit::Make<TfrxMemoView>(header, name + QStringLiteral("Title"), 0, 0, 200, 20);
        auto *band = kit::Make<TfrxMasterData>(page, name + QStringLiteral("Data"), 0, 30, 700, 40);
        kit::Make<TfrxMemoView>(band, name + QStringLiteral("Memo"), 10, 5, 300, 20);
        kit::Make<TfrxPageFooter>(page, name + QStringLiteral("Footer"), 0, 900, 700, 30);
        return page;
    }

    // A design page with mirrored margins: 20 mm left, 5 mm right.
    TfrxReportPage *MirroredDesign()
    {
        TfrxReportPage *design = Design(QStringLiteral("Page1"));
        design->MirrorMargins = true;
        design->LeftMargin = 20;
        design->RightMargin = 5;
        return design;
    }

    // One output page of the design page with the memo's text.
    void AddPage(TfrxReportPage *design, const QString &text)
    {
        if (store()->SourcePageCount() == 0 || !sources.contains(design)) {
            store()->AddSourcePage(design);
            sources << design;
        }
        store()->AddPage(design);
        for (int i = 0; i < design->ChildCount(); ++i) {
            TfrxComponent *band = design->Child(i);
            if (auto *memo = dynamic_cast<TfrxMemoView *>(band->FindObject(design->Name() + QStringLiteral("Memo"))))
                memo->SetText(text);
            store()->AddObject(band);
        }
    }

    // Pages "Page 1" ... "Page n" of one A4 design page.
    void AddPages(int count, TfrxReportPage *design = nullptr)
    {
        if (!design)
            design = Design(QStringLiteral("Page1"));
        for (int i = 1; i <= count; ++i)
            AddPage(design, QStringLiteral("Page %1").arg(i));
    }

    QList<TfrxReportPage *> sources;
};

} // namespace walk
