// The progress window and the dialog page's window, offscreen.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "report/core/ReportPages.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/preview/DialogForm.h"
#include "report/preview/PreviewHooks.h"
#include "report/preview/ProgressForm.h"

namespace {

// A shown, active top-level window, as the program's main window would be.
std::unique_ptr<QWidget> ActiveWindow()
{
    // The wait matters because activation comes asynchronously from the window system, and the
    // progress box is expected to take the window active at its construction as its parent form.
    auto w = std::make_unique<QWidget>();
    w->resize(400, 300);
    w->show();
    QApplication::setActiveWindow(w.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
}

void SendMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    // A move event names no button of its own; the held buttons go in the last list. The global
    // point is worked out from where the widget stands at the time of the call, so it follows a
    // window that has already been dragged.
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The dialog form that making a dialog page's window brings.
TfrxDialogForm *FormOf(TfrxDialogPage *page)
{
    // The list is taken before Window() is called, so only a form created by that call is
    // returned. A page that already had its window would give nullptr here, so call this once for
    // each page, before anything else asks for the window.
    const QWidgetList before = QApplication::topLevelWidgets();
    if (!page->Window())
        return nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *f = qobject_cast<TfrxDialogForm *>(w); f && !before.contains(w))
            return f;
    }
    return nullptr;
}

} // namespace

TEST(Progress, ExecuteTickAndCancel)
{
    TfrxProgress progress;
    // The third argument shows the Cancel button and the fourth the bar. Without the bar the
    // message sits at y 35; with it, the second Execute below expects y 15.
    progress.Execute(10, QStringLiteral("Printing"), true, false);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.LMessage->y(), 35);
    EXPECT_FALSE(progress.Bar->isVisibleTo(&progress));
    EXPECT_EQ(progress.LMessage->text(), QStringLiteral("Printing"));
    // One tick more than the maximum of 10: the position and the bar must both stop at 10.
    for (int i = 0; i < 11; ++i)
        progress.Tick();
    EXPECT_EQ(progress.Position(), 10);
    EXPECT_EQ(progress.Bar->value(), 10);

    QTest::mouseClick(progress.CancelB, Qt::LeftButton);
    EXPECT_TRUE(progress.Terminated());
    EXPECT_FALSE(progress.isVisible());
    // A tick that arrives after Cancel, as from a loop that has not yet looked at the flag, must
    // not clear it.
    progress.Tick();
    EXPECT_TRUE(progress.Terminated());

    // The same box is used again, so Execute has to clear the cancelled state, reset the position
    // and lay out the controls anew.
    progress.Execute(3, QStringLiteral("Again"), false, true);
    EXPECT_FALSE(progress.Terminated());
    EXPECT_EQ(progress.Position(), 0);
    EXPECT_EQ(progress.LMessage->y(), 15);
    EXPECT_TRUE(progress.Bar->isVisible());
    EXPECT_FALSE(progress.CancelB->isVisible());
}

TEST(Progress, ActiveWindowDisabledWhileShown)
{
    auto main = ActiveWindow();
    {
        TfrxProgress progress;
        EXPECT_EQ(progress.ParentForm(), main.get());
        progress.Execute(5, QStringLiteral("x"), true, true);
        EXPECT_FALSE(main->isEnabled());
        progress.hide();
        EXPECT_TRUE(main->isEnabled());
        // The box is left showing when the scope ends, so its destructor, not hide(), has to
        // enable the main window again.
        progress.Execute(5, QStringLiteral("x"), true, true);
    }
    EXPECT_TRUE(main->isEnabled());

    // A window closed while the box is up is not touched afterwards.
    auto other = ActiveWindow();
    auto progress = std::make_unique<TfrxProgress>();
    progress->Execute(5, QStringLiteral("x"), true, true);
    // The parent window goes first, while the box is still up and has it disabled. Destroying the
    // box must then notice that the window is gone instead of enabling it.
    other.reset();
    progress.reset();
}

TEST(Progress, DraggedByItsBody)
{
    TfrxProgress progress;
    progress.Execute(5, QStringLiteral("x"), true, true);
    const QPoint start = progress.pos();
    // The press at (135, 30) and the move to (175, 50) differ by (40, 20), which is how far the
    // window must travel. The release happens at the new place and must not shift it further.
    SendMouse(&progress, QEvent::MouseButtonPress, QPoint(135, 30), Qt::LeftButton);
    SendMouse(&progress, QEvent::MouseMove, QPoint(175, 50), Qt::LeftButton);
    SendMouse(&progress, QEvent::MouseButtonRelease, QPoint(175, 50), Qt::NoButton);
    EXPECT_EQ(progress.pos(), start + QPoint(40, 20));
}

