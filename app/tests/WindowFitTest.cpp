// Every window of the program and of its report library, in each of the four languages, at the
// size it opens with: each caption, label, button, group title, column header and field text is
// shown whole. The windows are kept as pictures under artefacts/windows/<language>/.

#include "ReportTestKit.h"

#include "app/FormLanguage.h"
#include "app/FormStatus.h"
#include "archive/Notes.h"
#include "link/TGetSHT.h"
#include "link/TfrmCalibrTC.h"
#include "link/TfrmJob.h"
#include "link/TfrmTest.h"
#include "platform/testmain/WindowFit.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/excel/XlsExport.h"
#include "report/excel/XlsExportDialog.h"
#include "report/export/HTMLExport.h"
#include "report/export/ImageExportDialog.h"
#include "report/export/ODFExport.h"
#include "report/export/PDFExport.h"
#include "report/export/PrnInitDialog.h"
#include "report/export/RtfExport.h"
#include "report/export/TxtExport.h"
#include "report/export/XLSExport.h"
#include "report/preview/DialogForm.h"
#include "report/preview/PageSettingsForm.h"
#include "report/preview/PasswordForm.h"
#include "report/preview/PreviewForm.h"
#include "report/preview/PreviewHooks.h"
#include "report/preview/PrintDialog.h"
#include "report/preview/Printers.h"
#include "report/preview/PrinterPropertiesDialog.h"
#include "report/preview/ProgressForm.h"
#include "report/preview/SearchDialog.h"

#include <QApplication>
#include <QScreen>

#include <functional>
#include <memory>
#include <vector>

namespace {

using reportkit::Processes;
using reportkit::ReportFixture;

struct Language {
    const char *name;
    void (TForm1::*select)();
};
constexpr Language Languages[] = {{"ru", &TForm1::ALangRusExecute},
                                  {"en", &TForm1::ALangEngExecute},
                                  {"de", &TForm1::ALangDeuExecute},
                                  {"fr", &TForm1::ALangFraExecute}};

class WindowFit : public ReportFixture
{
protected:
    // Looks at a window as it is shown now and keeps its picture.
    void Look(QWidget *window, const QString &name)
    {
        window->show();
        QApplication::processEvents();
        // At a large scale on a small screen a window may scroll what it holds: there only its size
        // is held to the screen.
        if (!qEnvironmentVariableIsSet("KILNAR_WINDOWS_SIZE_ONLY")) {
            const QStringList cuts = CutTexts(window);
            EXPECT_TRUE(cuts.isEmpty()) << name.toStdString() << " (" << language << "):\n"
                                        << cuts.join(QLatin1Char('\n')).toStdString();
        }
        // Within the screen's available area, whatever its size and scale.
        const QRect area = window->screen()->availableGeometry();
        EXPECT_TRUE(window->width() <= area.width() && window->height() <= area.height())
            << name.toStdString() << " (" << language << ") is " << window->width() << "x" << window->height()
            << " on " << area.width() << "x" << area.height();
        const QString artefacts = qEnvironmentVariable("KILNAR_WINDOWS_ARTEFACTS", QStringLiteral(KILNAR_WINDOWS_ARTEFACTS_DIR));
        EXPECT_TRUE(KeepScreenshot(window, artefacts + u'/' + QLatin1String(language), name));
    }

    // A dialog the program runs modally: looked at when it opens, then closed with the answer.
    void LookAtModal(const QString &name, const std::function<void()> &open, int answer = QDialog::Rejected,
                     const std::function<void(QDialog &)> &prepare = {})
    {
        bool seen = false;
        ui.ExpectModal([&](QDialog &dialog) {
            if (prepare)
                prepare(dialog);
            Look(&dialog, name);
            seen = true;
            dialog.hide();
            return answer;
        });
        open();
        ui.VerifyAndClear();
        EXPECT_TRUE(seen) << name.toStdString() << " (" << language << ") did not open";
    }

    // Windows made, looked at and closed one after the other.
    using Maker = std::function<std::unique_ptr<QWidget>()>;
    void LookAtEach(const std::vector<std::pair<const char *, Maker>> &windows)
    {
        for (const auto &[name, make] : windows) {
            const std::unique_ptr<QWidget> window = make();
            Look(window.get(), QLatin1String(name));
        }
    }

