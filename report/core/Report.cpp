/*
 * Holds one report from template to output: it reads and writes the template, merges in a parent
 * template, runs the engine and drives preview, printing and export. The engine, the store of
 * prepared pages, the preview window and the printer selector come from makers and callbacks
 * installed from outside, so a report can exist without them and says so when they are needed. A
 * load passes through decompression, an optional hook, the component reader and then a restore of
 * the program's own options. Messages gather in one error list, and the silent mode decides
 * whether they are shown, thrown or dropped. Preparing pumps events through the progress calls, so
 * handlers can re-enter the report while its tree is in use, and a flag turns away a second
 * preparation.
 */
#include "report/core/Report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>


#include "platform/rtl/ClockTimer.h"
#include "report/core/ProgressHook.h"
#include "report/core/ExportFilter.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Compressor.h"
#include "report/core/DrawText.h"
#include "report/core/ReportPages.h"
#include "report/core/ReportPrompts.h"
#include "report/core/Resources.h"
#include "report/core/Serializer.h"
#include "report/core/Styles.h"
#include "report/core/Variables.h"
#include "script/Interpreter.h"
#include "script/ObjectHandles.h"

namespace {

// The installed service of a kind (empty until its library installs one).
template <class Service>
Service &Installed()
{
    // The static belongs to the template instance, so the service type itself is the key. Two
    // kinds of service that were aliases of one type would share a single slot.
    static Service service;
    return service;
}

QString ShiftChars(const QString &text, int delta)
{
    // Only codes below 256 move, and they wrap within that range; other characters stay as they
    // are. Adding 256 before the remainder keeps the operand from going negative: code 5 with
    // delta -10 gives 251, and 251 with delta 10 gives 261 % 256 = 5 again.
    QString result = text;
    for (QChar &c : result)
        if (c.unicode() < 256)
            c = QChar(char16_t((c.unicode() + delta + 256) % 256));
    return result;
}

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// The object and all its descendants.
QList<TfrxComponent *> SubtreeOf(TfrxComponent *object)
{
    // The result is a separate list, so a caller may change owners or parents while walking it.
    QList<TfrxComponent *> subtree{object};
    TList *below = object->GetAllObjects();
    for (int i = 0; i < below->Count(); ++i)
        subtree.append(below->Item<TfrxComponent>(i));
    return subtree;
}

// The files whose templates are being inherited just now, innermost last: a repeat is a cycle.
QStringList &InheritChain()
{
    // One chain for the process, not one per report, because the parent copy made in
    // SetParentReport is another report object that follows the same inheritance while it is read.
    static QStringList chain;
    return chain;
}

}  // namespace

// The engine and the page store are asked for only in the report's constructor, so a maker
// installed later has no effect on reports that already exist.
void frxSetEngineMaker(TfrxEngineMaker maker)
{
    Installed<TfrxEngineMaker>() = std::move(maker);
}

void frxSetPreviewPagesMaker(TfrxPreviewPagesMaker maker)
{
    Installed<TfrxPreviewPagesMaker>() = std::move(maker);
}

// Unlike the engine maker, this one is looked up each time a preview window is needed, so it may
// be installed after the report is made.
void frxSetPreviewFormMaker(TfrxPreviewFormMaker maker)
{
    Installed<TfrxPreviewFormMaker>() = std::move(maker);
}

void frxSetInheritErrorQuestion(TfrxInheritErrorQuestion question)
{
    Installed<TfrxInheritErrorQuestion>() = std::move(question);
}

void frxSetPrinterSelector(TfrxPrinterSelector selector)
{
    Installed<TfrxPrinterSelector>() = std::move(selector);
}

// A plain shift by 10, undone by frxDecodePassword: 'A' (65) is stored as '7' (55) and comes back
// as 65. Both directions have to use the same distance, or templates already saved would no longer
// open with their password.
QString frxEncodePassword(const QString &password)
{
    return ShiftChars(password, -10);
}

QString frxDecodePassword(const QString &password)
{
    return ShiftChars(password, 10);
}

TfrxFR2Events *frxFR2Events()
{
    static TfrxFR2Events events;
    return &events;
}

// ---- messages ----

void frxCommonErrorHandler(TfrxReport *report, const QString &text)
{
    // In the rethrow mode the exception leaves from here through ShowErrors and AddError, so a
    // caller has to bring its own state in order before it reports.
    switch (report->EngineOptions()->NewSilentMode) {
    case simMessageBoxes:
        frxErrorMsg(text);
        break;
    case simReThrow:
        throw Exception(text);
    case simSilent:
        break;
    }
}

void frxErrorMsg(const QString &text)
{
    frxReportPrompts().MessageBox(text, Res("mbError"), TfrxPromptIcon::Error, mbOk);
}

TfrxPromptButton frxConfirmMsg(const QString &text, unsigned buttons)
{
    return frxReportPrompts().MessageBox(text, Res("mbConfirm"), TfrxPromptIcon::Question, buttons);
}

void frxInfoMsg(const QString &text)
{
    frxReportPrompts().MessageBox(text, Res("mbInfo"), TfrxPromptIcon::Information, mbOk);
}

// ---- TfrxReport ----

