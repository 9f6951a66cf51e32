#pragma once

// The report component: the root of one report's object tree. It owns the datasets it may use, its
// variables and styles, the four option objects, the script scope with the expression cache, and
// reaches its engine and prepared-page store through makers that the engine and preview libraries
// install at start (no maker installed: the operation needing it reports an error and fails).
// Templates load and save through the serializer; errors gather in ErrorList and are shown once.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "report/core/DataSets.h"
#include "report/core/ObjectTree.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPrompts.h"
#include "report/core/Services.h"

class IniFile;
class TClockTimer;
class TfrxDrawText;
class TfrxReport;
class TfrxStyles;
class TfrxVariables;
class TfsCustomVariable;
class TfsProcVariable;
class TfrxPage;
class TfsScript;
class TfrxProgressWindow;
class TfrxReportPage;
class TfrxView;

enum TfrxInheriteMode { imDefault, imDelete, imRename };

using TNotifyEvent = std::function<void(TObject *sender)>;
using TfrxBeforePrintEvent = std::function<void(TfrxReportComponent *sender)>;
using TfrxProgressEvent = std::function<void(TfrxReport *sender, TfrxProgressType type, int progress)>;
using TfrxUserFunctionEvent = std::function<Variant(const QString &methodName, Variant &params)>;
using TfrxLoadTemplateEvent = std::function<void(TfrxReport *report, const QString &templateName)>;
using TfrxManualBuildEvent = std::function<void(TfrxPage *page)>;
using TfrxClickObjectEvent =
    std::function<void(TfrxComponent *view, TMouseButton button, TShiftState shift, bool &modified)>;
using TfrxConnectionLookupEvent = std::function<void(TObject *sender, const QString &connectionString)>;
// A page about to be printed, and which copy of it (1-based).
using TfrxPrintPageEvent = std::function<void(TfrxReportPage *page, int copyNo)>;
// The mouse over an object in the preview.
using TfrxMouseOverObjectEvent = std::function<void(TfrxView *sender)>;

// Makers of the services the report creates; the engine and preview libraries install them.
using TfrxEngineMaker = std::function<std::unique_ptr<TfrxCustomEngine>(TfrxReport *report)>;
using TfrxPreviewPagesMaker = std::function<std::unique_ptr<TfrxCustomPreviewPages>(TfrxReport *report)>;
void frxSetEngineMaker(TfrxEngineMaker maker);
void frxSetPreviewPagesMaker(TfrxPreviewPagesMaker maker);

// The preview window as the report sees it. A form shown modelessly frees itself when it is closed
// and then tells its report through TfrxReport::PreviewFormGone.
class TfrxPreviewFormBase
{
public:
    virtual ~TfrxPreviewFormBase() = default;
    // The form's preview control.
    virtual TfrxCustomPreview *PreviewControl() = 0;
    virtual void Init() = 0;
    // Runs the window's modal loop until it is closed.
    virtual void ShowModal() = 0;
    // Shown without a modal loop; centred unless maximized, with its own taskbar button unless
    // it is a child window.
    virtual void Show(bool centred, bool ownTaskbarButton) = 0;
    virtual void Close() = 0;
    virtual void SetMessageText(const QString &text, bool hint) = 0;
};
using TfrxPreviewFormMaker = std::function<std::unique_ptr<TfrxPreviewFormBase>(TfrxReport *report)>;
void frxSetPreviewFormMaker(TfrxPreviewFormMaker maker);
// Makes the printer of that name current and answers whether there is one; the printer layer
// installs it.
using TfrxPrinterSelector = std::function<bool(const QString &printerName)>;
void frxSetPrinterSelector(TfrxPrinterSelector selector);
// Asks how to resolve objects of a report whose names its new template already uses: answers
// False for Cancel, else sets mode to imDelete or imRename. The preview library installs it.
using TfrxInheritErrorQuestion = std::function<bool(const QStringList &clashes, TfrxInheriteMode &mode)>;
void frxSetInheritErrorQuestion(TfrxInheritErrorQuestion question);

// Compiled expressions of one report, keyed by their text. Letter case is folded outside quoted
// literals unless CaseSensitive, so A+B and a+b share a function and 'Yes' and 'YES' do not.
class TfrxExpressionCache
{
public:
    explicit TfrxExpressionCache(TfsScript *mainScript);
    ~TfrxExpressionCache();
    TfrxExpressionCache(const TfrxExpressionCache &) = delete;
    TfrxExpressionCache &operator=(const TfrxExpressionCache &) = delete;

    // The value of the expression in scope; errorMsg is empty on success.
    Variant Calc(const QString &expression, QString &errorMsg, TfsScript *scope);
    void Clear();
    int Count() const { return int(FExpressions.size()); }

