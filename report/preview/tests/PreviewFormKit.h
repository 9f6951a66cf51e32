#pragma once

// What the preview window's tests share: a report on the real engine and store, loaded from an
// engine fixture with its rows, shown in the real preview window without waiting (as the program's
// Print Report shows it), and export filters that register themselves as the program's do.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/gui/StatusBar.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/XServerInput.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/ExportFilter.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/preview/ComboBoxes.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PreviewForm.h"
#include "report/preview/PreviewPages.h"
#include "report/preview/PreviewWorkspace.h"
#include "report/preview/Printers.h"

namespace pform {

// The buttons of this program's reports.
inline TfrxPreviewButtons ProgramButtons()
{
    return {pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbPageSetup, pbTools, pbNavigator};
}

// An item of the zoom box chosen as the open list chooses it.
inline void ChooseZoom(TfrxPreviewForm *form, int index)
{
    form->ZoomCB->setCurrentIndex(index);
    emit form->ZoomCB->activated(index);
    QCoreApplication::processEvents();  // the queued zoom text
}

// A filter in the export menu: registered while it lives; records that a run reached it.
class MenuFilter : public TfrxCustomExportFilter
{
public:
    explicit MenuFilter(const QString &description) : TfrxCustomExportFilter(nullptr), Description(description)
    {
        ShowDialog = false;
        ShowProgress = false;
    }
    QString GetDescription() const override { return Description; }
    bool Start() override
    {
        ++Runs;
        return false;
    }
    void ExportObject(TfrxComponent *) override {}
    QString Description;
    int Runs = 0;
};

// The shape of the program's PDF filter, by class name.
class TfrxPDFExport : public MenuFilter
{
    KILNAR_CLASS(TfrxPDFExport, MenuFilter)
public:
    TfrxPDFExport() : MenuFilter(QStringLiteral("PDF")) {}
};

// A fixture of the engine tests prepared by the real engine into the real store, with the rows
// of its dataset, and the window the report opened on it.
class WindowRun
{
public:
    // groups: three pages, one per area, a two-level outline; two-pass: a double-pass report.
    explicit WindowRun(const QString &fixture = QStringLiteral("groups"), TfrxPreviewButtons buttons = ProgramButtons())
    {
        frxReportCoreStart();
        RegisterPNGGraphic();
        frxInstallEngine();
        frxInstallPreviewPages();
        frxInstallPreviewForm();
        frxSearchState() = TfrxSearchState();
        Printers();
        Report = std::make_unique<TfrxReport>(nullptr);
        const bool groups = fixture == u"groups";
        // The rows exist before the template names them.
        Rows = std::make_unique<TfrxUserDataSet>(nullptr);
        Rows->SetUserName(groups ? QStringLiteral("Furnace") : QStringLiteral("Rows"));
        Rows->RangeEnd = reCount;
        Rows->RangeEndCount = groups ? support::kGroupsRowCount : 60;
        const QString path = groups ? QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/groups.xml")
                                    : QStringLiteral(KILNAR_TEST_DIR "/fixtures/") + fixture + QStringLiteral(".xml");
        EXPECT_TRUE(Report->LoadFromFile(path));
        Report->EngineOptions()->NewSilentMode = simSilent;
        Report->ShowProgress = false;
        Report->IniFilePath = Settings.filePath(QStringLiteral("settings.ini"));
        TfrxPreviewOptions *options = Report->PreviewOptions();
        options->Modal = false;
        options->Maximized = false;
        options->Buttons = buttons;
        Report->OnGetValue = [this, groups](const QString &name, Variant &value) {
            const int r = Rows->RecNo;
            const Variant v = groups ? support::GroupsRowValue(r, name) : (name == u"No" ? Variant(r + 1) : Variant());
            if (!VarIsClear(v))
                value = v;
        };
        if (groups)
            AddPicture();
    }
    ~WindowRun()
    {
        if (Report && Form())
            Form()->Close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Report.reset();
    }

    // The window shown on an empty store, then the report prepared into it.
    TfrxPreviewForm *Show()
    {
        EXPECT_TRUE(Report->ShowPreparedReport());
        TfrxPreviewForm *form = Form();
        EXPECT_NE(form, nullptr);
        if (form) {
            form->resize(900, 700);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        }
        return form;
    }
    TfrxPreviewForm *ShowPrepared()
    {
        TfrxPreviewForm *form = Show();
        EXPECT_TRUE(Report->PrepareReport());
        return form;
    }
    TfrxPreviewForm *Form() const { return dynamic_cast<TfrxPreviewForm *>(Report->PreviewForm()); }
    TfrxPreview *Preview() const { return Form()->Preview; }
    TfrxCustomPreviewPages *Pages() const { return Report->PreviewPages(); }

    // The names of the toolbar's shown items, in order.
    QStringList VisibleToolbar() const
    {
        QStringList names;
        for (QAction *action : Form()->ToolBar->actions())
            if (action->isVisible())
                names << action->objectName();
        return names;
    }

    std::unique_ptr<TfrxReport> Report;
    std::unique_ptr<TfrxUserDataSet> Rows;
    QTemporaryDir Settings;

private:
    // One printer with the paper table, whatever the machine has.
    static void Printers()
    {
        std::vector<std::unique_ptr<TfrxCustomPrinter>> list;
        list.push_back(std::make_unique<TfrxVirtualPrinter>(QStringLiteral("Virtual"), QString()));
        frxPrinters()->SetPrintersForTesting(std::move(list), false);
    }
    // A picture in each area's heading, so that pages show one.
    void AddPicture()
    {
        auto *band = dynamic_cast<TfrxComponent *>(Report->FindObject(QStringLiteral("GroupArea")));
        if (!band)
            return;
        auto *view = new TfrxPictureView(band);
        view->SetName(QStringLiteral("AreaPicture"));
        view->SetBounds(560, 0, 120, 60);
        view->Stretched = true;
        QImage image(120, 60, QImage::Format_RGB32);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                image.setPixel(x, y, qRgb(40 + x, 90 + y * 2, 200 - x));
        TBitmap bitmap;
        bitmap.SetImage(image);
        view->Picture()->Assign(&bitmap);
        band->SetHeight(64);
    }
};

// The preview window of a prepared report under a real X server (the xcb platform), shown and
// made the active window; the tests skip elsewhere.
class PreviewWindowUnderX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "tried under a real X server";
    }

    // The window goes when it closes.
    QPointer<TfrxPreviewForm> ShowPreview()
    {
        run_ = std::make_unique<WindowRun>();
        const QPointer<TfrxPreviewForm> form = run_->ShowPrepared();
        if (form && !xinput::Activate(form))
            ADD_FAILURE() << "the preview did not become the active window";
        return form;
    }

private:
    std::unique_ptr<WindowRun> run_;
};

}  // namespace pform