TfrxReport::TfrxReport(TComponent *owner)
    : TfrxComponent(owner)
{
    FDataSets = std::make_unique<TfrxReportDataSets>(this);
    FVariables = std::make_unique<TfrxVariables>();
    FScript = std::make_unique<TfsScript>(nullptr);
    FScript->ExtendedIdentChars = true;
    FScript->AddRTTI();
    // The timer defers the preparation started by ShowReport: it fires once, 50 ms later, when the
    // event loop is running again.
    FPrepareTimer = std::make_unique<TClockTimer>();
    FPrepareTimer->SetInterval(50);
    FPrepareTimer->SetSingleShot(true);
    FPrepareTimer->OnTimer = [this] { OnTimer(); };
    FEngineOptions = std::make_unique<TfrxEngineOptions>();
    FPreviewOptions = std::make_unique<TfrxPreviewOptions>();
    FPrintOptions = std::make_unique<TfrxPrintOptions>();
    FReportOptions = std::make_unique<TfrxReportOptions>(this);
    FScriptText = std::make_unique<TStringList>();
    FEmptyScriptText = std::make_unique<TStringList>();
    // The cache keeps a pointer to the script, so the script has to be made before it.
    FExpressionCache = std::make_unique<TfrxExpressionCache>(FScript.get());
    FErrors = std::make_unique<TStringList>();
    // Sorted and without duplicates, a message raised for many objects is listed once, and the
    // messages come out in sorted order, not in the order they arose.
    FErrors->SetSorted(true);
    FErrors->SetDuplicates(dupIgnore);
    FStyles = std::make_unique<TfrxStyles>(this);
    FSystemVariableNames = std::make_unique<TStringList>();
    // The lookup works on the name list it is given, so the list must exist first and live as long
    // as the lookup.
    FSystemVariableLookup = std::make_unique<TStringListLookup>(FSystemVariableNames.get());
    FActiveDataSets = std::make_unique<TfrxReportDataSets>(this);
    // Without an installed maker the pointer stays null and construction goes on; PrepareReport
    // then names the missing part as an error.
    if (Installed<TfrxEngineMaker>())
        FEngine = Installed<TfrxEngineMaker>()(this);
    if (Installed<TfrxPreviewPagesMaker>())
        FPreviewPages = Installed<TfrxPreviewPagesMaker>()(this);
    // Each side holds a plain pointer to the other, while the report owns both.
    if (FEngine && FPreviewPages) {
        FEngine->SetPreviewPages(FPreviewPages.get());
        FPreviewPages->SetEngine(FEngine.get());
    }
    FDrawText = std::make_unique<TfrxDrawText>();
    FDrillState = std::make_unique<TStringList>();
    // Last, because it reaches into the collections, options, styles and script text made above,
    // and it gives a new report the same default state as a cleared one.
    Clear();
}

TfrxReport::~TfrxReport()
{
    // The timer's handler holds this report, so it is stopped before anything is taken down.
    FPrepareTimer->Stop();
    // A window shown non-modally frees itself on closing, so it is only asked to close. A modal
    // one is owned by FModalForm and is left to that pointer.
    if (FPreviewForm && FPreviewForm != FModalForm.get())
        FPreviewForm->Close();
    FPreviewForm = nullptr;
    SetPreview(nullptr);
    // Pages and objects go first: datasets among them tell the collections of their end.
    TfrxComponent::Clear();
    FDataSet = nullptr;
}

// Reading ParentReport clears the report and loads the parent template into it, so it has to come
// ahead of the options, the script and the event names that are meant to override the parent's.
void TfrxReport::PublishProperties(TPublisher<TfrxReport> &p)
{
    using R = TfrxReport;
    p.String("Version", &R::Version, &R::SetVersion);
    p.String("ParentReport", &R::ParentReport, &R::SetParentReport);
    p.Object("DataSet", &R::DataSet, &R::SetDataSet);
    p.String("DataSetName", &R::DataSetName, &R::SetDataSetName);
    p.Boolean("DotMatrixReport", &R::DotMatrixReport, &R::DotMatrixReport);
    p.Object("EngineOptions", &R::EngineOptions, &R::SetEngineOptions);
    p.String("IniFile", &R::IniFilePath, &R::IniFilePath);
    p.Boolean("OldStyleProgress", &R::OldStyleProgress, &R::OldStyleProgress).Default(false);
    p.Object("Preview", &R::Preview, &R::SetPreview);
    p.Object("PreviewOptions", &R::PreviewOptions, &R::SetPreviewOptions);
    p.Object("PrintOptions", &R::PrintOptions, &R::SetPrintOptions);
    p.Object("ReportOptions", &R::ReportOptions, &R::SetReportOptions);
    p.String("ScriptLanguage", &R::ScriptLanguage, &R::ScriptLanguage);
    p.Object("ScriptText", &R::ScriptText, &R::SetScriptText);
    p.Boolean("ShowProgress", &R::ShowProgress, &R::ShowProgress).Default(true);
    p.Boolean("StoreInDFM", &R::StoreInDFM, &R::SetStoreInDFM).Default(true);
    p.String("OnRunDialogs", &R::OnRunDialogs, &R::OnRunDialogs);
    p.String("OnStartReport", &R::OnStartReport, &R::OnStartReport);
    p.String("OnStopReport", &R::OnStopReport, &R::OnStopReport);
    p.String("OnReportPrint", &R::OnReportPrint, &R::OnReportPrint);
}

QString TfrxReport::GetDescription() const
{
    return Res("obReport");
}

// Returns the template's contents to their defaults: no objects, an empty PascalScript program and
// the fixed system variable names. Settings made by the program, such as IniFilePath, ShowProgress
// and StoreInDFM, are left alone.
void TfrxReport::Clear()
{
    TfrxComponent::Clear();
    FDataSets->Clear();
    FVariables->Clear();
    FEngineOptions->Clear();
    FPreviewOptions->Clear();
    FPrintOptions->Clear();
    FReportOptions->Clear();
    FStyles->Clear();
    SetDataSet(nullptr);
    FDataSetName.clear();
    DotMatrixReport = false;
    // The empty value takes the short way through SetParentReport, which drops the parent copy and
    // loads nothing. That is why LoadFromFile can call Clear while a parent is being loaded
    // without starting another load.
    SetParentReport(QString());
    ScriptLanguage = QStringLiteral("PascalScript");
    FScriptText->SetText(QStringLiteral("begin\r\n\r\nend."));
    FSystemVariableNames->Clear();
    for (const char *name : {"Date", "Time", "Page", "Page#", "TotalPages", "TotalPages#", "Line", "Line#",
                             "CopyName#"})
        FSystemVariableNames->Add(QString::fromLatin1(name));
    OnRunDialogs.clear();
    OnStartReport.clear();
    OnStopReport.clear();
}

void TfrxReport::DefineProperties(TFiler *filer)
{
    // With StoreInDFM off, the collections are left out of writing only; a reader still gets them
    // defined, so a stream that holds them can be read.
    TfrxComponent::DefineProperties(filer);
    if (Writing() && !FStoreInDFM)
        return;
    auto define = [this, filer](const char *name, TCollection *collection) {
        // The last argument says whether there is anything to write, so an empty collection leaves
        // no entry in the template.
        filer->DefineProperty(
            QString::fromLatin1(name), [this, collection](TReader *r) { frxReadCollection(collection, r, this); },
            [this, collection](TWriter *w) { frxWriteCollection(collection, w, this); },
            collection->Count() > 0);
    };
    // Inherited objects are already in this report when the derived template is read, so an
    // ancestor the reader cannot find is looked up here by name.
    if (auto *reader = dynamic_cast<TReader *>(filer))
        reader->OnAncestorNotFound = [this](TReader *, const QString &name, TComponent *&component) {
            component = FindObject(name);
        };
    define("Datasets", FDataSets.get());
    define("Variables", FVariables.get());
    define("Style", FStyles.get());
}

