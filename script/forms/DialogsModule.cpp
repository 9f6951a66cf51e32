/*
 * Makes the dialogs callable from scripts. The module's constructor registers the option types,
 * the dialog classes and three functions with a script, and every callback leads to CallMethod,
 * which picks the action by class and upper-case method name. Message boxes go through one table
 * that turns the script's button set into the buttons offered and the pressed button back into a
 * modal result. Everything that opens a window first requires the GUI thread.
 */
#include "script/forms/DialogsModule.h"

#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Ui.h"
#include "script/ModuleSupport.h"
#include "script/forms/CommonDialogs.h"

namespace {

// The order has to match the names registered for TMsgDlgType below, because a script's value
// reaches IconOf as a bare number.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The set's bits in the order of TMsgDlgButtons, with the seam's button and the modal result.
struct DlgButton
{
    MsgButton button;
    int modalResult;
};
// An entry's index is its bit in the set: mbCancel is at index 3, so its mask is 8, and pressing
// it returns 2. The results are the numbers that the forms module registers as mrOk, mrCancel and
// so on.
constexpr DlgButton kDlgButtons[] = {
    {MsgButton::Yes, 6},   {MsgButton::No, 7},      {MsgButton::Ok, 1},       {MsgButton::Cancel, 2},
    {MsgButton::Abort, 3}, {MsgButton::Retry, 4},   {MsgButton::Ignore, 5},   {MsgButton::All, 8},
    {MsgButton::NoToAll, 9}, {MsgButton::YesToAll, 10},
    // mbHelp (bit 10) has no button: scripts have no help file.
};

// mtCustom, like any number outside the enumeration, shows no icon.
MsgIcon IconOf(int dlgType)
{
    switch (dlgType) {
    case mtWarning: return MsgIcon::Warning;
    case mtError: return MsgIcon::Error;
    case mtInformation: return MsgIcon::Information;
    case mtConfirmation: return MsgIcon::Question;
    default: return MsgIcon::None;
    }
}

} // namespace

// A set of 3 holds bits 0 and 1, so the box offers Yes and No, and pressing Yes returns 6.
int fsMessageDlg(const QString& text, int dlgType, qint32 buttons)
{
    MsgButtons offered;
    for (size_t i = 0; i < std::size(kDlgButtons); ++i)
        if ((buttons >> i) & 1)
            offered |= kDlgButtons[i].button;
    // An empty set, or one holding only mbHelp (1 << 10 = 1024), matches no entry; the box then
    // gets an OK button.
    if (!offered)
        offered = MsgButton::Ok;
    const MsgButton pressed = CurrentUi().MessageBox(text, ApplicationTitle(), offered, IconOf(dlgType));
    for (const DlgButton& b : kDlgButtons)
        if (b.button == pressed)
            return b.modalResult;
    return 2; // mrCancel: the box closed without a button
}

namespace DialogsRTTI {

TFunctions::TFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    // In the sets the position of a name decides its bit, as fsMessageDlg and TOpenDialog expect,
    // so names must not be reordered or inserted in the middle.
    script->AddEnumSet(QStringLiteral("TOpenOptions"),
                       QStringLiteral("ofReadOnly, ofOverwritePrompt, ofHideReadOnly,ofNoChangeDir, ofShowHelp, "
                                      "ofNoValidate, ofAllowMultiSelect,ofExtensionDifferent, ofPathMustExist, "
                                      "ofFileMustExist, ofCreatePrompt,ofShareAware, ofNoReadOnlyReturn, "
                                      "ofNoTestFileCreate, ofNoNetworkButton,ofNoLongNames, ofOldStyleDialog, "
                                      "ofNoDereferenceLinks, ofEnableIncludeNotify,ofEnableSizing"));
    script->AddEnum(QStringLiteral("TFileEditStyle"), QStringLiteral("fsEdit, fsComboBox"));
    script->AddEnumSet(QStringLiteral("TColorDialogOptions"),
                       QStringLiteral("cdFullOpen, cdPreventFullOpen, cdShowHelp,cdSolidColor, cdAnyColor"));
    script->AddEnumSet(QStringLiteral("TFontDialogOptions"),
                       QStringLiteral("fdAnsiOnly, fdTrueTypeOnly, fdEffects,fdFixedPitchOnly, fdForceFontExist, "
                                      "fdNoFaceSel, fdNoOEMFonts,fdNoSimulations, fdNoSizeSel, fdNoStyleSel,  "
                                      "fdNoVectorFonts,fdShowHelp, fdWysiwyg, fdLimitSize, fdScalableOnly, "
                                      "fdApplyButton"));
    script->AddEnum(QStringLiteral("TFontDialogDevice"), QStringLiteral("fdScreen, fdPrinter, fdBoth"));
    script->AddEnum(QStringLiteral("TPrintRange"), QStringLiteral("prAllPages, prSelection, prPageNums"));
    script->AddEnumSet(QStringLiteral("TPrintDialogOptions"),
                       QStringLiteral("poPrintToFile, poPageNums, poSelection,poWarning, poHelp, "
                                      "poDisablePrintToFile"));
    script->AddEnum(QStringLiteral("TMsgDlgType"),
                    QStringLiteral("mtWarning, mtError, mtInformation, mtConfirmation, mtCustom"));
    script->AddEnumSet(QStringLiteral("TMsgDlgButtons"),
                       QStringLiteral("mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, "
                                      "mbYesToAll, mbHelp"));

