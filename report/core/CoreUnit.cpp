/*
 * Brings up the process-wide state that reports rely on and takes it down again. Start creates the
 * global lists, registers the classes, lets the check box, memo and dot-matrix units register
 * theirs, and then prepares the script side. Stop frees the globals, lets the units unregister and
 * then frees the registries. One flag guards both, so a repeated call does nothing.
 */
#include "report/core/CoreUnit.h"

#include "report/core/Bands.h"
#include "report/core/CheckBoxView.h"
#include "report/core/DMPObjects.h"
#include "report/core/MemoView.h"
#include "report/core/DataSets.h"
#include "report/core/Registries.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/ReportScriptClasses.h"
#include "report/core/Resources.h"
#include "report/core/Styles.h"
#include "report/core/Subreport.h"
#include "report/core/Variables.h"
#include "report/core/Views.h"

namespace {
// A flag and not a counter: one stop undoes several starts.
bool started = false;
}  // namespace

void frxReportCoreStart()
{
    if (started)
        return;
    // In this order: the process-wide dataset list, the global variables, the report classes
    // with the class registry, the script engine's texts from the resource table, the
    // compatibility events.
    frxCreateGlobalDataSetList();
    frxCreateGlobalVariables();
    RegisterClasses({TfrxReport::StaticClass(),
                     TfrxPage::StaticClass(), TfrxReportPage::StaticClass(), TfrxDialogPage::StaticClass(),
                     TfrxDataPage::StaticClass(), TfrxNullBand::StaticClass(), TfrxDataBand::StaticClass(),
                     TfrxGroupHeader::StaticClass(), TfrxDialogComponent::StaticClass(),
                     TfrxDataSet::StaticClass(), TfrxUserDataSet::StaticClass(),
                     TfrxCustomDBDataSet::StaticClass(), TfrxCustomDatabase::StaticClass(),
                     TfrxDataSetItem::StaticClass(),
                     TfrxVariable::StaticClass(), TfrxStyleItem::StaticClass(),
                     TfrxShapeView::StaticClass(), TfrxLineView::StaticClass(), TfrxPictureView::StaticClass(),
                     TfrxSubreport::StaticClass(), TfrxFrame::StaticClass(), TfrxCustomLineView::StaticClass(),
                     TfrxCustomMemoView::StaticClass(), TfrxHighlight::StaticClass()});
    frxCheckBoxUnitStart();
    frxMemoUnitStart();
    frxDMPUnitStart();
    // The band classes come from the frxBands list, so a band added there is registered without a
    // change here.
    for (TClass band : frxBands())
        RegisterClass(band);
    frxResources()->UpdateFSResources();
    frxRegisterReportScriptModules();
    // Set last: if a step raises, the core does not count as started and the next start runs
    // through all steps again.
    started = true;
}

void frxReportCoreStop()
{
    if (!started)
        return;
    // In this order: the global variables and the dataset list, then the compatibility events.
    frxFreeGlobalVariables();
    frxFreeGlobalDataSetList();
    // The units unregister in the reverse of their starting order, and before frxFreeRegistries,
    // because they reach the object list through frxObjects.
    frxDMPUnitStop();
    frxMemoUnitStop();
    frxCheckBoxUnitStop();
    frxFreeRegistries();
    frxUnregisterReportScriptModules();
    started = false;
}

bool frxReportCoreStarted()
{
    return started;
}