void TfrxReport::Notification(TComponent *component, TOperation operation)
{
    TfrxComponent::Notification(component, operation);
    if (operation != opRemove)
        return;
    // Deleting an item also takes it out of its collection. Both collections and FDataSet have to
    // let go here, since the dataset is about to be destroyed and they would be left with a dead
    // pointer.
    if (auto *dataSet = dynamic_cast<TfrxDataSet *>(component)) {
        if (TfrxDataSetItem *item = FDataSets->Find(dataSet))
            delete item;
        if (TfrxDataSetItem *item = FActiveDataSets->Find(dataSet))
            delete item;
        if (FDataSet == dataSet)
            FDataSet = nullptr;
    } else if (component == FPreview) {
        FPreview = nullptr;
    }
}

// ---- properties ----

void TfrxReport::SetDataSet(TfrxDataSet *value)
{
    // The remembered name follows the new dataset, and setting none empties it, so an old name
    // cannot come back through DataSetName.
    frxReferDataSet(this, FDataSet, value);
    FDataSetName = FDataSet ? FDataSet->UserName() : QString();
}

QString TfrxReport::DataSetName() const
{
    // The name of a bound dataset is read live, so a rename shows at once. For one that was not
    // found, the stored name is given back and survives a save.
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TfrxReport::SetDataSetName(const QString &value)
{
    // Stored before the lookup, so that a name which finds no dataset is still kept.
    FDataSetName = value;
    frxReferDataSet(this, FDataSet, FindDataSet(this, FDataSet, value));
}

TStrings *TfrxReport::ScriptText() const
{
    // While writing with StoreInDFM off, the publisher is handed a list that stays empty, so the
    // script is not stored with the form. The real text is untouched and is what other callers
    // get.
    if (Writing() && !FStoreInDFM)
        return FEmptyScriptText.get();
    return FScriptText.get();
}

void TfrxReport::SetScriptText(TStrings *value)
{
    FScriptText->Assign(value);
}

void TfrxReport::SetStyles(TfrxStyles *value)
{
    if (!value) {
        FStyles->Clear();
        return;
    }
    // Assigning copies only the definitions; Apply is what carries them over to the objects that
    // use them.
    FStyles->Assign(value);
    FStyles->Apply();
}

void TfrxReport::SetTerminated(bool value)
{
    // Only true reaches the script. Setting false just drops the flag, as PrepareReport does
    // before a new run.
    FTerminated = value;
    if (value)
        FScript->Terminate();
}

void TfrxReport::SetPreview(TfrxCustomPreview *value)
{
    // Unbinding clears the preview's pointers to this report and its pages, so that it does not
    // use them after the report is gone.
    if (FPreview && !value) {
        FPreview->Report = nullptr;
        FPreview->Pages = nullptr;
        FPreview->RemoveFreeNotification(this);
    }
    FPreview = value;
    if (FPreview) {
        // The free notification lets Notification reset FPreview when the preview is destroyed
        // before the report. Init comes last, since the preview needs its report and pages by
        // then.
        FPreview->FreeNotification(this);
        FPreview->Report = this;
        FPreview->Pages = FPreviewPages.get();
        FPreview->Init();
    }
}

bool TfrxReport::WorkerThreadMode() const
{
    return FEngineOptions->WorkerThreadMode;
}

bool TfrxReport::SearchGlobalDataSets() const
{
    return FEngineOptions->SearchGlobalDataSets;
}

void TfrxReport::ConnectionLookup(const QString &connectionString)
{
    if (OnConnectionLookup)
        OnConnectionLookup(this, connectionString);
}

// ---- templates ----

void TfrxReport::LoadFromStream(TStream *stream)
{
    FErrors->Clear();
    std::unique_ptr<TfrxCustomCompressor> compressor;
    try {
        // When there is no compressor, or Decompress answers false, the stream is read as it came.
        // After a failed decompression the method ends before any option or object has been
        // touched.
        compressor = frxCreateCompressor(this, true);
        if (compressor && compressor->Decompress(stream))
            stream = compressor->Stream();
    } catch (const Exception &) {
        AddError(Res("clDecompressError"));
        return;
    }
    FReportOptions->Password = FReportOptions->PresetPassword;

    // Reading the template overwrites the published options in place, so the program's values are
    // copied first and put back by restore().
    TfrxEngineOptions engineCopy;
    engineCopy.Assign(FEngineOptions.get());
    TfrxPreviewOptions previewCopy;
    previewCopy.Assign(FPreviewOptions.get());
    const QString iniFile = IniFilePath;
    TfrxCustomPreview *preview = FPreview;
    const bool oldStyleProgress = OldStyleProgress;
    const bool showProgress = ShowProgress;
    const bool storeInDFM = FStoreInDFM;

    // The copies first take over the listed fields from what was just read and are then assigned
    // back whole. So DoublePass follows the template, while an option not listed, such as
    // DestroyForms, returns to what the program had set.
    auto restore = [&] {
        CheckDataPage();
        // Of the options a template holds, only these survive a load; the rest keep their values.
        engineCopy.ConvertNulls = FEngineOptions->ConvertNulls;
        engineCopy.IgnoreDevByZero = FEngineOptions->IgnoreDevByZero;
        engineCopy.DoublePass = FEngineOptions->DoublePass;
        FEngineOptions->Assign(&engineCopy);
        previewCopy.OutlineVisible = FPreviewOptions->OutlineVisible;
        previewCopy.OutlineWidth = FPreviewOptions->OutlineWidth;
        previewCopy.OutlineExpand = FPreviewOptions->OutlineExpand;
        previewCopy.PagesInCache = FPreviewOptions->PagesInCache;
        previewCopy.ThumbnailVisible = FPreviewOptions->ThumbnailVisible;
        FPreviewOptions->Assign(&previewCopy);

        IniFilePath = iniFile;
        // Put back directly and not through SetPreview, which would initialise the preview again
        // during a load.
        FPreview = preview;
        OldStyleProgress = oldStyleProgress;
        ShowProgress = showProgress;
        FStoreInDFM = storeInDFM;
        // The template holds the password in the shifted form written by SaveToStream; the check
        // further down needs it plain.
        FReportOptions->Password = frxDecodePassword(FReportOptions->Password);
    };

    try {
        // A hook that answers true has read the stream itself, and the normal reader is then
        // skipped.
        if (!frxFR2Events()->LoadHook || !frxFR2Events()->LoadHook(this, stream))
            TfrxComponent::LoadFromStream(stream);
    } catch (const Exception &e) {
        // Under WorkerThreadMode too: a broken template must not pass for a loaded one.
        FErrors->Add(e.Message());
    } catch (...) {
        // Anything that is not an Exception goes on to the caller, but only after the program's
        // options are back.
        restore();
        throw;
    }
    restore();

    // Taken before Clear(), which also clears the report options that hold the flag.
    const bool infoOnly = FReportOptions->InfoOnly;
    // A reload of the report's own saved copy and worker thread mode pass without asking for a
    // password, because CheckPassword stands last in the test and is not reached.
    if (!infoOnly && (FReloading || WorkerThreadMode() || FReportOptions->CheckPassword())) {
        ShowErrors();
    } else {
        Clear();
        // A wrong or cancelled password is reported once the report is empty, so that an error
        // raised by the silent mode cannot leave the protected template loaded.
        if (!infoOnly)
            ShowErrors();
    }
}

void TfrxReport::SaveToStream(TStream *stream, bool saveChildren, bool saveDefaultValues, bool useAncestor)
{
    const QString password = FReportOptions->Password;
    TfrxCustomPreview *preview = FPreview;
    // The password is shifted only for the time of writing, and PrevPassword keeps the plain one
    // meanwhile. The preview is taken out so that the template holds no reference to it.
    FReportOptions->PrevPassword = password;
    FReportOptions->Password = frxEncodePassword(password);
    FPreview = nullptr;
    // The plain password and the preview come back on every way out, a failed write included.
    struct Restore {
        TfrxReport *report;
        QString password;
        TfrxCustomPreview *preview;
        ~Restore()
        {
            report->FReportOptions->Password = password;
            report->FPreview = preview;
        }
    } restore{this, password, preview};
    std::unique_ptr<TfrxCustomCompressor> compressor;
    if (FReportOptions->Compressed)
        compressor = frxCreateCompressor(this, true);
    // With compression the tree is written to the compressor's own stream first, and only Compress
    // then fills the caller's stream.
    TfrxComponent::SaveToStream(compressor ? compressor->Stream() : stream, saveChildren, saveDefaultValues,
                                useAncestor);
    if (compressor)
        compressor->Compress(stream);
}

bool TfrxReport::LoadFromFile(const QString &fileName, bool exceptionIfNotFound)
{
    // The report is emptied before the file is looked at, so a missing file leaves an empty
    // report, also when the method just answers false.
    Clear();
    TemplateFileName.clear();
    // Only a regular file is read, however this is called: a FIFO would block the open and a
    // device could answer for ever.
    QFile file(fileName);
    if (QString reason; !OpenRegularFile(file, &reason)) {
        if (!exceptionIfNotFound)
            return false;
        throw EFOpenError(FileErrorText(FileErrorKind::Open, fileName, reason));
    }
    THandleStream stream(file.handle());
    // Set before reading: a relative ParentReport inside the template is looked for beside this
    // file while the stream is still being read.
    TemplateFileName = fileName;
    LoadFromStream(&stream);
    return true;
}

void TfrxReport::SaveToFile(const QString &fileName)
{
    // An absolute parent path is made relative to the folder saved into, so that both files can
    // move together: /r/base/main.fr3 saved from /r/out/a.fr3 becomes ../base/main.fr3. The field
    // is set directly, because SetParentReport would load the parent again and replace the report.
    if (FParentReport.startsWith(u'/'))
        FParentReport = QFileInfo(fileName).absoluteDir().relativeFilePath(FParentReport);
    SaveFileSafely(fileName, [this](TStream *stream) { SaveToStream(stream, true, false, false); });
}

void TfrxReport::CheckDataPage()
{
    // A data page anywhere in the tree is enough. Otherwise one is made, put first among the
    // objects and given the report's dialog components.
    TList *all = GetAllObjects();
    for (int i = 0; i < all->Count(); ++i)
        if (dynamic_cast<TfrxDataPage *>(all->Item<TfrxComponent>(i)))
            return;
    auto *dataPage = new TfrxDataPage(this);
    // The usual name may already belong to some other object, and then a unique one is made.
    if (FindObject(QStringLiteral("Data")))
        dataPage->CreateUniqueName();
    else
        dataPage->SetName(QStringLiteral("Data"));
    Objects()->Move(Objects()->IndexOf(dataPage), 0);

    // The components are gathered first and moved afterwards, since SetParent changes the tree
    // being searched.
    all = GetAllObjects();
    QList<TfrxComponent *> moving;
    for (int i = 0; i < all->Count(); ++i)
        if (auto *component = dynamic_cast<TfrxDialogComponent *>(all->Item<TfrxComponent>(i)))
            moving.append(component);
    // The moved components stand in a row 64 apart, so the first three get Left 60, 124 and 188.
    int left = 60;
    for (TfrxComponent *component : moving) {
        component->SetParent(dataPage);
        component->SetLeft(left);
        component->SetTop(20);
        left += 64;
    }
}

// ---- template inheritance ----

void TfrxReport::SetParentReport(const QString &value)
{
    FParentReport = value;
    FParentReportObject.reset();
    // Without a parent nothing is inherited, so the marks go and the objects count as the report's
    // own.
    if (value.isEmpty()) {
        TList *all = GetAllObjects();
        for (int i = 0; i < all->Count(); ++i)
            all->Item<TfrxComponent>(i)->SetFromAncestor(false);
        return;
    }
    // LoadFromFile puts the parent's file name into TemplateFileName; the report's own name is
    // kept here and put back at the end.
    const QString savedTemplate = TemplateFileName;
    QString path = value;
    // For "base.fr3" in a report read from /r/a.fr3, /r/base.fr3 is taken if it is a file, else
    // base.fr3 in the application folder. A report without a file name goes straight to the
    // application folder.
    if (!QFileInfo(path).isAbsolute()) {
        const QString beside = QFileInfo(TemplateFileName).absoluteDir().filePath(value);
        path = !TemplateFileName.isEmpty() && QFileInfo(beside).isFile()
                   ? beside
                   : QDir(GetApplicationFolder()).filePath(value);
    }
    // With a loading handler the name is the handler's business and need not be a path, so it
    // serves as the key unchanged. Otherwise the absolute path makes different spellings of one
    // place comparable.
    const QString key = OnLoadTemplate ? value : QFileInfo(path).absoluteFilePath();
    // If A inherits from B and B from A, loading A enters B, loading B enters A, and the second
    // reading of A finds B here. The message is recorded and that inner load goes on without a
    // parent, which ends the recursion.
    if (InheritChain().contains(key)) {
        FErrors->Add(QStringLiteral("Template inherits from itself: ") + value);
        FParentReport.clear();
        return;
    }
    InheritChain().append(key);
    // Removes the entry on an exception too; a key left behind would make a later load of the same
    // parent look like a cycle.
    struct Pop {
        ~Pop() { InheritChain().removeLast(); }
    } pop;

    if (OnLoadTemplate)
        OnLoadTemplate(this, value);
    else
        LoadFromFile(path);
    // The parent is loaded into this report and then copied as it stands, before anything of the
    // derived template is added. The copy is what DoGetAncestor answers from.
    auto parent = std::make_unique<TfrxReport>(nullptr);
    parent->TemplateFileName = TemplateFileName;
    parent->OnLoadTemplate = OnLoadTemplate;
    // The copy inherits again as it reads; what that finds is already in this report's list.
    parent->EngineOptions()->NewSilentMode = simSilent;
    parent->AssignAll(this);
    for (int i = 0; i < parent->ChildCount(); ++i)
        if (auto *page = dynamic_cast<TfrxReportPage *>(parent->Child(i)))
            page->SetPaperSize(256);
    // Stored only now, because the Clear inside the load resets this pointer, and a parent with a
    // parent of its own has put its copy here in between.
    FParentReportObject = std::move(parent);
    // At this point the tree holds only what came from the parent, so the whole of it is marked.
    // Objects read afterwards from the derived template do not get this mark.
    TList *all = GetAllObjects();
    for (int i = 0; i < all->Count(); ++i)
        all->Item<TfrxComponent>(i)->SetFromAncestor(true);
    // The load has cleared this field or left the parent's own ParentReport in it, so it is set
    // again.
    FParentReport = value;
    TemplateFileName = savedTemplate;
}

bool TfrxReport::InheritFromTemplate(const QString &templateName, TfrxInheriteMode mode)
{
    // A report cannot inherit from the file it was loaded from; the paths are compared in absolute
    // form and nothing is changed.
    const QString templatePath = QFileInfo(templateName).absoluteFilePath();
    if (!TemplateFileName.isEmpty() && QFileInfo(TemplateFileName).absoluteFilePath() == templatePath)
        return false;

    // The current tree aside, read back as it stands (no password question).
    TMemoryStream saved;
    SaveToStream(&saved);
    // FReloading makes LoadFromStream skip the password question. It is dropped on an exception
    // too, since a flag left on would let the next ordinary load skip the question as well.
    auto reload = [this, &saved](TfrxReport *target) {
        target->FReloading = true;
        saved.SetPosition(0);
        try {
            target->LoadFromStream(&saved);
        } catch (...) {
            target->FReloading = false;
            throw;
        }
        target->FReloading = false;
    };
    // SetParentReport below replaces this report's tree with the template's, so the report's own
    // objects wait in a second report until they are moved back.
    auto copy = std::make_unique<TfrxReport>(nullptr);
    copy->EngineOptions()->NewSilentMode = simSilent;
    reload(copy.get());
    // The lines are copied now because loading the template replaces the script text.
    QStringList oldScript;
    for (int i = 0; i < FScriptText->Count(); ++i)
        oldScript.append(FScriptText->Strings(i));

    // A report in /r/a.fr3 inheriting from /r/base/m.fr3 stores base/m.fr3. A report without a
    // file keeps the absolute path, having no folder to start from.
    const QString relative = TemplateFileName.isEmpty()
                                 ? templatePath
                                 : QFileInfo(TemplateFileName).absoluteDir().relativeFilePath(templatePath);
    SetParentReport(relative);
    // No parent copy means the template was refused as a cycle, and the report goes back to the
    // state saved above.
    if (!FParentReportObject) {
        reload(this);
        return false;
    }

    // What moves: pages the template lacks as a whole, the objects of pages it has by name.
    QList<std::pair<TfrxComponent *, TfrxComponent *>> moves;  // object, new parent
    for (int i = 0; i < copy->ChildCount(); ++i) {
        TfrxComponent *page = copy->Child(i);
        TfrxComponent *same = FindObject(page->Name());
        // The match has to be a direct child of the report and of the same class. Then only the
        // objects on the page move; otherwise the page moves as a whole and its name is checked
        // for a clash like any other.
        if (same && same->Parent() == this && same->ClassType() == page->ClassType()) {
            for (int j = 0; j < page->ChildCount(); ++j)
                moves.append(std::make_pair(page->Child(j), same));
        } else {
            moves.append(std::make_pair(page, static_cast<TfrxComponent *>(this)));
        }
    }
    QStringList clashes;
    // Descendants are checked along with the moved object, since names have to be unique in the
    // whole report, not only on a page.
    for (auto &[object, parent] : moves) {
        const QList<TfrxComponent *> subtree = SubtreeOf(object);
        for (TfrxComponent *c : subtree)
            if (!c->Name().isEmpty() && FindObject(c->Name()))
                clashes.append(c->Name());
    }
    // The question is put only when the caller left the mode open, and its answer comes back in
    // mode. Refusing it, or leaving the mode at its default, restores the saved report.
    if (!clashes.isEmpty() && mode == imDefault) {
        if (!Installed<TfrxInheritErrorQuestion>()) {
            FErrors->Add(QStringLiteral("No question about inherited names is installed"));
            reload(this);
            return false;
        }
        if (!Installed<TfrxInheritErrorQuestion>()(clashes, mode) || mode == imDefault) {
            reload(this);
            return false;
        }
    }
    for (const QString &name : clashes) {
        TfrxComponent *object = copy->FindObject(name);
        if (!object)
            continue;  // went with a deleted parent
        if (mode == imDelete) {
            // The entry is emptied before the object is deleted, so that the moving loop below
            // does not touch a dead pointer.
            for (auto &move : moves)
                if (move.first == object)
                    move.first = nullptr;
            delete object;
        } else {
            // The smallest number free in both reports.
            for (int n = 1;; ++n) {
                // For a name base of Memo, with Memo1 in one report and Memo2 in the other, the
                // new name is Memo3. Looking in both keeps the name clear of objects that have yet
                // to move.
                const QString candidate = object->NameBase() + QString::number(n);
                if (!FindObject(candidate) && !copy->FindObject(candidate)) {
                    object->SetName(candidate);
                    break;
                }
            }
        }
    }
    for (auto &[object, parent] : moves) {
        if (!object)
            continue;
        // Owner and parent are separate links. Each descendant has to be taken over by this
        // report, not only the top object, because the copy destroys what it still owns when this
        // method ends.
        const QList<TfrxComponent *> subtree = SubtreeOf(object);
        for (TfrxComponent *c : subtree)
            InsertComponent(c);
        object->SetParent(parent);
    }

    // The report's own script after the template's, behind a separator.
    QString open, close;
    if (ScriptLanguage.compare(QLatin1String("C++Script"), Qt::CaseInsensitive) == 0 ||
        ScriptLanguage.compare(QLatin1String("JScript"), Qt::CaseInsensitive) == 0) {
        open = QStringLiteral("/*");
        close = QStringLiteral("*/");
    } else if (ScriptLanguage.compare(QLatin1String("PascalScript"), Qt::CaseInsensitive) == 0) {
        open = QStringLiteral("{");
        close = QStringLiteral("}");
    }
    FScriptText->Add(open + QStringLiteral("**********Script from parent report**********") + close);
    for (const QString &line : oldScript)
        FScriptText->Add(line);

    // Dataset items of the report's own, resolved again among the objects it now has.
    for (int i = 0; i < copy->DataSets()->Count(); ++i) {
        const QString name = copy->DataSets()->Items(i)->DataSetName();
        // Only names the template did not bring are added, so a dataset used by both reports has
        // one item.
        if (!FDataSets->Find(name))
            FDataSets->TCollection::Add<TfrxDataSetItem>()->SetDataSetName(name);
    }
    for (int i = 0; i < FDataSets->Count(); ++i)
        FDataSets->Items(i)->SetDataSetName(FDataSets->Items(i)->DataSetName());
    return true;
}

TPersistent *TfrxReport::DoGetAncestor(const QString &name)
{
    // A report that inherits nothing has no ancestors. Its own name stands for the root of the
    // parent copy; other names are looked up among the copy's objects.
    if (!FParentReportObject)
        return nullptr;
    if (name.compare(Name(), Qt::CaseInsensitive) == 0)
        return FParentReportObject.get();
    return FParentReportObject->FindObject(name);
}

// ---- preparing ----

bool TfrxReport::PrepareReport(bool clearLastReport)
{
    // Handlers pump events while the report prepares; a second preparation over the same objects
    // from one of them is refused.
    if (FPreparing)
        return false;
    FPreparing = true;
    // Lowers the flag on every way out, including an exception from ShowErrors at the end.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{FPreparing};

    if (clearLastReport && FPreviewPages)
        FPreviewPages->Clear();
    FErrors->Clear();
    FTerminated = false;
    bool result = false;

    // A dataset that cannot be found stops the preparation before it starts. The names are
    // gathered first, so that the user sees all the missing ones in one message.
    for (int i = 0; i < FDataSets->Count(); ++i)
        if (!FDataSets->Items(i)->DataSet())
            FErrors->Add(Format(Res("clDSNotExist"), {FDataSets->Items(i)->DataSetName()}));
    if (!FEngine)
        FErrors->Add(QStringLiteral("No report engine is installed"));
    else if (!FPreviewPages)
        FErrors->Add(QStringLiteral("No store of prepared pages is installed"));

    if (FErrors->Count() == 0) {
        // With DestroyForms the template is kept aside and read back after the run, so whatever
        // the run changed goes. The password and the print value come back on every way out.
        struct Keep {
            TfrxReport *report;
            QString password;
            qint32 splitOverlap;
            QString tempFile;
            std::unique_ptr<TStream> saved;
            ~Keep()
            {
                report->FReloading = false;
                report->FReportOptions->Password = password;
                report->FPrintOptions->SplitOverlap = splitOverlap;
                // The stream is closed before its temporary file is removed.
                saved.reset();
                if (!tempFile.isEmpty())
                    QFile::remove(tempFile);
            }
        };
        std::unique_ptr<Keep> keep;
        if (FEngineOptions->DestroyForms) {
            // Made before anything is changed, so a failure while creating the temporary file or
            // saving the template also puts the password back.
            keep.reset(new Keep{this, FReportOptions->Password, FPrintOptions->SplitOverlap, QString(), nullptr});
            // Cleared so that the kept copy is written without a password; Keep holds the real
            // one.
            FReportOptions->Password.clear();
            if (FEngineOptions->UseFileCache) {
                keep->tempFile = frxCreateTempFile(FEngineOptions->TempDir);
                keep->saved = std::make_unique<TFileStream>(keep->tempFile, fmOpenReadWrite);
            } else {
                keep->saved = std::make_unique<TMemoryStream>();
            }
            SaveToStream(keep->saved.get());
        }

        try {
            if (OnBeginDoc)
                OnBeginDoc(this);
            // OnBeginDoc or the script may set Terminated, and then the engine is not started and
            // the result stays false.
            PrepareScript();
            if (!FTerminated && FEngine->Run()) {
                if (OnEndDoc)
                    OnEndDoc(this);
                result = true;
            }
        } catch (const Exception &e) {
            FErrors->Add(e.Message());
        }

        if (keep) {
            // LoadFromStream begins by clearing the error list, so the run's messages are carried
            // across it as text.
            const QString errors = FErrors->Text();
            FReloading = true;
            keep->saved->SetPosition(0);
            LoadFromStream(keep->saved.get());
            // Puts the password, the print value and FReloading back now, after the template's
            // values have been read over them.
            keep.reset();
            FErrors->SetText(errors);
        }
    }

    // A failed run closes a non-modal preview window. A modal one is still inside its ShowModal
    // call and is left open.
    if (!result && FPreviewForm && FPreviewForm != FModalForm.get())
        FPreviewForm->Close();
    // Errors gathered during the run make it a failure even if the engine finished. Showing them
    // is the last step, because it can throw.
    if (FErrors->Count() > 0) {
        result = false;
        ShowErrors();
    }
    return result;
}

// ---- datasets ----

TfrxDataSet *TfrxReport::GetDataset(const QString &alias) const
{
    for (int i = 0; i < FDataSets->Count(); ++i) {
        // Items whose dataset was not found are passed over. The comparison is with the dataset's
        // current user name, without regard to case.
        TfrxDataSet *ds = FDataSets->Items(i)->DataSet();
        if (ds && ds->UserName().compare(alias, Qt::CaseInsensitive) == 0)
            return ds;
    }
    return nullptr;
}

QString TfrxReport::GetAlias(TfrxDataSet *dataSet) const
{
    if (!dataSet)
        return QString();
    // A dataset that exists but is not among the report's gives a message text here, not a name,
    // so the result is meant for display.
    if (FDataSets->Find(dataSet))
        return dataSet->UserName();
    return Res("clDSNotIncl");
}

void TfrxReport::GetDatasetAndField(const QString &complexName, TfrxDataSet *&dataSet, QString &field) const
{
    dataSet = nullptr;
    field.clear();
    // The first '."': the first quote with a point before it.
    qsizetype i = -1;
    // Starting at 1 keeps quote - 1 inside the text. A quote with no point before it is skipped.
    for (qsizetype quote = complexName.indexOf(u'"', 1); quote > 0; quote = complexName.indexOf(u'"', quote + 1)) {
        if (complexName[quote - 1] == u'.') {
            i = quote - 1;
            break;
        }
    }
    if (i < 0)
        return;
    // For Customers."Name" the point is at 9: the dataset is looked up as Customers, the text from
    // 11 on is Name", and chop removes the closing quote. The field is filled in even when no
    // dataset has that alias.
    dataSet = GetDataset(complexName.left(i));
    field = complexName.mid(i + 2);
    field.chop(1);
}

void TfrxReport::GetDataSetList(TStrings *list, bool onlyDB) const
{
    list->Clear();
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TfrxDataSet *ds = FDataSets->Items(i)->DataSet();
        // With onlyDB, datasets of the TfrxUserDataSet kind are left out. The list gets plain
        // pointers and does not own the datasets.
        if (!ds || (onlyDB && dynamic_cast<TfrxUserDataSet *>(ds)))
            continue;
        list->AddObject(ds->UserName(), ds);
    }
}