    void LookAtProgramWindows(TestForm &f)
    {
        // The grids take their headers in the new language when they are filled again. The
        // status line's message is not a caption: its history window shows it whole.
        f.RefreshProcessList();
        f.ShowSelectedProcess();
        f.ClearStatus();
        f.SetLinkCancelVisible(true);
        Look(&f, QStringLiteral("main-table"));
        f.SetLinkCancelVisible(false);
        // The table of a process with five channels has the most columns.
        Select(f, Processes[2].file);
        Look(&f, QStringLiteral("main-table-5-channels"));
        Select(f, Processes[0].file);
        f.SetUseShrinkShift(true, false);
        f.ADataGraphicExecute();
        Look(&f, QStringLiteral("main-chart-offset"));
        f.SetUseShrinkShift(false, false);
        f.ADataTableExecute();

        // The history window takes its caption when it is made, as the program makes it at start.
        delete frmStatus;
        frmStatus = nullptr;
        f.CreateStatusWindow();
        f.sbStatusClick();
        Look(frmStatus, QStringLiteral("status-history"));
        f.sbStatusClick();

        LookAtModal(QStringLiteral("about"), [&] { f.AAboutExecute(); });
        LookAtModal(QStringLiteral("notes"), [&] { f.TForm1::ANoteEditExecute(); });
        LookAtEach({{"language", [&] { return std::make_unique<TfrmLanguage>(&f); }},
                    {"job", [&] { return std::make_unique<TfrmJob>(&f); }},
                    {"calibration", [&] { return std::make_unique<TfrmCalibrTC>(f.Link(), &f); }},
                    {"diagnostics", [&] { return std::make_unique<TfrmTest>(f.Link(), &f); }},
                    {"humidity-sensor", [&] { return std::make_unique<TGetSHT>(&f); }}});
    }

    void LookAtReportWindows(TestForm &f)
    {
        frxInstallPreviewForm();
        LookAtModal(QStringLiteral("preview"), [&] { f.APrintReportExecute(); }, QDialog::Rejected, [](QDialog &d) {
            if (auto *form = dynamic_cast<TfrxPreviewForm *>(&d); form && form->Preview->Report)
                form->Preview->Report->PrepareTimer()->RunFor(100);
        });

        struct Filter {
            const char *name;
            TfrxCustomExportFilter *filter;
        };
        for (const Filter &e : {Filter{"export-pdf", f.frxPDFExport1}, Filter{"export-html", f.frxHTMLExport1},
                                Filter{"export-rtf", f.frxRTFExport1}, Filter{"export-ods", f.frxODSExport1},
                                Filter{"export-odt", f.frxODTExport1}, Filter{"export-text", f.frxTXTExport1},
                                Filter{"export-excel", f.frxXLSExport1}, Filter{"export-excel97", f.frxBIFFExport1}})
            LookAtModal(QLatin1String(e.name), [&] { e.filter->ShowModal(); }, 2);

        TfrxProgress progress;
        for (const char *key : {"prRunningFirst", "prRunning", "prExporting", "prPrinting", "ProgressWait"}) {
            progress.Execute(100, Format(frxResources()->Get(QLatin1String(key)), {1234}), true, true);
            Look(&progress, QStringLiteral("progress-%1").arg(QLatin1String(key)));
        }
        progress.hide();

        TfrxNumberedList bins;
        bins.Add(frxResources()->Get(QStringLiteral("prDefault")), 7);
        LookAtEach({{"export-image", [] { return std::make_unique<TfrxIMGExportDialog>(); }},
                    {"export-text-printer", [&] { return std::make_unique<TfrxPrnInit>(f.frxTXTExport1); }},
                    {"password", [] { return std::make_unique<TfrxPasswordForm>(); }},
                    {"search", [] { return std::make_unique<TfrxSearchDialog>(); }},
                    {"page-settings", [] { return std::make_unique<TfrxPageSettingsForm>(); }},
                    {"print", [] { return std::make_unique<TfrxPrintDialog>(); }},
                    {"printer-properties",
                     [&] { return std::make_unique<TfrxPrinterPropertiesDialog>(QStringLiteral("Office"), bins,
                                                                                 QList<int>{1, 2, 3}); }},
                    {"inherit-error", [] { return std::make_unique<TfrxInheritErrorForm>(); }}});
    }

    const char *language = "";
};

// Right after a language switch, before anything is resized or filled again, the column headers
// of the list and of the data table show whole in the new language.
TEST_F(WindowFit, ColumnHeadersWholeRightAfterALanguageSwitch)
{
    TestForm &f = Start();
    Select(f, Processes[2].file);
    f.ADataTableExecute();
    f.resize(560, 440);
    f.show();
    QApplication::processEvents();
    for (const Language &l : {Languages[1], Languages[0], Languages[2], Languages[3], Languages[0]}) {
        SCOPED_TRACE(l.name);
        (f.*l.select)();
        QStringList headers;
        for (const QString &cut : CutTexts(&f))
            if (cut.contains(QStringLiteral("column ")))
                headers << cut;
        EXPECT_TRUE(headers.isEmpty()) << headers.join(u'\n').toStdString();
    }
}

TEST_F(WindowFit, EveryTextWholeInEachLanguage)
{
    TestForm &f = Start();
    Select(f, Processes[0].file);
    const QString process = QLatin1String(Processes[0].file);
    ASSERT_TRUE(WriteNote1(process, QString::fromUtf8("Кирпич керамический М150, партия 24")));
    ASSERT_TRUE(WriteNote2(process, QString::fromUtf8("Камера 3, тележка 12, верхний ярус")));
    f.RefreshProcessList();
    Select(f, Processes[0].file);
    for (const Language &l : Languages) {
        language = l.name;
        SCOPED_TRACE(language);
        (f.*l.select)();
        LookAtProgramWindows(f);
        LookAtReportWindows(f);
    }
}

} // namespace
