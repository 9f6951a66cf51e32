/*
 * Keeps the process-wide list of export filters in step with their lifetimes: the owner
 * constructor enters a filter, the destructor takes it out again, and a filter made without
 * arguments stays off the list. The rest serves a run: resource texts that are read again without
 * losing a caller's change, the answer to a failed run by the report's silent mode, and the name
 * of a temporary output file.
 */
#include "report/core/ExportFilter.h"
#include "report/core/Utils.h"

#include <QFile>
#include <QFileInfo>

#include "report/core/Report.h"
#include "report/core/Resources.h"

TfrxExportFilterCollection *frxExportFilters()
{
    // Never freed: a filter may outlive the end of main (a static owner) and still unregister.
    static auto *filters = new TfrxExportFilterCollection;
    return filters;
}

void TfrxExportFilterCollection::Register(TfrxCustomExportFilter *filter)
{
    if (!filter)
        return;
    for (int i = 0; i < Count(); ++i)
        if (GetExportFilterItem(i)->Filter == filter)
            return;
    Add<TfrxExportFilterItem>()->Filter = filter;
}

void TfrxExportFilterCollection::Unregister(TfrxCustomExportFilter *filter)
{
    // Goes backwards, so that Delete does not shift an item that is still to be looked at.
    for (int i = Count() - 1; i >= 0; --i)
        if (GetExportFilterItem(i)->Filter == filter)
            Delete(i);
}

// ---- TfrxCustomExportFilter ------------------------------------------------------------------

TfrxCustomExportFilter::TfrxCustomExportFilter(TComponent *owner, NoRegistration)
    : TComponent(owner)
{
}

TfrxCustomExportFilter::TfrxCustomExportFilter(TComponent *owner)
    : TComponent(owner)
{
    frxExportFilters()->Register(this);
}

TfrxCustomExportFilter::TfrxCustomExportFilter()
    : TfrxCustomExportFilter(nullptr, NoRegistration{})
{
    // Keeps the destructor from calling frxExportFilters, which could create the list just to
    // search it.
    FUnregistered = true;
}

TfrxCustomExportFilter::~TfrxCustomExportFilter()
{
    if (!FUnregistered)
        frxExportFilters()->Unregister(this);
}

void TfrxCustomExportFilter::ResourceText(QString &field, std::function<QString()> read)
{
    field = read();
    // The address of the field is kept, so the field must live as long as the filter, as one of
    // its own members does.
    FResourceTexts.push_back({&field, std::move(read), field});
}

void TfrxCustomExportFilter::ReadResourceTexts()
{
    for (TResourceText &text : FResourceTexts) {
        const QString fresh = text.Read();
        // A field set from "A" to "X" by the caller differs from Last and stays "X", while Last
        // still moves on to the fresh text.
        if (*text.Field == text.Last)
            *text.Field = fresh;
        text.Last = fresh;
    }
}

void TfrxCustomExportFilter::PublishProperties(TPublisher<TfrxCustomExportFilter> &p)
{
    using F = TfrxCustomExportFilter;
    p.Boolean("ExportNotPrintable", &F::ExportNotPrintable, &F::ExportNotPrintable).Default(false);
    p.String("FileName", &F::FileName, &F::FileName);
    p.Boolean("ShowDialog", &F::ShowDialog, &F::ShowDialog).Default(true);
    p.Boolean("UseFileCache", &F::UseFileCache, &F::UseFileCache).Default(true);
    p.String("DefaultPath", &F::DefaultPath, &F::DefaultPath);
    p.Boolean("ShowProgress", &F::ShowProgress, &F::ShowProgress).Default(true);
    p.Boolean("OverwritePrompt", &F::OverwritePrompt, &F::OverwritePrompt).Default(false);
    p.Event("OnBeginExport", QStringLiteral("TNotifyEvent"), &F::OnBeginExport, &F::OnBeginExport);
    p.Float("CreationTime", TTypeInfo::Named(tkFloat, QStringLiteral("TDateTime")), &F::CreationTime,
            &F::CreationTime);
    p.Boolean("DataOnly", &F::DataOnly, &F::DataOnly).Default(false);
}

void TfrxCustomExportFilter::HandleExportError(const QString &message)
{
    // Comes before the switch because simReThrow leaves by an exception, and that run must count
    // as failed too.
    MarkRunFailed();
    switch (Report ? Report->EngineOptions()->NewSilentMode : simReThrow) {
    case simMessageBoxes:
        // Under the heading every failed export shows, whichever way it failed.
        frxErrorMsg(frxResources()->Get(QStringLiteral("clErrors")) + u'\n' + message);
        break;
    case simSilent:
        Report->ErrorList()->Add(message);
        break;
    case simReThrow:
        throw Exception(message);
    }
}

QString TfrxCustomExportFilter::TemporaryExportFileName(const QString &ext) const
{
    const QString reportFile = Report ? Report->TemplateFileName : QString();
    // Only the last suffix is cut: "Sales.v2.fr3" with ".pdf" gives "Sales.v2.pdf", the same name
    // on each run.
    if (!reportFile.isEmpty())
        return GetTemporaryFolder() + QFileInfo(reportFile).completeBaseName() + ext;
    const QString made = GetTempFile();
    // Only the name is wanted; a file standing under it without the extension would be left
    // behind.
    QFile::remove(made);
    return made + ext;
}