void TfrxReport::GetActiveDataSetList(TStrings *list) const
{
    // With the global search on, the process-wide list is used in place of the datasets active in
    // this report.
    if (FEngineOptions->SearchGlobalDataSets) {
        frxGetDataSetList(list);
        return;
    }
    list->Clear();
    for (int i = 0; i < FActiveDataSets->Count(); ++i)
        if (TfrxDataSet *ds = FActiveDataSets->Items(i)->DataSet())
            list->AddObject(ds->UserName(), ds);
}

// ---- events ----

void TfrxReport::DoBeforePrint(TfrxReportComponent *object)
{
    // The program's handler runs first and the object's own script event after it.
    if (OnBeforePrint)
        OnBeforePrint(object);
    DoNotifyEvent(object, object->OnBeforePrint);
}

void TfrxReport::DoAfterPrint(TfrxReportComponent *object)
{
    if (OnAfterPrint)
        OnAfterPrint(object);
    DoNotifyEvent(object, object->OnAfterPrint);
}

void TfrxReport::DoNotifyEvent(TObject *, const QString &, bool)
{
    // Script event procedures named in templates are never run.
}

// The parameters come back as they were passed, so DoPreviewClick reads the same modified value it
// put in.
void TfrxReport::DoParamEvent(const QString &, Variant &, bool)
{
}

