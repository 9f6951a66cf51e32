// The preview window as a person sees it, under a real X server (ctest runs this test under Xvfb on
// the xcb platform): screenshots saved to artefacts/preview of the build, each checked for a white
// page on the grey page area and a toolbar with its pictures.

#include "report/preview/tests/PreviewFormKit.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QTreeWidget>

#include "platform/testmain/TestTools.h"
#include "report/preview/PageSettingsForm.h"
#include "report/preview/SearchDialog.h"

using namespace pform;

namespace {

QString ArtefactDir()
{
    const QString dir = qEnvironmentVariable("KILNAR_PREVIEW_ARTEFACTS", QStringLiteral("artefacts/preview"));
    QDir().mkpath(dir);
    return dir;
}

QRect OnScreen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Shares of pure white and of the page area's grey inside the rectangle.
void Shares(const QImage &image, const QRect &area, double &white, double &grey)
{
    qint64 w = 0, g = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            w += p == 0xFFFFFF;
            g += p == 0x808080;
            ++all;
        }
    white = all ? double(w) / all : 0;
    grey = all ? double(g) / all : 0;
}

int Colours(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// The window (and whatever is over it) as the screen shows it, saved under the name and checked.
void Shoot(TfrxPreviewForm *form, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    QTest::qWait(100);
    QCoreApplication::processEvents();
    const QRect frame = OnScreen(form);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                     frame.height()).toImage();
    const QString path = ArtefactDir() + u'/' + name + QStringLiteral(".png");
    ASSERT_TRUE(shot.save(path));
    const ToolRun check = RunToolCaptured(QStringLiteral("pngcheck"), {path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    const QImage image(path);
    ASSERT_EQ(image.size(), frame.size());
    double white = 0, grey = 0;
    const QRect pages = OnScreen(form->Preview->Workspace()->viewport()).translated(-frame.topLeft());
    Shares(image, pages, white, grey);
    EXPECT_GT(white, 0.10) << "no white page";
    EXPECT_GT(grey, 0.01) << "no grey around the page";
    if (!form->FullScreen) {
        EXPECT_TRUE(form->ToolBar->isVisible());
        const QRect toolbar = OnScreen(form->ToolBar).translated(-frame.topLeft());
        EXPECT_GT(Colours(image, toolbar), 12) << "a toolbar without its pictures";
        // The zoom box shows its whole text.
        QLineEdit *zoom = form->ZoomCB->lineEdit();
        EXPECT_LE(zoom->fontMetrics().horizontalAdvance(zoom->text()), zoom->width() - 4) << zoom->text().toStdString();
        // The status bar tells the page.
        EXPECT_GT(form->StatusBar->height(), 0);
        EXPECT_EQ(form->StatusBar->geometry().bottom(), form->height() - 1);
        EXPECT_FALSE(form->StatusBar->PanelText(0).isEmpty());
    }
}

// A dialog of the window over its middle, shot with the window.
void ShootDialog(TfrxPreviewForm *form, QDialog &dialog, const QString &name)
{
    dialog.show();
    dialog.adjustSize();
    dialog.move(OnScreen(form).center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Shoot(form, name);
}

}  // namespace

TEST(PreviewFormScreenshotsUnderXvfb, WhatAPersonSees)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "screenshots are taken under a real X server";
    // The find dialog offers the last search.
    frxLastSearchText() = QStringLiteral("Kiln 3");
    {
        WindowRun run;
        TfrxPreviewForm *form = run.ShowPrepared();
        ASSERT_NE(form, nullptr);
        form->move(20, 20);
        form->resize(1000, 760);
        QTest::qWait(50);
        Shoot(form, QStringLiteral("first-page-100"));

        ChooseZoom(form, 7);
        Shoot(form, QStringLiteral("whole-page"));

        form->Preview->SetOutlineVisible(true);
        ChooseZoom(form, 6);
        form->Preview->OutlineTree()->setCurrentItem(form->Preview->OutlineTree()->topLevelItem(1));
        Shoot(form, QStringLiteral("page-width-outline"));

        form->Preview->SetThumbnailVisible(true);
        form->Preview->SetZoom(0.75);
        form->Preview->SetPageNo(2);
        Shoot(form, QStringLiteral("thumbnails"));
        form->Preview->SetThumbnailVisible(false);

        ScriptedUi ui;
        ui.ExpectModal([form](QDialog &d) {
            auto &dialog = dynamic_cast<TfrxSearchDialog &>(d);
            ShootDialog(form, dialog, QStringLiteral("find-dialog"));
            dialog.TopCB->setChecked(true);
            dialog.done(QDialog::Accepted);
            return dialog.result();
        });
        form->Preview->SetZoom(1.5);
        form->FindB->trigger();
        EXPECT_TRUE(form->Preview->FindTextFound());
        Shoot(form, QStringLiteral("found-text"));

        ui.ExpectModal([form](QDialog &d) {
            ShootDialog(form, d, QStringLiteral("page-settings-dialog"));
            return int(QDialog::Rejected);
        });
        form->PageSettingsB->trigger();
        ui.VerifyAndClear();
    }
    // The built-in German table comes last and stays loaded.
    for (const char *language : {"Russian", "English", "French", "German"}) {
        frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/%1.frc").arg(QLatin1String(language)));
        WindowRun run;
        TfrxPreviewForm *form = run.ShowPrepared();
        ASSERT_NE(form, nullptr);
        form->move(20, 20);
        form->resize(1000, 760);
        EXPECT_EQ(form->windowTitle(), frxGet(100));
        EXPECT_EQ(form->CancelB->text(), frxResources()->Get(QStringLiteral("clClose")));
        // The Close button keeps its whole caption.
        EXPECT_GE(form->CancelB->width(), form->CancelB->sizeHint().width());
        Shoot(form, QStringLiteral("window-%1").arg(QLatin1String(language)));
    }
}
