// The preview window on the real engine and store: its toolbar and menus by the report's buttons,
// the export menu, enabling during a run, the zoom box, the status bar, closing, full screen, and
// the find and page-settings dialogs.

#include "report/preview/tests/PreviewFormKit.h"

#include "platform/gui/Mnemonics.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QToolButton>

#include "platform/gui/Application.h"
#include "platform/gui/StatusBar.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Bands.h"
#include "report/core/Utils.h"
#include "report/preview/PageSettingsForm.h"
#include "report/preview/SearchDialog.h"

using namespace pform;

namespace {

// Looks the text up in the loaded resource table, so the expectations follow whichever language is
// active instead of fixed words.
QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// Flattens a list of actions into names that compare in one go. Order is kept, a separator becomes
// "-", and hidden actions are left out by default, so a list also proves what is not shown.
QStringList Names(const QList<QAction *> &actions, bool visibleOnly = true)
{
    QStringList names;
    for (QAction *action : actions)
        if (!visibleOnly || action->isVisible())
            names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

// Enters a zoom as a user would: selecting everything first makes the keys replace the old
// percentage instead of adding to it, and Return commits the entry.
void TypeZoom(TfrxPreviewForm *form, const QString &text)
{
    QLineEdit *edit = form->ZoomCB->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();  // the queued zoom text
}

}  // namespace

TEST(PreviewForm, ToolbarAndContextMenuOfThisProgramsButtons)
{
    WindowRun run;
    // The filters have to exist before the window is shown: without one the export button is
    // hidden and ExportB would be absent from both lists below.
    MenuFilter first(QStringLiteral("First format")), second(QStringLiteral("Second format"));
    TfrxPreviewForm *form = run.ShowPrepared();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(run.VisibleToolbar(),
              QStringList({"PrintB", "OpenB", "SaveB", "ExportB", "FindB", "Sep1", "ZoomPlusB", "Sep3", "ZoomMinusB",
                           "FullScreenBtn", "Sep2", "PageSettingsB", "Sep5", "FirstB", "PriorB", "Sep4", "NextB",
                           "LastB", "frTBPanel1", "CancelBAction"}));
    // The groups fixture has a drill-down group: collapse and expand lead the menu.
    EXPECT_EQ(Names(form->RightMenu->actions()),
              QStringList({"CollapseMI", "ExpandMI", "-", "PrintB", "OpenB", "SaveB", "ExportB", "FindB", "-",
                           "ZoomPlusB", "ZoomMinusB", "FullScreenBtn"}));
    // The menu shows the hints, each with a letter of its own in the menu; its export entry opens
    // the export menu, whose entries have letters too.
    for (QMenu *menu : {form->RightMenu, form->ExportPopup}) {
        // The menu is never popped up here, so the signal Qt sends just before showing a menu is
        // emitted by hand; whatever prepares the entries on that signal has then run.
        emit menu->aboutToShow();
        QString letters;
        for (const QAction *a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            // A null letter means the entry has none. The letters are collected per menu, so the
            // two menus may use the same one, but two entries of one menu may not.
            const QChar letter = MnemonicOf(a->text());
            EXPECT_FALSE(letter.isNull() || letters.contains(letter)) << a->text().toStdString();
            letters += letter;
        }
    }
    // The button and the menu entry are one action, so its text carries the menu's letter marker;
    // that is taken off before comparing with the resource. The hint has no marker and is compared
    // as it is.
    EXPECT_EQ(WithoutMnemonic(form->PrintB->text()), frxGet(102));
    EXPECT_EQ(form->PrintB->toolTip(), frxGet(102));
    EXPECT_EQ(form->ExportB->menu(), form->ExportPopup);
    EXPECT_EQ(form->CancelB->text(), Res("clClose"));

    // A report without a drill-down group has no collapse and expand.
    WindowRun plain(QStringLiteral("two-pass"));
    TfrxPreviewForm *other = plain.ShowPrepared();
    EXPECT_EQ(Names(other->RightMenu->actions()).first(), QStringLiteral("PrintB"));

    // Every button shown, captions on: the check buttons and the edit button are not in the menu.
    WindowRun all(QStringLiteral("groups"),
                  {pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbEdit, pbNavigator,
                   pbNoFullScreen, pbNoClose});
    // Set before the window is shown; the tool button style checked below is its visible effect.
    all.Report->PreviewOptions()->ShowCaptions = true;
    TfrxPreviewForm *full = all.ShowPrepared();
    EXPECT_TRUE(run.VisibleToolbar() != all.VisibleToolbar());
    EXPECT_TRUE(all.VisibleToolbar().contains(QStringLiteral("OutlineB")));
    EXPECT_FALSE(all.VisibleToolbar().contains(QStringLiteral("FullScreenBtn")));
    EXPECT_FALSE(all.VisibleToolbar().contains(QStringLiteral("CancelBAction")));
    EXPECT_EQ(full->ToolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // mid(3) skips the collapse entry, the expand entry and their separator, already checked
    // above. ExportB is still listed because the two filters of the first window are alive, and
    // FullScreenBtn is gone because of pbNoFullScreen.
    EXPECT_EQ(Names(full->RightMenu->actions()).mid(3),
              QStringList({"PrintB", "OpenB", "SaveB", "ExportB", "FindB", "-", "ZoomPlusB", "ZoomMinusB"}));
}

// Both commands prepare the report again: collapsing must also forget groups toggled one by one
// and return the view to the top. The search for a text inside the groups tells whether they are
// really folded in the pages.
TEST(PreviewForm, CollapseAndExpandAllDrillDownGroups)
{
    WindowRun run;
    TfrxPreviewForm *form = run.ShowPrepared();
    // A run reloads the design, so the group is looked up afresh.
    auto area = [&run] { return dynamic_cast<TfrxGroupHeader *>(run.Report->FindObject(QStringLiteral("GroupArea"))); };
    ASSERT_NE(area(), nullptr);
    // Moves the view away from the top, so that position 0 after collapsing proves a reset and not
    // an untouched start.
    form->Preview->Last();
    // A stand-alone entry in the drill state; collapsing has to empty the list, or single groups
    // would stay toggled against the new default.
    run.Report->DrillState()->Add(QStringLiteral("toggled"));
    ScriptedUi ui;
    // Queued before the search that fails, since that search reports its failure in a message box.
    // The later search finds its text and needs no answer.
    ui.ExpectMessage(frxResources()->Get(QStringLiteral("clStrNotFound")), MsgButton::Ok);
    form->CollapseMI->trigger();
    EXPECT_FALSE(area()->ExpandDrillDown);
    EXPECT_EQ(run.Report->DrillState()->Count(), 0);
    EXPECT_EQ(form->Preview->Workspace()->VertPosition(), 0);
    // The kilns inside the areas are folded away.
    EXPECT_FALSE(form->Preview->FindText(QStringLiteral("Kiln 1"), true, false));
    form->ExpandMI->trigger();
    EXPECT_TRUE(area()->ExpandDrillDown);
    EXPECT_TRUE(form->Preview->FindText(QStringLiteral("Kiln 1"), true, false));
}

TEST(PreviewForm, ExportMenuListsTheFiltersInRegistrationOrder)
{
    {
        // The filters live only in this block. They register for the whole program, so they must
        // be gone before the next block can show a window without any export.
        WindowRun run;
        MenuFilter first(QStringLiteral("First format")), second(QStringLiteral("Second format"));
        TfrxPreviewForm *form = run.ShowPrepared();
        QStringList items;
        for (QAction *item : form->ExportPopup->actions())
            items << item->text();
        EXPECT_EQ(items, QStringList({"First format...", "Second format..."}));
        EXPECT_TRUE(form->ExportB->isVisible());
        EXPECT_FALSE(form->PdfB->isVisible());
        // Index 1 is the second filter; the two run counters show that an entry starts its own
        // filter and no other.
        form->ExportPopup->actions()[1]->trigger();
        EXPECT_EQ(first.Runs, 0);
        EXPECT_EQ(second.Runs, 1);
        // The context menu's export entry is the same menu.
        EXPECT_TRUE(form->RightMenu->actions().contains(form->ExportB));
    }
    {
        WindowRun run;
        TfrxPreviewForm *form = run.ShowPrepared();
        EXPECT_FALSE(form->ExportB->isVisible());
    }
    // The same filters with and without pbExportQuick: the PDF filter is recognised both times,
    // and the flag decides only whether its button is shown.
    for (bool quick : {false, true}) {
        TfrxPreviewButtons buttons = ProgramButtons();
        if (quick)
            buttons.Include(pbExportQuick);
        WindowRun run(QStringLiteral("groups"), buttons);
        TfrxPDFExport pdf;
        MenuFilter other(QStringLiteral("Other"));
        TfrxPreviewForm *form = run.ShowPrepared();
        EXPECT_EQ(form->PdfFilter, &pdf);
        EXPECT_EQ(form->PdfB->isVisible(), quick);
        EXPECT_FALSE(form->EmailB->isVisible());
        // Triggering the action runs the filter once in both rounds, also when the button is
        // hidden.
        form->PdfB->trigger();
        EXPECT_EQ(pdf.Runs, 1);
    }
}

TEST(PreviewForm, ButtonsFollowTheRunAndThePages)
{
    // Show() opens the window without pages, unlike ShowPrepared(), so the state before the first
    // run can be seen.
    WindowRun run;
    MenuFilter filter(QStringLiteral("Format"));
    TfrxPreviewForm *form = run.Show();
    // Page settings stands last on purpose: mid(0, 5) below leaves it out, as the context menu
    // does not hold it.
    const QList<QAction *> guarded = {form->PrintB, form->OpenB, form->SaveB, form->ExportB, form->FindB,
                                      form->PageSettingsB};
    // Takes a snapshot of all the guarded buttons, so that each moment of the run can be compared
    // as one list.
    auto enabled = [&] {
        QList<bool> states;
        for (QAction *action : guarded)
            states << action->isEnabled();
        return states;
    };
    const QList<bool> none(guarded.size(), false), all(guarded.size(), true);
    // The context menu holds the buttons themselves (page settings is not among its items).
    for (QAction *action : guarded.mid(0, 5))
        EXPECT_TRUE(form->RightMenu->actions().contains(action)) << action->objectName().toStdString();
    // No pages yet.
    EXPECT_EQ(enabled(), none);
    QList<QList<bool>> during;
    QStringList captions;
    // Starts as true, so the check below fails if no progress call ever tried to close the window.
    bool closed = true;
    // The states are collected from inside the run, the only time they can be seen, and checked
    // after it. The window is also asked to close on each call; close() returns false when the
    // window refuses.
    run.Report->OnProgress = [&](TfrxReport *, TfrxProgressType, int) {
        during << enabled();
        captions << form->CancelB->text();
        closed = form->close();
    };
    ASSERT_TRUE(run.Report->PrepareReport());
    ASSERT_FALSE(during.isEmpty());
    for (const QList<bool> &states : during)
        EXPECT_EQ(states, none);
    EXPECT_FALSE(closed) << "the window closed during a run";
    EXPECT_EQ(captions.last(), Res("clCancel"));
    EXPECT_EQ(enabled(), all);
    EXPECT_EQ(form->CancelB->text(), Res("clClose"));
}

// One key with two meanings: during a run Escape stops the report and keeps the window, and on an
// idle window it closes it.
TEST(PreviewForm, EscapeCancelsARunAndClosesAnIdleWindow)
{
    WindowRun run(QStringLiteral("two-pass"));
    TfrxPreviewForm *form = run.Show();
    int progress = 0;
    run.Report->OnProgress = [&](TfrxReport *, TfrxProgressType, int) {
        // The key goes out on the second progress call only, when the run is surely under way. The
        // comparison with 10 below shows that the run stopped early and did not go on to its end.
        if (++progress == 2)
            QTest::keyClick(form->Preview->Workspace(), Qt::Key_Escape);
    };
    run.Report->PrepareReport();
    EXPECT_TRUE(run.Report->Terminated());
    EXPECT_LT(progress, 10);
    ASSERT_EQ(run.Form(), form) << "the window closed instead of cancelling";
    EXPECT_TRUE(form->isVisible());

    bool told = false;
    // The report's closing event must name this window as its sender; the flag stays false if the
    // event does not come or names another object.
    run.Report->OnClosePreview = [&](TObject *sender) { told = sender == form; };
    QTest::keyClick(form->Preview->Workspace(), Qt::Key_Escape);
    EXPECT_TRUE(told);
    EXPECT_EQ(run.Form(), nullptr);
    EXPECT_EQ(run.Report->Preview(), nullptr);
    // Deferred deletion normally waits for an event loop, which this test does not run, so it is
    // carried out here and the window does not outlive the test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(PreviewForm, AReportGoingClosesItsWindow)
{
    WindowRun run;
    // The guarded pointer turns null when the window is destroyed, which a plain pointer could not
    // tell after the report is gone.
    QPointer<TfrxPreviewForm> form = run.ShowPrepared();
    bool told = false;
    run.Report->OnClosePreview = [&](TObject *) { told = true; };
    run.Report.reset();
    // The window is deleted through the event queue; without this the pointer below would still be
    // set.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(told);
    EXPECT_TRUE(form.isNull());
}

// As the program shows a report: the modal window opens at once and the report is prepared into
// it from its event loop.
TEST(PreviewForm, ShowReportPreparesInsideTheModalWindow)
{
    WindowRun run;
    run.Report->PreviewOptions()->Modal = true;
    ScriptedUi ui;
    QString status;
    // -1 is no page count, so the later comparison with 0 also proves that the modal handler ran.
    int pagesAtOpening = -1;
    ui.ExpectModal([&](QDialog &d) {
        auto &form = dynamic_cast<TfrxPreviewForm &>(d);
        // Read before any event is processed: the report must not have been prepared before the
        // window opened.
        pagesAtOpening = form.Preview->PageCount();
        form.show();
        // The wait processes events, and the preparation runs from them. Both conditions are
        // needed, since Preparing() may still be false before the run has begun.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Preview->Preparing() && form.Preview->PageCount() == 3; }));
        status = form.StatusBar->PanelText(0);
        QTest::keyClick(form.Preview->Workspace(), Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
        return form.result();
    });
    EXPECT_TRUE(run.Report->ShowReport());
    EXPECT_EQ(pagesAtOpening, 0);
    EXPECT_EQ(status, Format(Res("clPageOf"), {1, 3}));
    EXPECT_EQ(run.Report->PreviewForm(), nullptr);
}

// With a modal window open the rest of the program cannot be used, so minimising that window has
// to take the main window down and must not leave the dialog minimised by itself.
TEST(PreviewForm, MinimisingAModalWindowMinimisesTheProgram)
{
    WindowRun run;
    run.Report->PreviewOptions()->Modal = true;
    QWidget main;
    // The main window is a local of this test, so the application is told to forget it below,
    // before the widget goes out of scope.
    TApplication::Instance()->SetMainWindow(&main);
    main.show();
    ScriptedUi ui;
    // Starts with the failing value: a handler that never runs cannot pass the test.
    bool minimisedAlone = true;
    ui.ExpectModal([&](QDialog &dialog) {
        dialog.setModal(true);
        dialog.show();
        dialog.setWindowState(Qt::WindowMinimized);
        minimisedAlone = dialog.windowState() & Qt::WindowMinimized;
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(run.Report->ShowPreparedReport());
    TApplication::Instance()->SetMainWindow(nullptr);
    EXPECT_FALSE(minimisedAlone);
    EXPECT_TRUE(main.windowState() & Qt::WindowMinimized);
    // The modal window is gone with its loop.
    EXPECT_EQ(run.Report->PreviewForm(), nullptr);
}

TEST(PreviewForm, StatusShowsTheFirstPassAndThenThePage)
{
    WindowRun run(QStringLiteral("two-pass"));
    TfrxPreviewForm *form = run.Show();
    QStringList texts;
    // The panel's text is gathered at each progress call because the first pass's text is replaced
    // by the page text once the report is ready.
    run.Report->OnProgress = [&](TfrxReport *, TfrxProgressType, int) { texts << form->StatusBar->PanelText(0); };
    ASSERT_TRUE(run.Report->PrepareReport());
    const int count = run.Pages()->GetCount();
    ASSERT_GE(count, 4);
    // The first pass counts its pages; the final pass shows page of count.
    EXPECT_TRUE(texts.contains(Res("clFirstPass") + QStringLiteral(" 1"))) << texts.join(u'|').toStdString();
    EXPECT_EQ(form->StatusBar->PanelText(0), Format(Res("clPageOf"), {1, count}));
    form->Preview->Last();
    EXPECT_EQ(form->StatusBar->PanelText(0), Format(Res("clPageOf"), {count, count}));
    EXPECT_EQ(form->PageE->text(), QString::number(count));
    // Messages and hints of the report's progress.
    form->SetMessageText(QStringLiteral("message"), false);
    // The flag picks the panel: false writes to panel 1, true to panel 2. An empty hint leaves the
    // message in panel 1 alone.
    form->SetMessageText(QString(), true);
    EXPECT_EQ(form->StatusBar->PanelText(1), QStringLiteral("message"));
    EXPECT_EQ(form->StatusBar->PanelText(2), QString());
    // The two message panels share what panel 0 leaves.
    form->resize(801, 500);
    // An odd width on purpose: (801 - 200) / 2 is 300.5, and both panels round it the same way, so
    // they stay equal although their sum misses 601 by one.
    EXPECT_EQ(form->StatusBar->PanelWidth(1), Round((801 - 200) / 2.0));
    EXPECT_EQ(form->StatusBar->PanelWidth(2), Round((801 - 200) / 2.0));
}

// The box takes a typed percentage or one of its items. A typed value switches to the default
// mode, an item may choose a fitting mode, and a refused value must leave both zoom and mode as
// they were.
TEST(PreviewForm, ZoomBox)
{
    WindowRun run;
    TfrxPreviewForm *form = run.ShowPrepared();
    struct Case {
        const char *typed;
        Extended zoom;
        const char *shown;
    };
    // A percent sign after a space is accepted, 25 is the lower limit itself, and a comma serves
    // as decimal separator. "80,4" sets the zoom to 0.804 while the box shows it rounded, as 80%.
    for (const Case &c : {Case{"150", 1.5, "150%"}, Case{"150 %", 1.5, "150%"}, Case{"25", 0.25, "25%"},
                          Case{"80,4", 0.804, "80%"}}) {
        SCOPED_TRACE(c.typed);
        // Starts each case in a fitting mode, so that zmDefault afterwards is the work of the
        // typed value.
        form->Preview->SetZoomMode(zmPageWidth);
        TypeZoom(form, QString::fromUtf8(c.typed));
        EXPECT_DOUBLE_EQ(form->Preview->Zoom(), c.zoom);
        EXPECT_EQ(form->Preview->ZoomMode(), zmDefault);
        EXPECT_EQ(form->ZoomCB->currentText(), QString::fromUtf8(c.shown));
    }
    // The last item: whole page, the box shows the resulting percentage.
    ChooseZoom(form, 7);
    EXPECT_EQ(form->Preview->ZoomMode(), zmWholePage);
    EXPECT_NE(form->Preview->Zoom(), 0.25);
    EXPECT_EQ(form->ZoomCB->currentText(), QString::number(Round(form->Preview->Zoom() * 100)) + u'%');
    ChooseZoom(form, 6);
    EXPECT_EQ(form->Preview->ZoomMode(), zmPageWidth);
    // Letters, too small or too large: a message names the box and what it takes, and
    // the zoom stays.
    const Extended zoom = form->Preview->Zoom();
    // One entry that is no number, one below the limit of 25, and one just above the limit of
    // 1000.
    for (const char *typed : {"abc", "10", "1001"}) {
        SCOPED_TRACE(typed);
        ScriptedUi ui;
        ui.ExpectMessage(
            [](const ScriptedUi::Prompt &p) {
                // The message is built from the box's own caption and the two limits, so a message
                // about another box or another range does not match.
                return p.text == Format(Res("clFieldNumber"), {frxGet(119), QStringLiteral("25"), QStringLiteral("1000")});
            },
            MsgButton::Ok);
        TypeZoom(form, QString::fromUtf8(typed));
        ui.VerifyAndClear();
        EXPECT_EQ(form->Preview->Zoom(), zoom);
        EXPECT_EQ(form->Preview->ZoomMode(), zmPageWidth);
    }
}

TEST(PreviewForm, FullScreenByF11AndBackByADoubleClick)
{
    WindowRun run;
    TfrxPreviewForm *form = run.ShowPrepared();
    QTest::keyClick(form->Preview->Workspace(), Qt::Key_F11);
    EXPECT_TRUE(form->FullScreen);
    EXPECT_TRUE(form->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(form->ToolBar->isVisible());
    EXPECT_FALSE(form->StatusBar->isVisible());
    // In a scroll area the mouse events arrive at the viewport, so the double click is sent there
    // and not to the workspace itself.
    QWidget *pages = form->Preview->Workspace()->viewport();
    QTest::mouseDClick(pages, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(form->FullScreen);
    EXPECT_FALSE(form->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(form->ToolBar->isVisible());
    EXPECT_TRUE(form->StatusBar->isVisible());
    // A double click does not enter it.
    QTest::mouseDClick(pages, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(form->FullScreen);
}

TEST(PreviewForm, FindDialogRemembersTheLastSearch)
{
    // The last search is shared by the whole program and outlives a window; clearing it makes the
    // first dialog start empty whatever ran before.
    frxLastSearchText().clear();
    WindowRun run;
    TfrxPreviewForm *form = run.ShowPrepared();
    ScriptedUi ui;
    QStringList offered;
    // Queues one answer to the dialog. The handler runs only after this call has returned, so text
    // and result are captured by value; the offered text is read before it is overwritten.
    auto answer = [&](const QString &text, int result) {
        ui.ExpectModal([&offered, text, result](QDialog &d) {
            auto &dialog = dynamic_cast<TfrxSearchDialog &>(d);
            dialog.show();
            offered << dialog.TextE->text();
            dialog.TextE->setText(text);
            dialog.TopCB->setChecked(true);
            dialog.done(result);
            return dialog.result();
        });
    };
    // The three answers are used in this order by the three triggers below. The dialogs offer "",
    // then "Kiln 3", then "Kiln 3" again, because the cancelled "not kept" is not remembered; the
    // last accepted text, "Kiln 4", stays.
    answer(QStringLiteral("Kiln 3"), QDialog::Accepted);
    answer(QStringLiteral("not kept"), QDialog::Rejected);
    answer(QStringLiteral("Kiln 4"), QDialog::Accepted);
    form->FindB->trigger();
    EXPECT_TRUE(form->Preview->FindTextFound());
    form->FindB->trigger();
    form->FindB->trigger();
    EXPECT_EQ(offered, QStringList({"", "Kiln 3", "Kiln 3"}));
    EXPECT_EQ(frxLastSearchText(), QStringLiteral("Kiln 4"));
}

namespace {

// Runs the page settings dialog on a page of its own that belongs to no report, so a test can read
// straight from the page what OK wrote. Sizes and margins of the page are in millimetres, while
// the dialog shows centimetres or inches.
class PageSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        run = std::make_unique<WindowRun>();
        page = std::make_unique<TfrxReportPage>(nullptr);
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
    }
    // The dialog holds plain pointers to the page and the report, so it goes first and the run
    // last.
    void TearDown() override
    {
        if (dialog)
            dialog.reset();
        page.reset();
        run.reset();
    }
    // Writes the unit to the settings file the dialog takes it from; call it before Open().
    void SetUnits(int units)
    {
        IniFile(run->Report->IniFilePath).WriteInteger(QStringLiteral("Form.TfrxDesignerForm"), QStringLiteral("Units"), units);
    }
    // Page and report are handed over before show(), so the dialog can fill its boxes from them. A
    // second call replaces the dialog, and the reference from the first one is then dead.
    TfrxPageSettingsForm &Open()
    {
        dialog = std::make_unique<TfrxPageSettingsForm>();
        dialog->Page = page.get();
        dialog->Report = run->Report.get();
        dialog->show();
        return *dialog;
    }
    QStringList Sizes() const { return {dialog->WidthE->text(), dialog->HeightE->text()}; }
    // Lets the expected numbers be written with a point: "29.70" becomes "29,70" where the decimal
    // separator is a comma.
    static QString Dec(const char *text) { return QString::fromLatin1(text).replace(u'.', FormatSettings.DecimalSeparator); }

    std::unique_ptr<WindowRun> run;
    std::unique_ptr<TfrxReportPage> page;
    std::unique_ptr<TfrxPageSettingsForm> dialog;
};

}  // namespace

TEST_F(PageSettings, CustomSheetTurnsByExchangingItsSides)
{
    // 200 by 300 mm matches no named paper, so the dialog opens on entry 0, custom, and shows 20
    // by 30 cm.
    page->SetPaperWidth(200);
    page->SetPaperHeight(300);
    TfrxPageSettingsForm &d = Open();
    EXPECT_EQ(d.SizeCB->currentIndex(), 0);
    EXPECT_EQ(d.SizeCB->currentText(), Res("prCustom"));
    EXPECT_EQ(d.UnitL1->text(), Res("uCm"));
    EXPECT_EQ(Sizes(), QStringList({"20", "30"}));
    // A real click is used, as the sides must change places when the user turns the sheet; turning
    // it back has to restore them.
    d.LandscapeRB->click();
    EXPECT_EQ(Sizes(), QStringList({"30", "20"}));
    EXPECT_TRUE(d.LandscapeImg->isVisibleTo(&d));
    EXPECT_FALSE(d.PortraitImg->isVisibleTo(&d));
    d.PortraitRB->click();
    EXPECT_EQ(Sizes(), QStringList({"20", "30"}));
    // A named paper brings its own size; typing a size makes the paper custom again. (The printer
    // here is the one of a machine without a print server: each of its papers has a name of its own.)
    TfrxCustomPrinter *printer = frxPrinters()->GetCurrentPrinter();
    const QStringList names = printer->Papers().Names();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    EXPECT_FALSE(names.contains(QString()));
    EXPECT_EQ(names.value(printer->PaperIndex(9)), QStringLiteral("A4"));
    const int a3 = printer->PaperIndex(8);
    d.SizeCB->setCurrentIndex(a3);
    // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so it is
    // emitted by hand to make the dialog take over the paper's size.
    emit d.SizeCB->activated(a3);
    // A3 is 297 by 420 mm: a fraction is shown with two decimals, a whole number of centimetres
    // without any.
    EXPECT_EQ(Sizes(), QStringList({Dec("29.70"), Dec("42")}));
    QTest::keyClick(d.WidthE, Qt::Key_1);
    EXPECT_EQ(d.SizeCB->currentIndex(), 0);
}

TEST_F(PageSettings, UnitsFromTheSettingsStore)
{
    page->SetPaperSize(9);
    struct Case {
        int units;
        const char *unit;
        const char *width;
        const char *height;
    };
    // A4 is 210 by 297 mm, so inches give 210 / 25.4 = 8.27 and 297 / 25.4 = 11.69. The values 7
    // and -1 stand for no known unit and fall back to centimetres.
    for (const Case &c : {Case{1, "uInch", "8.27", "11.69"}, Case{2, "uCm", "21", "29.70"},
                          Case{7, "uCm", "21", "29.70"}, Case{-1, "uCm", "21", "29.70"}}) {
        SCOPED_TRACE(c.units);
        SetUnits(c.units);
        TfrxPageSettingsForm &d = Open();
        EXPECT_EQ(d.UnitL6->text(), Res(c.unit));
        EXPECT_EQ(Sizes(), QStringList({Dec(c.width), Dec(c.height)}));
        // The page is shared by all the rounds, so from the second one on this also shows that
        // writing back rounded sizes did not turn A4 into a custom sheet.
        EXPECT_EQ(d.SizeCB->currentIndex(), frxPrinters()->GetCurrentPrinter()->PaperIndex(9));
        // OK writes back what it showed: 7 no longer gives a sheet of 0 mm.
        d.done(QDialog::Accepted);
        // Compared with a tolerance because the boxes show two decimals: 8.27 inches is 210.06 mm,
        // not exactly 210.
        EXPECT_NEAR(page->PaperWidth(), 210, 0.1);
        EXPECT_NEAR(page->LeftMargin, 10, 0.1);
    }
}

// OK takes all the boxes or none: one unreadable box keeps the dialog open, and even the good
// values entered beside it must not reach the page.
TEST_F(PageSettings, ABadBoxChangesNothingAndNamesTheBox)
{
    page->SetPaperSize(9);
    TfrxPageSettingsForm &d = Open();
    d.LandscapeRB->setChecked(true);
    d.MarginLeftE->setText(QStringLiteral("1,5"));
    d.MarginTopE->setText(QStringLiteral("2.5"));
    d.MarginBottomE->setText(QStringLiteral("1x"));
    ScriptedUi ui;
    // The message is expected to be the caption of the bad box, which tells the user where to
    // look.
    ui.ExpectMessage(d.BottomL->text(), MsgButton::Ok);
    d.OKB->click();
    ui.VerifyAndClear();
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    // The orientation and the two readable margins were changed in the dialog, yet the page still
    // has its old values.
    EXPECT_EQ(page->Orientation(), poPortrait);
    EXPECT_EQ(page->LeftMargin, 10);
    EXPECT_EQ(page->TopMargin, 10);
    // Mended, OK goes through; both separators are read.
    d.MarginBottomE->setText(QStringLiteral("2"));
    d.OKB->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(page->Orientation(), poLandscape);
    // The boxes are in centimetres and the page in millimetres: "1,5" becomes 15, "2.5" becomes 25
    // and "2" becomes 20.
    EXPECT_DOUBLE_EQ(page->LeftMargin, 15);
    EXPECT_DOUBLE_EQ(page->TopMargin, 25);
    EXPECT_DOUBLE_EQ(page->BottomMargin, 20);
    // Turning the sheet keeps the named paper; it does not become custom.
    EXPECT_EQ(page->PaperSize(), 9);
}

// The choice in the dialog decides the path: for the current page only that prepared page is
// replaced, for all pages the report is prepared again with the new settings.
TEST(PreviewForm, PageSettingsForAllPagesPrepareAgainForOnePageReplaceIt)
{
    WindowRun run;
    TfrxPreviewForm *form = run.ShowPrepared();
    ScriptedUi ui;
    // Queues one answer: a left margin of 3 cm for all pages or of 2 cm for the current one, so
    // the result on a page shows which answer reached it.
    auto answer = [&](bool all) {
        ui.ExpectModal([all](QDialog &d) {
            auto &dialog = dynamic_cast<TfrxPageSettingsForm &>(d);
            dialog.show();
            dialog.MarginLeftE->setText(all ? QStringLiteral("3") : QStringLiteral("2"));
            (all ? dialog.ApplyToAllRB : dialog.ApplyToCurRB)->setChecked(true);
            dialog.done(QDialog::Accepted);
            return dialog.result();
        });
    };
    int runs = 0;
    // Counts the starts of a preparation. It is connected after ShowPrepared(), so the first run
    // is not counted.
    run.Report->OnProgressStart = [&](TfrxReport *, TfrxProgressType, int) { ++runs; };
    // SetPageNo() counts from 1 and GetPage() from 0, so page 2 here is GetPage(1) below; its
    // neighbours must keep their 10 mm.
    form->Preview->SetPageNo(2);
    answer(false);
    form->PageSettingsB->trigger();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(run.Pages()->GetPage(1)->LeftMargin, 20);
    EXPECT_EQ(run.Pages()->GetPage(0)->LeftMargin, 10);
    EXPECT_EQ(run.Pages()->GetPage(2)->LeftMargin, 10);
    answer(true);
    form->PageSettingsB->trigger();
    EXPECT_EQ(runs, 1);
    // The 20 mm given to the second page alone is gone too, as the new run builds every page with
    // 30 mm.
    for (int i = 0; i < run.Pages()->GetCount(); ++i)
        EXPECT_EQ(run.Pages()->GetPage(i)->LeftMargin, 30) << i;
}