void TfrxReport::DoPreviewClick(TfrxComponent *view, TMouseButton button, TShiftState shift, bool &modified,
                                bool dblClick)
{
    // The script side gets four elements, 0 to 3. The last one works in both directions and is
    // read back below, before the program's handler sees it.
    Variant params = VarArrayCreate({0, 3}, varVariant);
    params.PutElement({0}, fsObjectToVariant(view));
    params.PutElement({1}, int(button));
    params.PutElement({2}, int(shift.Bits()));
    params.PutElement({3}, modified);
    // A view that is not a report component has no event names, so an empty one is passed.
    auto *component = dynamic_cast<TfrxReportComponent *>(view);
    DoParamEvent(component ? (dblClick ? component->OnPreviewDblClick : component->OnPreviewClick) : QString(),
                 params);
    modified = params.GetElement({3}).AsBoolean();
    if (dblClick) {
        if (OnDblClickObject)
            OnDblClickObject(view, button, shift, modified);
    } else if (OnClickObject) {
        OnClickObject(view, button, shift, modified);
    }
}

// ---- settings and folders ----

std::unique_ptr<IniFile> TfrxReport::GetIniFile()
{
    // A registry-style path becomes a file in the user's configuration folder:
    // \Software\My\Reports gives "My Reports.ini". A trailing backslash turns into a space and is
    // trimmed away. Other values are used as file paths directly.
    const QString prefix = QStringLiteral("\\Software\\");
    if (IniFilePath.startsWith(prefix, Qt::CaseInsensitive)) {
        QString rest = IniFilePath.mid(prefix.size());
        rest.replace(u'\\', u' ');
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kilnar");
        QDir().mkpath(folder);
        return std::make_unique<IniFile>(folder + u'/' + rest.trimmed() + QStringLiteral(".ini"));
    }
    return std::make_unique<IniFile>(IniFilePath);
}

