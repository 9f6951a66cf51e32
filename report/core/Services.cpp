/*
 * Keeps the global class slots and the small non-virtual parts of the abstract service bases. The
 * engine holds its report as a plain component and casts it to TfrxReport only where it needs the
 * report's own members. Prepared pages make their outline through frxOutlineClass in their
 * constructor, and the outline reaches the engine back through those pages. The slot must
 * therefore be filled before the pages are created.
 */
#include "report/core/Services.h"

#include "report/core/ObjectTree.h"
#include "report/core/Report.h"

TfrxOutlineClass frxOutlineClass = nullptr;
TClass frxCrypterClass = nullptr;
TClass frxDesignerClass = nullptr;
TfrxCustomExportFilter *frxDotMatrixExport = nullptr;

// ---- TfrxCustomEngine ------------------------------------------------------------------------

TfrxCustomEngine::TfrxCustomEngine(TfrxComponent *report)
    : FReport(report)
{
}

TfrxCustomEngine::~TfrxCustomEngine() = default;

void TfrxCustomEngine::PublishProperties(TPublisher<TfrxCustomEngine> &p)
{
    using E = TfrxCustomEngine;
    const TTypeInfo *dateTime = TTypeInfo::Named(tkFloat, QStringLiteral("TDateTime"));
    p.Integer("CurColumn", &E::CurColumn, &E::CurColumn);
    p.Integer("CurVColumn", &E::CurVColumn, &E::CurVColumn);
    p.Float("CurX", &E::CurX, &E::CurX);
    p.Float("CurY", &E::CurY, &E::CurY);
    // Published without a setter, as the value is read from the report's options.
    p.Boolean("DoublePass", &E::DoublePass);
    p.Boolean("FinalPass", &E::FinalPass, &E::FinalPass);
    p.Float("PageHeight", &E::GetPageHeight, &E::SetPageHeight);
    p.Float("PageWidth", &E::PageWidth, &E::PageWidth);
    p.Float("StartDate", dateTime, &E::StartDate, &E::StartDate);
    p.Float("StartTime", dateTime, &E::StartTime, &E::StartTime);
    p.Integer("TotalPages", &E::TotalPages, &E::TotalPages);
    p.Boolean("SecondScriptCall", &E::SecondScriptCall, &E::SecondScriptCall);
}

void TfrxCustomEngine::ShowBandByName(const QString &name)
{
    TfrxComponent *object = FReport ? FReport->FindObject(name) : nullptr;
    // ShowBand is also overloaded for TClass; typing the null as a band pointer keeps the call on
    // the band overload.
    ShowBand(object ? object->AsBand() : static_cast<TfrxBand *>(nullptr));
}

void TfrxCustomEngine::StopReport()
{
    // A null root, or one that is not a TfrxReport, fails the cast and nothing is stopped.
    if (auto *report = dynamic_cast<TfrxReport *>(FReport))
        report->SetTerminated(true);
}

bool TfrxCustomEngine::DoublePass() const
{
    auto *report = dynamic_cast<TfrxReport *>(FReport);
    return report && report->EngineOptions()->DoublePass;
}

// ---- TfrxCustomOutline -----------------------------------------------------------------------

TfrxCustomEngine *TfrxCustomOutline::Engine() const
{
    return FPreviewPages ? FPreviewPages->Engine() : nullptr;
}

// ---- TfrxCustomPreviewPages ------------------------------------------------------------------

TfrxCustomPreviewPages::TfrxCustomPreviewPages(TfrxReport *report)
    : FReport(report)
{
    // The derived part of the pages does not exist yet at this point, so the factory may keep the
    // pointer but must not call their virtual methods.
    if (frxOutlineClass)
        FOutline.reset(frxOutlineClass(this));
}

TfrxCustomPreviewPages::~TfrxCustomPreviewPages() = default;