    bool CaseSensitive = false;
    // The last evaluation failed by a floating-point division by zero.
    bool LastErrorZeroDivide = false;
    QString CacheLanguage = QStringLiteral("PascalScript");

private:
    QString KeyOf(const QString &expression) const;

    TfsScript *FMainScript;
    std::unique_ptr<TfsScript> FScript;
    QHash<QString, TfsProcVariable *> FExpressions;
};

// The one function of a generated cache script for an expression in a language; empty for a
// language that is none of the four.
QString frxExpressionFunctionText(const QString &language, const QString &name, const QString &expression);

// The password as templates hold it: each character below 256 moved by -10 (encode) or +10
// (decode), modulo 256; characters from 256 up are kept.
QString frxEncodePassword(const QString &password);
QString frxDecodePassword(const QString &password);

class TfrxReport : public TfrxComponent, public TfrxDataSetSource, public TfrxConnectionLookupSource
{
    KILNAR_CLASS(TfrxReport, TfrxComponent)
public:
    explicit TfrxReport(TComponent *owner);
    ~TfrxReport() override;
    static void PublishProperties(TPublisher<TfrxReport> &p);

    void Clear() override;
    QString GetDescription() const override;
    bool IsReport() const override { return true; }
    bool StoresChildrenInForm() const override { return FStoreInDFM; }
    void DefineProperties(TFiler *filer) override;
    void Notification(TComponent *component, TOperation operation) override;

    // ---- templates ----
    void LoadFromStream(TStream *stream) override;
    void SaveToStream(TStream *stream, bool saveChildren = true, bool saveDefaultValues = false,
                      bool useAncestor = false) override;
    // Reads a template from a regular file; anything else (missing, a folder, a FIFO, a device)
    // answers false, or raises EFOpenError with exceptionIfNotFound.
    bool LoadFromFile(const QString &fileName, bool exceptionIfNotFound = false);
    void SaveToFile(const QString &fileName);
    void CheckDataPage();
    // Makes the report inherit from a template: its own objects are kept beside the template's,
    // clashing names deleted or renamed (imDefault asks). False, with the report as it was, when
    // nothing was inherited.
    bool InheritFromTemplate(const QString &templateName, TfrxInheriteMode mode = imDefault);

    // ---- preparing ----
    bool PrepareReport(bool clearLastReport = true);
    bool Preparing() const { return FPreparing; }
    // Without OldStyleProgress the preview opens at once and the report is prepared 50 ms later
    // from PrepareTimer; with it, the report is prepared first and shown only when that succeeds.
    // False while the report prepares (nothing changes then) or when nothing could be shown.
    bool ShowReport(bool clearLastReport = true);
    bool ShowPreparedReport();
    void OnTimer();
    bool Print();
    bool Export(TfrxCustomExportFilter *filter);
    void SelectPrinter();
    // The program has no designer: designing a report does nothing, and a page handed over from
    // the preview comes back unchanged.
    void DesignReport(bool modal = true, bool mdiChild = false) { (void)modal; (void)mdiChild; }
    bool DesignPreviewPage() { return false; }
    // The modeless preview form has closed and freed itself.
    void PreviewFormGone(TfrxPreviewFormBase *form);
    TfrxPreviewFormBase *PreviewForm() const { return FPreviewForm; }

    // ---- progress ----
    virtual void InternalOnProgressStart(TfrxProgressType type);
    virtual void InternalOnProgress(TfrxProgressType type, int progress);
    virtual void InternalOnProgressStop(TfrxProgressType type);
    void SetProgressMessage(const QString &value, bool isHint = false);
    TfrxProgressWindow *ProgressWindow() const { return FProgressWindow.get(); }

    // ---- datasets ----
    TfrxDataSet *GetDataset(const QString &alias) const;
    QString GetAlias(TfrxDataSet *dataSet) const;
    void GetDatasetAndField(const QString &complexName, TfrxDataSet *&dataSet, QString &field) const;
    void GetDataSetList(TStrings *list, bool onlyDB = false) const;
    void GetActiveDataSetList(TStrings *list) const;

    // ---- expressions ----
    Variant Calc(const QString &expression, TfsScript *scope = nullptr);
    // Scope sentinel of a call from a script: errors are raised with "clErrorInExp" instead.
    static TfsScript *ScriptCallScope() { return reinterpret_cast<TfsScript *>(1); }
    bool DoGetValue(const QString &name, Variant &value);
    Variant GetScriptValue(TObject *instance, TClass classType, const QString &methodName, Variant &params);
    Variant SetScriptValue(TObject *instance, TClass classType, const QString &methodName, Variant &params);
    Variant CallMethod(TObject *instance, TClass classType, const QString &methodName, Variant &params);
    Variant DoUserFunction(TObject *instance, TClass classType, const QString &methodName, Variant &params);
    void AddFunction(const QString &declaration, const QString &category = QString(),
                     const QString &description = QString());
    bool PrepareScript();
    void SetLocalValue(const Variant &value);
    Variant GetLocalValue() const;
    void SetSelfValue(TfrxComponent *view);
    TfrxComponent *GetSelfValue() const;
    bool CaseSensitive() const { return FExpressionCache->CaseSensitive; }
    void SetCaseSensitive(bool value) { FExpressionCache->CaseSensitive = value; }

