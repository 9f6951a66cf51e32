// The HTML export's error box under a real X server with a window manager (ctest runs these tests
// under Xvfb and openbox on the xcb platform), with the program's own progress window and message
// boxes: the box comes once the progress window is gone, has the keyboard, and a Return pressed
// through the X server (xdotool) closes it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/gui/Ui.h"
#include "report/core/Report.h"
#include "report/export/HTMLExport.h"
#include "report/export/tests/support/MatrixScenes.h"
#include "report/preview/PasswordForm.h"
#include "report/preview/PreviewHooks.h"
#include "report/preview/ProgressForm.h"

namespace {

class HTMLErrorBoxUnderXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "the box is tried under a real X server";
    }
};

template <class T>
T *VisibleTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<T *>(w); found && found->isVisible())
            return found;
    return nullptr;
}

} // namespace

TEST_F(HTMLErrorBoxUnderXvfb, TheBoxComesAfterTheProgressWindowWithTheKeyboard)
{
    QtUi qt;
    SetUi(&qt);
    frxInstallQtReportPrompts();
    frxInstallPreviewHooks();
    // The window the export is started from, active as the preview would be.
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 5000));

    TfrxReport report(nullptr);
    report.EngineOptions()->NewSilentMode = simMessageBoxes;
    TfrxHTMLExport html(nullptr);
    html.Report = &report;
    html.ShowDialog = false;
    html.ShowProgress = true;
    QTemporaryDir dir;
    html.FileName = dir.filePath(QStringLiteral("missing/out.html"));

    bool seen = false, progressOver = true, active = false, closedByKey = false;
    QString text;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QPointer<QMessageBox> box = VisibleTopLevel<QMessageBox>();
        if (!box || seen)
            return;
        seen = true;
        text = box->text();
        progressOver = VisibleTopLevel<TfrxProgress>() != nullptr;
        active = QTest::qWaitFor([&] { return !box || box->isActiveWindow(); }, 5000) && box;
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        closedByKey = QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 5000);
        if (box && box->isVisible())
            box->done(QMessageBox::Ok);
    });
    watch.start();
    MakeListScene(60)->Export(html);
    watch.stop();
    SetUi(nullptr);

    ASSERT_TRUE(seen);
    EXPECT_TRUE(text.contains(html.FileName)) << text.toStdString();
    EXPECT_FALSE(progressOver);
    EXPECT_TRUE(active);
    EXPECT_TRUE(closedByKey);
    EXPECT_EQ(VisibleTopLevel<TfrxProgress>(), nullptr);
}