    const fsModuleCallbacks<TFunctions> r{this};
    // Execute is declared once, on the common base. The concrete classes below are registered
    // under it and need no declaration of their own, so the base has to come first.
    if (TfsClassVariable* c = script->AddClass(TCommonDialog::StaticClass(), QStringLiteral("TComponent")))
        c->AddMethod(QStringLiteral("function Execute: Boolean"), r.Call());
    for (TClass dialog : {TOpenDialog::StaticClass(), TSaveDialog::StaticClass(), TColorDialog::StaticClass(),
                          TFontDialog::StaticClass(), TPrintDialog::StaticClass(),
                          TPrinterSetupDialog::StaticClass()})
        script->AddClass(dialog, QStringLiteral("TCommonDialog"));

    for (const char* declaration : {
             "function MessageDlg(Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint): Integer",
             "function InputBox(ACaption, APrompt, ADefault: string): string",
             "function InputQuery(ACaption, APrompt: string; var Value: string): Boolean",
         })
        script->AddMethod(QString::fromLatin1(declaration), r.Call(), QStringLiteral("ctOther"));
}

// Method names are compared in upper case, whatever spelling the declarations use. An unknown name
// returns 0 without requiring the GUI thread.
Variant TFunctions::CallMethod(TObject* instance, TClass classType, const QString& methodName,
                               TfsMethodHelper* caller)
{
    if (fsIsClass<TCommonDialog>(classType)) {
        if (methodName != QLatin1String("EXECUTE"))
            return Variant(0);
        RequireGuiThread();
        // The virtual Execute selects the right dialog, so the cast to the common base is enough
        // here.
        return Variant(static_cast<TCommonDialog*>(instance)->Execute());
    }
    if (methodName == QLatin1String("MESSAGEDLG")) {
        RequireGuiThread();
        return Variant(qint32(fsMessageDlg(fsArgString(caller, 0), fsArgInteger(caller, 1), fsArgSet(caller, 2))));
    }
    if (methodName == QLatin1String("INPUTBOX")) {
        RequireGuiThread();
        // Starts as the default text and is also where the dialog puts its answer. After a cancel
        // the default is read again from the arguments, so the script gets it back whatever
        // happened to this variable.
        QString value = fsArgString(caller, 2);
        if (!CurrentUi().InputQuery(fsArgString(caller, 0), fsArgString(caller, 1), value))
            value = fsArgString(caller, 2);
        return Variant(value);
    }
    if (methodName == QLatin1String("INPUTQUERY")) {
        RequireGuiThread();
        QString value = fsArgString(caller, 2);
        const bool confirmed = CurrentUi().InputQuery(fsArgString(caller, 0), fsArgString(caller, 1), value);
        // The third parameter is declared var, so its text has to be written back to the caller.
        // This happens after a cancel as well; the Boolean result tells the two cases apart.
        caller->SetVParam(2, Variant(value));
        return Variant(confirmed);
    }
    return Variant(0);
}

} // namespace DialogsRTTI

void fsRegisterDialogsModule()
{
    fsRegisterRTTIModule(&fsModuleClass<DialogsRTTI::TFunctions>, fsRankDialogs);
}
