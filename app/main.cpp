#include "app/FormMain.h"
#include "app/QtPlatform.h"
#include "app/ScriptMessages.h"
#include "platform/calc/CalcServer.h"
#include "platform/gui/Application.h"
#include "platform/rtl/RegionalSettings.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/preview/CurrentPrinterDefaults.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PasswordForm.h"
#include "report/preview/PreviewHooks.h"
#include "script/forms/FormsModule.h"

int main(int argc, char **argv)
{
    SelectQtPlatform();
    TApplication app(argc, argv);
    // Dates and times in the forms of the desktop's regional settings, as the program's windows
    // and reports show them where they use the process-wide forms (the report's date).
    FormatSettings = RegionalFormatSettings(DesktopTimeLocale());
    RegisterPNGGraphic();
    InstallScriptMessageBox();
    fsRegisterWindowModules();
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallQtReportPrompts();
    frxInstallPrinterDefaults();
    frxInstallPreviewHooks();
    // "Excel.Application" for the spreadsheet export: the office starts only when it is used.
    RegisterCalcServer();
    app.SetTitle(QString::fromUtf8("Автономный регистратор"));
    // An exception that escapes start-up or the loop is shown like one from a handler; the
    // program still ends normally.
    try {
        TForm1 form;
        app.SetMainWindow(&form);
        form.FormCreate();
        form.CreateStatusWindow();
        app.exec();
        app.SetMainWindow(nullptr);
    } catch (const std::exception &e) {
        app.SetMainWindow(nullptr);
        app.HandleException(e);
    } catch (...) {
        app.SetMainWindow(nullptr);
        app.HandleUnknownException();
    }
    frxReportCoreStop();
    return 0;
}
