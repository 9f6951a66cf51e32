/*
 * Implements the option objects of a report, each of which publishes its fields by name, copies
 * itself from another object of its type and resets a chosen part of its state. Publishing, Assign
 * and Clear cover different sets of fields, so a new option has to be considered for each of the
 * three. The report information also checks the password, asking through one prompts object shared
 * by the whole library, which must be installed before the first question. Setting its connection
 * name can call back into the owning report.
 */
#include "report/core/ReportOptions.h"

#include "platform/graphics/Graphic.h"
#include "platform/rtl/IniFile.h"
#include "report/core/ObjectTree.h"
#include "report/core/ReportPrompts.h"
#include "report/core/Resources.h"

namespace {

// Borrowed, not owned: whoever installs the prompts keeps them alive while they are in use.
TfrxReportPrompts *installedPrompts = nullptr;

const TTypeInfo *SilentModeType()
{
    return TTypeInfo::Enumeration(QStringLiteral("TfrxSilentMode"), {"simMessageBoxes", "simSilent", "simReThrow"});
}

const TTypeInfo *PreviewButtonsType()
{
    // The names follow the order of TfrxPreviewButton, which ties each name to its value. A new
    // button must be added at the same place in both lists.
    return TTypeInfo::Set(
        QStringLiteral("TfrxPreviewButtons"),
        TTypeInfo::Enumeration(QStringLiteral("TfrxPreviewButton"),
                               {"pbPrint", "pbLoad", "pbSave", "pbExport", "pbZoom", "pbFind", "pbOutline",
                                "pbPageSetup", "pbTools", "pbEdit", "pbNavigator", "pbExportQuick", "pbNoClose",
                                "pbNoFullScreen", "pbNoEmail"}));
}

const TTypeInfo *DateTimeType()
{
    return TTypeInfo::Named(tkFloat, QStringLiteral("TDateTime"));
}

// 4095 is 2^12 - 1, the lowest twelve bits: pbPrint (0) to pbExportQuick (11). pbNoClose,
// pbNoFullScreen and pbNoEmail are left out.
const TfrxPreviewButtons defaultButtons = TfrxPreviewButtons::FromBits(4095);

}  // namespace

void frxSetReportPrompts(TfrxReportPrompts *prompts)
{
    installedPrompts = prompts;
}

// Throws when nothing is installed, so callers can use the reference without a test.
TfrxReportPrompts &frxReportPrompts()
{
    if (!installedPrompts)
        throw Exception(QStringLiteral("No prompts are installed for the report library"));
    return *installedPrompts;
}

// ---- TfrxEngineOptions ----

TfrxEngineOptions::TfrxEngineOptions() = default;

// The defaults given here equal the member initializers in the header; change both together.
void TfrxEngineOptions::PublishProperties(TPublisher<TfrxEngineOptions> &p)
{
    using O = TfrxEngineOptions;
    p.Boolean("ConvertNulls", &O::ConvertNulls, &O::ConvertNulls).Default(true);
    p.Boolean("DoublePass", &O::DoublePass, &O::DoublePass).Default(false);
    p.Integer("MaxMemSize", &O::MaxMemSize, &O::MaxMemSize).Default(10);
    p.Boolean("PrintIfEmpty", &O::PrintIfEmpty, &O::PrintIfEmpty).Default(true);
    // SilentMode and NewSilentMode are two names for one field, so when both are set, the later
    // write wins.
    p.Boolean("SilentMode", &O::SilentMode, &O::SetSilentMode).Default(false);
    p.Enum("NewSilentMode", SilentModeType(), &O::NewSilentMode, &O::NewSilentMode).Default(simMessageBoxes);
    p.String("TempDir", &O::TempDir, &O::TempDir);
    p.Boolean("UseFileCache", &O::UseFileCache, &O::UseFileCache).Default(false);
    p.Boolean("IgnoreDevByZero", &O::IgnoreDevByZero, &O::IgnoreDevByZero).Default(false);
}