    // ---- events relayed to the application ----
    void DoBeforePrint(TfrxReportComponent *object);
    void DoAfterPrint(TfrxReportComponent *object);
    void DoNotifyEvent(TObject *object, const QString &eventName, bool runAlways = false);
    void DoParamEvent(const QString &eventName, Variant &params, bool runAlways = false);
    void DoPreviewClick(TfrxComponent *view, TMouseButton button, TShiftState shift, bool &modified,
                        bool dblClick = false);
    TPersistent *DoGetAncestor(const QString &name) override;

    // ---- settings and folders ----
    std::unique_ptr<IniFile> GetIniFile() override;
    QString GetApplicationFolder() const;

    // ---- what the base and the option objects ask ----
    TStrings *ErrorList() override { return FErrors.get(); }
    TfrxXMLSerializer *CurrentReader() const override { return FCurrentReader; }
    void SetCurrentReader(TfrxXMLSerializer *reader) override { FCurrentReader = reader; }
    bool WorkerThreadMode() const override;
    bool SearchGlobalDataSets() const override;
    TfrxReportDataSets *ReportDataSets() override { return FDataSets.get(); }
    bool HasConnectionLookup() const override { return bool(OnConnectionLookup); }
    void ConnectionLookup(const QString &connectionString) override;

    // ---- properties ----
    QString Version() const { return QStringLiteral("4.15"); }
    void SetVersion(const QString &) {}
    const QString &ParentReport() const { return FParentReport; }
    void SetParentReport(const QString &value);
    TfrxDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TfrxDataSet *value);
    QString DataSetName() const;
    void SetDataSetName(const QString &value);
    TfrxEngineOptions *EngineOptions() const { return FEngineOptions.get(); }
    void SetEngineOptions(TfrxEngineOptions *value) { FEngineOptions->Assign(value); }
    TfrxPreviewOptions *PreviewOptions() const { return FPreviewOptions.get(); }
    void SetPreviewOptions(TfrxPreviewOptions *value) { FPreviewOptions->Assign(value); }
    TfrxPrintOptions *PrintOptions() const { return FPrintOptions.get(); }
    void SetPrintOptions(TfrxPrintOptions *value) { FPrintOptions->Assign(value); }
    TfrxReportOptions *ReportOptions() const { return FReportOptions.get(); }
    void SetReportOptions(TfrxReportOptions *value) { FReportOptions->Assign(value); }
    TfrxCustomPreview *Preview() const { return FPreview; }
    void SetPreview(TfrxCustomPreview *value);
    // The empty list while the report is written into its owner's stream with StoreInDFM off.
    TStrings *ScriptText() const;
    void SetScriptText(TStrings *value);
    bool StoreInDFM() const { return FStoreInDFM; }
    void SetStoreInDFM(bool value) { FStoreInDFM = value; }
    void SetTerminated(bool value);
    bool Terminated() const { return FTerminated; }

    bool DotMatrixReport = false;
    QString IniFilePath = QStringLiteral("\\Software\\Doza Zavivuv");
    bool OldStyleProgress = false;
    QString ScriptLanguage = QStringLiteral("PascalScript");
    bool ShowProgress = true;
    // Script procedure names: stored, never run.
    QString OnRunDialogs, OnStartReport, OnStopReport, OnReportPrint;

    TfrxBeforePrintEvent OnAfterPrint, OnBeforePrint;
    TNotifyEvent OnBeginDoc, OnEndDoc, OnPreview, OnPrintReport, OnAfterPrintReport, OnClosePreview,
        OnAfterScriptCompile;
    TfrxClickObjectEvent OnClickObject, OnDblClickObject;
    TfrxGetValueEvent OnGetValue;
    TfrxNewGetValueEvent OnNewGetValue;
    TfrxManualBuildEvent OnManualBuild;
    TfrxMouseOverObjectEvent OnMouseOverObject;
    TfrxPrintPageEvent OnPrintPage;
    TfrxProgressEvent OnProgressStart, OnProgress, OnProgressStop;
    TfrxUserFunctionEvent OnUserFunction;
    TfrxLoadTemplateEvent OnLoadTemplate;
    TfrxConnectionLookupEvent OnConnectionLookup;

    // ---- members ----
    TfrxReportDataSets *DataSets() const { return FDataSets.get(); }
    TfrxVariables *Variables() const { return FVariables.get(); }
    TfrxStyles *Styles() const { return FStyles.get(); }
    // Nullptr clears the styles; a collection is copied and applied.
    void SetStyles(TfrxStyles *value);
    TfrxCustomEngine *Engine() const { return FEngine.get(); }
    TfrxCustomPreviewPages *PreviewPages() const { return FPreviewPages.get(); }
    TfsScript *Script() const { return FScript.get(); }
    TfrxExpressionCache *ExpressionCache() const { return FExpressionCache.get(); }
    TStringList *Errors() const { return FErrors.get(); }
    TStringList *SystemVariableNames() const { return FSystemVariableNames.get(); }
    TStringList *DrillState() const { return FDrillState.get(); }
    TfrxReportDataSets *ActiveDataSets() const { return FActiveDataSets.get(); }
    TClockTimer *PrepareTimer() const { return FPrepareTimer.get(); }
    TfrxReport *ParentReportObject() const { return FParentReportObject.get(); }
    TfrxDrawText *DrawText() const { return FDrawText.get(); }
    bool Reloading() const { return FReloading; }
    QString CurrentObjectName;
    QString TemplateFileName;