TEST(DialogForm, RefusesCloseAndReportsAMoveOnce)
{
    TfrxDialogForm form;
    int modified = 0;
    form.OnModify = [&](TfrxDialogForm *sender) {
        EXPECT_EQ(sender, &form);
        ++modified;
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Showing the form can itself raise move and resize events. Twice the pause lets their report
    // go out, and the counter then starts from zero.
    QTest::qWait(TfrxDialogForm::ModifyPauseMs * 2);
    modified = 0;

    EXPECT_FALSE(form.close());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());

    form.move(form.pos() + QPoint(10, 0));
    form.move(form.pos() + QPoint(10, 0));
    form.resize(200, 100);
    // Three changes in a row are not reported at once: the form waits for a pause of ModifyPauseMs
    // without changes, so the two moves and the resize become a single report.
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return modified > 0; }, 30000));
    // Waits past a further pause, so that a second, unwanted report would be counted.
    QTest::qWait(TfrxDialogForm::ModifyPauseMs * 2);
    EXPECT_EQ(modified, 1);

    // Made without the stored form: default caption and size, closes like any window.
    TfrxDialogForm plain(true);
    EXPECT_NE(plain.windowTitle(), QStringLiteral(" "));
    plain.show();
    EXPECT_TRUE(plain.close());
}

TEST(DialogForm, InheritErrorFormTexts)
{
    TfrxInheritErrorForm form;
    EXPECT_TRUE(form.DeleteRB->isChecked());
    EXPECT_FALSE(form.MessageL->text().isEmpty());
    EXPECT_NE(form.MessageL->text(), QStringLiteral("6001"));
}

TEST(DialogForm, DialogPageWindow)
{
    frxInstallPreviewHooks();
    auto report = support::NewSilentReport();

    // A report prepared in worker-thread mode gets a form without the stored form's properties.
    report->EngineOptions()->WorkerThreadMode = true;
    auto *worker = new TfrxDialogPage(report.get());
    // The option is read when the form is made, so it is set before FormOf asks for the window and
    // switched back before the second page does the same.
    TfrxDialogForm *workerForm = FormOf(worker);
    ASSERT_NE(workerForm, nullptr);
    EXPECT_TRUE(workerForm->SkipFormResource());
    EXPECT_NE(workerForm->windowTitle(), QStringLiteral(" "));

    report->EngineOptions()->WorkerThreadMode = false;
    auto *page = new TfrxDialogPage(report.get());
    TfrxDialogForm *form = FormOf(page);
    ASSERT_NE(form, nullptr);
    EXPECT_NE(form, workerForm);
    EXPECT_FALSE(form->SkipFormResource());

    // Client size and caption reach the window; shown modally, a move by the user comes back to
    // the page, and the page's buttons end the loop with their result.
    page->SetClientWidth(300);
    page->SetClientHeight(200);
    EXPECT_EQ(form->size(), QSize(300, 200));
    page->SetCaption(QStringLiteral("Ввод"));
    int result = 0;
    // ShowModal blocks, so the checks are queued beforehand and run inside its event loop. With
    // the form as context the call is dropped if the form goes away first.
    QTimer::singleShot(0, form, [&] {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Ввод"));
        EXPECT_FALSE(form->close()); // refused
        // Activation hands the page the window's bounds; a move does once it has ended.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        EXPECT_EQ(int(page->Left()), form->frameGeometry().left());
        EXPECT_EQ(int(page->Width()), form->frameGeometry().width());
        form->move(form->pos() + QPoint(25, 15));
        const QPoint moved = form->frameGeometry().topLeft();
        // The page still has the old position right after the move; the new bounds reach it only
        // after the pause, which is why the next line polls.
        EXPECT_NE(int(page->Left()), moved.x());
        EXPECT_TRUE(QTest::qWaitFor([&] { return int(page->Left()) == moved.x(); }, 30000));
        EXPECT_EQ(int(page->Top()), moved.y());
        // close() is refused, so done() is what ends the loop, and its argument becomes the result
        // of ShowModal.
        form->done(1);
    });
    result = page->ShowModal();
    EXPECT_EQ(result, 1);

    // Away from the user-interface thread no window is made.
    std::unique_ptr<TfrxDialogWindow> fromThread;
    // Tells a null window returned by the call from a call that never ran.
    bool called = false;
    QThread *thread = QThread::create([&] {
        fromThread = frxCreateDialogWindow(page);
        called = true;
    });
    thread->start();
    // The thread writes to locals of this test, so it must have ended before they are read.
    thread->wait();
    delete thread;
    EXPECT_TRUE(called);
    EXPECT_EQ(fromThread, nullptr);
}