void TfrxEngineOptions::Assign(TPersistent *source)
{
    // A null source or one of another type gives null here, and the object stays unchanged.
    auto *s = dynamic_cast<TfrxEngineOptions *>(source);
    if (!s)
        return;
    ConvertNulls = s->ConvertNulls;
    DoublePass = s->DoublePass;
    MaxMemSize = s->MaxMemSize;
    PrintIfEmpty = s->PrintIfEmpty;
    NewSilentMode = s->NewSilentMode;
    TempDir = s->TempDir;
    UseFileCache = s->UseFileCache;
    IgnoreDevByZero = s->IgnoreDevByZero;
}

void TfrxEngineOptions::Clear()
{
    ConvertNulls = true;
    IgnoreDevByZero = false;
    DoublePass = false;
}

// ---- TfrxPreviewOptions ----

TfrxPreviewOptions::TfrxPreviewOptions()
{
    // Clear does not touch Buttons, so the default set is given separately; the remaining fields
    // rely on their initializers.
    Clear();
    Buttons = defaultButtons;
}

void TfrxPreviewOptions::PublishProperties(TPublisher<TfrxPreviewOptions> &p)
{
    using O = TfrxPreviewOptions;
    p.Boolean("AllowEdit", &O::AllowEdit, &O::AllowEdit).Default(true);
    p.Set("Buttons", PreviewButtonsType(), &O::Buttons, &O::Buttons).Default(defaultButtons);
    p.Boolean("DoubleBuffered", &O::DoubleBuffered, &O::DoubleBuffered).Default(true);
    p.Boolean("Maximized", &O::Maximized, &O::Maximized).Default(true);
    p.Boolean("MDIChild", &O::MDIChild, &O::MDIChild).Default(false);
    p.Boolean("Modal", &O::Modal, &O::Modal).Default(true);
    p.Boolean("OutlineExpand", &O::OutlineExpand, &O::OutlineExpand).Default(true);
    p.Boolean("OutlineVisible", &O::OutlineVisible, &O::OutlineVisible).Default(false);
    p.Integer("OutlineWidth", &O::OutlineWidth, &O::OutlineWidth).Default(120);
    p.Integer("PagesInCache", &O::PagesInCache, &O::PagesInCache).Default(50);
    p.Boolean("ThumbnailVisible", &O::ThumbnailVisible, &O::ThumbnailVisible).Default(false);
    p.Boolean("ShowCaptions", &O::ShowCaptions, &O::ShowCaptions).Default(false);
    p.Float("Zoom", &O::Zoom, &O::Zoom);
    p.Enum("ZoomMode", TTypeInfo::Enumeration(QStringLiteral("TfrxZoomMode"),
                                              {"zmDefault", "zmWholePage", "zmPageWidth", "zmManyPages"}),
           &O::ZoomMode, &O::ZoomMode)
        .Default(zmDefault);
    p.Boolean("PictureCacheInFile", &O::PictureCacheInFile, &O::PictureCacheInFile).Default(false);
}

void TfrxPreviewOptions::Assign(TPersistent *source)
{
    auto *s = dynamic_cast<TfrxPreviewOptions *>(source);
    if (!s)
        return;
    AllowEdit = s->AllowEdit;
    Buttons = s->Buttons;
    DoubleBuffered = s->DoubleBuffered;
    Maximized = s->Maximized;
    MDIChild = s->MDIChild;
    Modal = s->Modal;
    OutlineExpand = s->OutlineExpand;
    OutlineVisible = s->OutlineVisible;
    OutlineWidth = s->OutlineWidth;
    PagesInCache = s->PagesInCache;
    ThumbnailVisible = s->ThumbnailVisible;
    ShowCaptions = s->ShowCaptions;
    Zoom = s->Zoom;
    ZoomMode = s->ZoomMode;
    PictureCacheInFile = s->PictureCacheInFile;
    // Copied although it is not among the published properties.
    RTLPreview = s->RTLPreview;
}

// Leaves the buttons, the zoom and the window settings as they are, so a cleared object is not the
// same as a new one.
void TfrxPreviewOptions::Clear()
{
    OutlineExpand = true;
    OutlineVisible = false;
    OutlineWidth = 120;
    PagesInCache = 50;
    ThumbnailVisible = false;
}