private:
    bool ShowsProgressWindow(TfrxProgressType type) const;
    void AddError(const QString &text);
    void ShowErrors();

    std::unique_ptr<TfrxReportDataSets> FDataSets;
    std::unique_ptr<TfrxVariables> FVariables;
    std::unique_ptr<TfsScript> FScript;
    std::unique_ptr<TClockTimer> FPrepareTimer;
    std::unique_ptr<TfrxEngineOptions> FEngineOptions;
    std::unique_ptr<TfrxPreviewOptions> FPreviewOptions;
    std::unique_ptr<TfrxPrintOptions> FPrintOptions;
    std::unique_ptr<TfrxReportOptions> FReportOptions;
    std::unique_ptr<TStringList> FScriptText;
    std::unique_ptr<TStringList> FEmptyScriptText;
    std::unique_ptr<TfrxExpressionCache> FExpressionCache;
    std::unique_ptr<TStringList> FErrors;
    std::unique_ptr<TfrxStyles> FStyles;
    std::unique_ptr<TStringList> FSystemVariableNames;
    // Every name an expression asks for is looked up here first; few of them are system variables.
    std::unique_ptr<TStringListLookup> FSystemVariableLookup;
    std::unique_ptr<TfrxReportDataSets> FActiveDataSets;
    std::unique_ptr<TfrxCustomEngine> FEngine;
    std::unique_ptr<TfrxCustomPreviewPages> FPreviewPages;
    std::unique_ptr<TfrxDrawText> FDrawText;
    std::unique_ptr<TStringList> FDrillState;
    std::unique_ptr<TfrxReport> FParentReportObject;

    QString FParentReport;
    TfrxDataSet *FDataSet = nullptr;
    QString FDataSetName;
    TfrxCustomPreview *FPreview = nullptr;
    bool FStoreInDFM = true;
    bool FTerminated = false;
    bool FReloading = false;
    bool FPreparing = false;
    TfrxXMLSerializer *FCurrentReader = nullptr;
    TfrxPreviewFormBase *FPreviewForm = nullptr;
    std::unique_ptr<TfrxPreviewFormBase> FModalForm;
    std::unique_ptr<TfrxProgressWindow> FProgressWindow;
    TfsCustomVariable *FValueVariable = nullptr;
    TfsCustomVariable *FSelfVariable = nullptr;
    // Report variables being evaluated just now, to stop a variable that refers to itself.
    QStringList FVariablesInEvaluation;
};

// Shows the report's errors under "clErrors" as its engine option NewSilentMode says: a message
// box, nothing, or an exception with the text.
void frxCommonErrorHandler(TfrxReport *report, const QString &text);
// Message boxes through the report prompts, captioned "mbError", "mbConfirm", "mbInfo".
void frxErrorMsg(const QString &text);
TfrxPromptButton frxConfirmMsg(const QString &text, unsigned buttons);
void frxInfoMsg(const QString &text);

// The four compatibility hooks; none is assigned in this program.
struct TfrxFR2Events {
    std::function<void(const QString &name, Variant &value)> GetValueHook;
    std::function<void(TfrxReport *report)> PrepareScriptHook;
    std::function<bool(TfrxReport *report, TStream *stream)> LoadHook;
    std::function<void(Variant &params, Variant &result)> GetScriptValueHook;
};
TfrxFR2Events *frxFR2Events();

// The report a component belongs to, or nullptr; typed by the class information, as views ask it
// for every object they print.
inline TfrxReport *frxReportOf(const TfrxComponent *component)
{
    TfrxComponent *report = component->GetReport();
    return report ? report->As<TfrxReport>() : nullptr;
}