QString TfrxReport::GetApplicationFolder() const
{
    // Without an application object the current folder stands in. The result ends in one slash, so
    // a file name can be appended directly.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QDir::currentPath();
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

void TfrxReport::ShowErrors()
{
    if (FErrors->Count() > 0)
        frxCommonErrorHandler(this, Res("clErrors") + QStringLiteral("\r\n") + FErrors->Text());
}

void TfrxReport::AddError(const QString &text)
{
    FErrors->Add(text);
    ShowErrors();
}

// ---- showing ----

bool TfrxReport::ShowReport(bool clearLastReport)
{
    // Checked ahead of clearing the pages, since a running preparation is still filling them.
    if (FPreparing)
        return false;
    if (clearLastReport && FPreviewPages)
        FPreviewPages->Clear();
    // The window opens first and the report is prepared inside its event loop when the timer
    // fires. The result then tells only whether the preview could be shown, not whether preparing
    // succeeded.
    if (!OldStyleProgress) {
        FPrepareTimer->Start();
        return ShowPreparedReport();
    }
    if (!PrepareReport(false))
        return false;
    return ShowPreparedReport();
}

void TfrxReport::OnTimer()
{
    FPrepareTimer->Stop();
    // Called with false, because ShowReport has already cleared the pages or was asked to keep
    // them.
    PrepareReport(false);
}

bool TfrxReport::ShowPreparedReport()
{
    FPreviewForm = nullptr;
    // A preview the program has placed itself is used directly, and no window is made.
    if (FPreview) {
        FPreview->Report = this;
        FPreview->Pages = FPreviewPages.get();
        FPreview->Init();
        return true;
    }
    if (!Installed<TfrxPreviewFormMaker>()) {
        // ShowReport may have started the timer already; stopping it keeps the report from being
        // prepared with nowhere to show it.
        FPrepareTimer->Stop();
        AddError(QStringLiteral("No preview window is installed"));
        return false;
    }
    std::unique_ptr<TfrxPreviewFormBase> form = Installed<TfrxPreviewFormMaker>()(this);
    FPreviewForm = form.get();
    // Binds the window's control to this report and its pages before the window initialises
    // itself.
    SetPreview(form->PreviewControl());
    form->Init();
    if (OnPreview)
        OnPreview(this);
    if (FPreviewOptions->Modal) {
        // Ownership goes to the member for the time the window is open, so that other methods can
        // tell a modal window from one that frees itself.
        FModalForm = std::move(form);
        FModalForm->ShowModal();
        // Unbound while the control still exists, since resetting FModalForm destroys it.
        SetPreview(nullptr);
        FPreviewForm = nullptr;
        FModalForm.reset();
    } else {
        // The form frees itself when it is closed (PreviewFormGone).
        form.release()->Show(!FPreviewOptions->Maximized, !FPreviewOptions->MDIChild);
    }
    return true;
}

void TfrxReport::PreviewFormGone(TfrxPreviewFormBase *form)
{
    // The end of a window that is no longer the current one is ignored, so it does not unbind the
    // preview in use now.
    if (form != FPreviewForm)
        return;
    FPreviewForm = nullptr;
    SetPreview(nullptr);
}

bool TfrxReport::Print()
{
    if (!FPreviewPages) {
        AddError(QStringLiteral("No store of prepared pages is installed"));
        return false;
    }
    return FPreviewPages->Print();
}

bool TfrxReport::Export(TfrxCustomExportFilter *filter)
{
    if (!FPreviewPages) {
        AddError(QStringLiteral("No store of prepared pages is installed"));
        return false;
    }
    return FPreviewPages->Export(filter);
}

void TfrxReport::SelectPrinter()
{
    // Nothing happens when the options name no printer, and the current choice stays.
    if (Installed<TfrxPrinterSelector>() && !FPrintOptions->Printer.isEmpty())
        Installed<TfrxPrinterSelector>()(FPrintOptions->Printer);
}

// ---- progress ----

bool TfrxReport::ShowsProgressWindow(TfrxProgressType type) const
{
    // Preparing has a progress window only in the old style, while exporting and printing have one
    // in either style. ShowProgress turns it off for them all.
    return (OldStyleProgress || type != ptRunning) && ShowProgress;
}

void TfrxReport::InternalOnProgressStart(TfrxProgressType type)
{
    // In worker thread mode no handler is called, no window is touched and no events are pumped;
    // the other progress methods keep to the same rule.
    if (WorkerThreadMode())
        return;
    if (OnProgressStart)
        OnProgressStart(this, type, 0);
    if (ShowsProgressWindow(type)) {
        FProgressWindow = frxCreateProgressWindow();
        if (FProgressWindow)
            FProgressWindow->Execute(0, QString(), true, false);
    }
    if (FPreview && type == ptRunning)
        FPreview->InternalOnProgressStart(this, type, 0);
    // Lets waiting events run, so buttons and timers can call back into the report from here.
    // PrepareReport refuses to start again in that case.
    AppClock().Pump();
}

void TfrxReport::InternalOnProgress(TfrxProgressType type, int progress)
{
    if (WorkerThreadMode())
        return;
    if (OnProgress)
        OnProgress(this, type, progress);
    if (ShowsProgressWindow(type) && FProgressWindow) {
        // The first-pass text is used while the engine has not reached its final pass, so a
        // two-pass report tells its passes apart.
        const char *key = "prRunning";
        if (type == ptRunning && FEngine && !FEngine->FinalPass)
            key = "prRunningFirst";
        else if (type == ptExporting)
            key = "prExporting";
        else if (type == ptPrinting)
            key = "prPrinting";
        FProgressWindow->SetMessage(Format(Res(key), {progress}));
        // A cancel in the window is noticed only at this call; it sets the flag and also stops the
        // script.
        if (FProgressWindow->Terminated())
            SetTerminated(true);
    }
    if (FPreview && type == ptRunning)
        FPreview->InternalOnProgress(this, type, progress - 1);
    AppClock().Pump();
}

void TfrxReport::InternalOnProgressStop(TfrxProgressType type)
{
    if (WorkerThreadMode())
        return;
    if (OnProgressStop)
        OnProgressStop(this, type, 0);
    // The same test as at the start, so a window made for this type of progress is destroyed here.
    if (ShowsProgressWindow(type))
        FProgressWindow.reset();
    if (FPreview && type == ptRunning)
        FPreview->InternalOnProgressStop(this, type, 0);
    AppClock().Pump();
}

void TfrxReport::SetProgressMessage(const QString &value, bool isHint)
{
    if (WorkerThreadMode())
        return;
    // The progress window takes the text only during an old style preparation, while an open
    // preview window takes it at other times too.
    if (OldStyleProgress && FPreparing && ShowProgress && FProgressWindow)
        FProgressWindow->SetMessage(value);
    if (FPreviewForm)
        FPreviewForm->SetMessageText(value, isHint);
    AppClock().Pump();
}