// ---- TfrxPrintOptions ----

TfrxPrintOptions::TfrxPrintOptions()
{
    Clear();
}

void TfrxPrintOptions::PublishProperties(TPublisher<TfrxPrintOptions> &p)
{
    using O = TfrxPrintOptions;
    p.Integer("Copies", &O::Copies, &O::Copies).Default(1);
    p.Boolean("Collate", &O::Collate, &O::Collate).Default(true);
    p.String("PageNumbers", &O::PageNumbers, &O::PageNumbers);
    p.String("Printer", &O::Printer, &O::Printer);
    p.Enum("PrintMode", TTypeInfo::Enumeration(QStringLiteral("TfrxPrintMode"),
                                               {"pmDefault", "pmSplit", "pmJoin", "pmScale"}),
           &O::PrintMode, &O::PrintMode)
        .Default(pmDefault);
    p.Integer("PrintOnSheet", &O::PrintOnSheet, &O::PrintOnSheet).Default(0);
    p.Enum("PrintPages", TTypeInfo::Enumeration(QStringLiteral("TfrxPrintPages"), {"ppAll", "ppOdd", "ppEven"}),
           &O::PrintPages, &O::PrintPages)
        .Default(ppAll);
    p.Boolean("Reverse", &O::Reverse, &O::Reverse).Default(false);
    p.Boolean("ShowDialog", &O::ShowDialog, &O::ShowDialog).Default(true);
    p.Boolean("SwapPageSize", &O::SwapPageSize, &O::SwapPageSize).Stored(false);
}

// DuplexOverride, Printed and PrintFileName belong to the target and keep their values, while
// SplitOverlap is copied although it is not published.
void TfrxPrintOptions::Assign(TPersistent *source)
{
    auto *s = dynamic_cast<TfrxPrintOptions *>(source);
    if (!s)
        return;
    Copies = s->Copies;
    Collate = s->Collate;
    PageNumbers = s->PageNumbers;
    Printer = s->Printer;
    PrintMode = s->PrintMode;
    PrintOnSheet = s->PrintOnSheet;
    PrintPages = s->PrintPages;
    Reverse = s->Reverse;
    ShowDialog = s->ShowDialog;
    SplitOverlap = s->SplitOverlap;
}

void TfrxPrintOptions::Clear()
{
    Copies = 1;
    Collate = true;
    PageNumbers.clear();
    // The default printer is named by a resource text, not by an empty string.
    Printer = frxResources()->Get(QStringLiteral("prDefault"));
    PrintMode = pmDefault;
    PrintOnSheet = 0;
    PrintPages = ppAll;
    Reverse = false;
    ShowDialog = true;
    // Assign leaves the duplex choice alone, but Clear does reset it.
    DuplexOverride = dmNone;
    Printed = false;
    SplitOverlap = 3;
}

// ---- TfrxReportOptions ----

TfrxReportOptions::TfrxReportOptions(TfrxComponent *report)
    : FReport(report),
      FDescription(std::make_unique<TStringList>()),
      FPicture(std::make_unique<TPicture>())
{
    // The clock is read once, so both dates of a new report are exactly equal.
    CreateDate = Now();
    LastChange = CreateDate;
}

TfrxReportOptions::~TfrxReportOptions() = default;

void TfrxReportOptions::PublishProperties(TPublisher<TfrxReportOptions> &p)
{
    using O = TfrxReportOptions;
    p.String("Author", &O::Author, &O::Author);
    p.Boolean("Compressed", &O::Compressed, &O::Compressed).Default(false);
    // Written through the setter, so setting this property by name also performs the connection
    // look-up.
    p.String("ConnectionName", &O::ConnectionName, &O::SetConnectionName);
    p.Float("CreateDate", DateTimeType(), &O::CreateDate, &O::CreateDate);
    p.Object("Description", &O::Description, &O::SetDescription);
    p.String("InitString", &O::InitString, &O::InitString);
    p.String("Name", &O::Name, &O::Name);
    p.Float("LastChange", DateTimeType(), &O::LastChange, &O::LastChange);
    p.String("Password", &O::Password, &O::Password);
    p.Object("Picture", &O::Picture, &O::SetPicture);
    p.String("VersionBuild", &O::VersionBuild, &O::VersionBuild);
    p.String("VersionMajor", &O::VersionMajor, &O::VersionMajor);
    p.String("VersionMinor", &O::VersionMinor, &O::VersionMinor);
    p.String("VersionRelease", &O::VersionRelease, &O::VersionRelease);
}

void TfrxReportOptions::SetPicture(TPicture *value)
{
    // Copies the content into the picture owned here; the caller keeps its own object.
    // SetDescription works the same way.
    FPicture->Assign(value);
}

// The owning report, PrevPassword, PresetPassword and InfoOnly are not taken over, so an accepted
// password does not travel with the options.
void TfrxReportOptions::Assign(TPersistent *source)
{
    auto *s = dynamic_cast<TfrxReportOptions *>(source);
    if (!s)
        return;
    Author = s->Author;
    Compressed = s->Compressed;
    FConnectionName = s->FConnectionName;
    CreateDate = s->CreateDate;
    FDescription->Assign(s->FDescription.get());
    InitString = s->InitString;
    Name = s->Name;
    LastChange = s->LastChange;
    Password = s->Password;
    FPicture->Assign(s->FPicture.get());
    VersionBuild = s->VersionBuild;
    VersionMajor = s->VersionMajor;
    VersionMinor = s->VersionMinor;
    VersionRelease = s->VersionRelease;
}

// Works in two steps: the connection, init string, name and passwords are always cleared, while
// author, description, picture, version and dates survive when InfoOnly is set. PresetPassword and
// InfoOnly itself are not changed.
void TfrxReportOptions::Clear()
{
    FConnectionName.clear();
    InitString.clear();
    Name.clear();
    Password.clear();
    PrevPassword.clear();
    if (InfoOnly)
        return;
    Author.clear();
    Compressed = false;
    FDescription->Clear();
    FPicture->Assign(nullptr);
    VersionBuild.clear();
    VersionMajor.clear();
    VersionMinor.clear();
    VersionRelease.clear();
    CreateDate = Now();
    LastChange = CreateDate;
}

bool TfrxReportOptions::CheckPassword()
{
    // Each of these cases passes without a prompt, so the prompts need not be installed for a
    // report that has no password.
    if (Password.isEmpty() || Password == PrevPassword || Password == PresetPassword)
        return true;
    QString entered;
    if (frxReportPrompts().PasswordPrompt(entered) && entered == Password) {
        // The accepted text is remembered, not a mere flag: if Password changes later, the two no
        // longer match and the question is asked again.
        PrevPassword = Password;
        return true;
    }
    // The report shows its error list under "clErrors" once it is there.
    if (TStrings *errors = FReport ? FReport->ErrorList() : nullptr)
        errors->Add(frxResources()->Get(QStringLiteral("Invalid password")));
    return false;
}

void TfrxReportOptions::SetConnectionName(const QString &value)
{
    FConnectionName = value;
    // The report is reached through the look-up interface. With no report, or one that does not
    // implement it, the cast gives null; the name is then stored and nothing else happens.
    auto *source = dynamic_cast<TfrxConnectionLookupSource *>(FReport);
    if (value.isEmpty() || !source || !source->HasConnectionLookup())
        return;
    // The settings store of the report's path stands in for the user's registry keys; there is
    // no machine-wide store here.
    std::unique_ptr<IniFile> ini = source->GetIniFile();
    if (!ini)
        return;
    // Both sections are read in this order without stopping at the first hit, so a name stored in
    // both raises the event twice.
    for (const char *section : {"Connections", "ConnectionsFIB"}) {
        const QString text = ini->ReadString(QString::fromLatin1(section), value, QString());
        if (!text.isEmpty())
            source->ConnectionLookup(text);
    }
}
