// The main window's status bar, port menu, history window and about box, on the offscreen platform.
#include "app/tests/AppTestKit.h"

#include "app/AboutBox.h"
#include "app/ChartInteraction.h"
#include "app/FormStatus.h"
#include "app/QtPlatform.h"
#include "app/StatusDocking.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/WindowFit.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

QStringList VisibleEntries(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        if (a->isVisible())
            out << a->text() + (a->isChecked() ? "*" : "");
    return out;
}

// Offers COM numbers in the COM menu as the port discovery would.
void OfferPorts(TForm1 &f, std::initializer_list<std::pair<int, bool>> ports)
{
    int i = 0;
    for (const auto &[number, checked] : ports) {
        ComActionState s{true, number, QStringLiteral("COM%1").arg(number), checked};
        f.Link().ComActions[i] = s;
        f.SetComAction(++i, s);
    }
}

QRect Frame(const QWidget *w) { return w->frameGeometry(); }

} // namespace

TEST_F(AppFixture, StatusBarHasFivePanelsWithTheLampInTheFourth)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    f.resize(700, 500);
    f.FormResize();
    ASSERT_EQ(f.StatusBar1->PanelCount(), 5);
    EXPECT_EQ(f.StatusPanelWidth(2), 42);
    EXPECT_EQ(f.StatusPanelWidth(3), 20);
    const int cw = f.ClientArea->width();
    // Panel 1 takes 35 % of the bar only while it shows something; empty, it leaves that room to
    // the status text.
    EXPECT_EQ(f.StatusPanelWidth(1), 0);
    EXPECT_EQ(f.StatusPanelWidth(0), cw - 42 - 20 - 20);
    EXPECT_EQ(f.sbStatus->geometry(), QRect(1, 2, f.StatusPanelWidth(0) - 2, 16));
    const auto inUse = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(f.StatusPanelWidth(1), cw * 35 / 100);
        EXPECT_EQ(f.StatusPanelWidth(0), cw - cw * 35 / 100 - 42 - 20 - 20);
        EXPECT_EQ(f.sbStatus->geometry(), QRect(1, 2, f.StatusPanelWidth(0) - 2, 16));
        EXPECT_EQ(f.ProgressBar1->geometry().left(), f.StatusPanelWidth(0) + 3);
    };
    f.SetProgressBarVisible(true);
    inUse("progress bar");
    f.SetProgressBarVisible(false);
    f.SetLinkCancelVisible(true);
    inUse("Cancel");
    f.SetLinkCancelVisible(false);
    EXPECT_EQ(f.StatusPanelWidth(1), 0);
    const int lampPanel = f.StatusBar1->PanelLeft(3);
    EXPECT_EQ(f.PanelShapeLink->x(), lampPanel + 6);
    EXPECT_LE(f.PanelShapeLink->geometry().right(), lampPanel + 20);
    EXPECT_EQ(f.ShapeLink->parentWidget(), f.PanelShapeLink);
    EXPECT_EQ(f.ShapeLink->Shape(), TShape::Kind::Circle);
    EXPECT_EQ(f.StatusPanelText(2), "COM1");

    f.SetLinkLamp(LinkLamp::Active);
    EXPECT_EQ(f.ShapeLink->BrushColor(), QColor(0, 255, 0));
    f.SetLinkLamp(LinkLamp::Error);
    EXPECT_EQ(f.ShapeLink->BrushColor(), QColor(255, 0, 0));
    f.SetLinkLamp(LinkLamp::Idle);
    EXPECT_EQ(f.ShapeLink->BrushColor(), f.palette().color(QPalette::Button));

    // The second status text lives in panel 1; clearing the status empties both.
    f.SetStatusPanelText(1, "job");
    f.SetStatusBarGeneral("busy");
    EXPECT_EQ(f.sbStatus->text(), "busy");
    f.ClearStatus();
    EXPECT_EQ(f.StatusPanelText(0), "");
    EXPECT_EQ(f.StatusPanelText(1), "");
    EXPECT_EQ(f.StatusPanelWidth(1), 0);
    EXPECT_EQ(f.sbStatus->text(), "");
    EXPECT_EQ(f.StatusPanelText(2), "COM1");
}

// At the size the window first opens with, the longest messages of the status line show whole in
// each language: a file taken into the list of processes, the chart's read-out of five channels.
TEST_F(AppFixture, LongStatusMessagesShowWholeAtTheFirstSize)
{
    Ini().WriteString("Config", "LangId", "Rus");
    TestForm &f = Start();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_EQ(f.size(), QSize(TForm1::MinWidth, TForm1::MinHeight));
    const char *added[] = {
        "Файл \"170305_0905.bin\" добавлен в список процессов регистрации",
        "The file \"170305_0905.bin\" is added to the list of registration processes",
        "File \"170305_0905.bin\" wird in die Liste des Registrierungsprozesses hinzugefugt",
        "Le fichier \"170305_0905.bin\" est ajoute a la liste du processus d'inscription",
    };
    void (TForm1::*const select[])() = {&TForm1::ALangRusExecute, &TForm1::ALangEngExecute, &TForm1::ALangDeuExecute,
                                        &TForm1::ALangFraExecute};
    const TDateTime lastSecondOfTheYear = EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 59, 0);
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        (f.*select[language])();
        for (const QString &message :
             {QString::fromUtf8(added[language]),
              ReadoutStatusText(ReadoutTimeText(lastSecondOfTheYear, false, language),
                                ReadoutValuesText(-1250.5, 100, -12.345, {-1250.5, -1250.5}, false))}) {
            f.SetStatusBarGeneral(message);
            QCoreApplication::processEvents();
            QStringList cut = CutTexts(&f).filter(QStringLiteral("sbStatus"));
            EXPECT_EQ(cut, QStringList()) << message.toStdString();
        }
    }
}

// Texts of the start-up show in the status bar only; the history starts with the window made after
// it, and the status button shows and hides it.
TEST_F(AppFixture, HistoryWindowIsMadeAfterStartUpAndToggledByTheStatusButton)
{
    Ini().WriteString("Config", "LangId", "Eng");
    Ini().WriteString("frmStatus", "Height", "120");
    TestForm &f = Start();
    ASSERT_EQ(frmStatus, nullptr);
    f.CreateStatusWindow();
    ASSERT_NE(frmStatus, nullptr);
    EXPECT_EQ(frmStatus->height(), 120);
    EXPECT_EQ(frmStatus->Lines(), QStringList{""}); // an empty memo
    f.SetStatusBarGeneral("Reading");
    ASSERT_EQ(frmStatus->Lines().size(), 1);
    EXPECT_TRUE(frmStatus->Lines()[0].endsWith(",") == false);
    EXPECT_TRUE(frmStatus->Lines()[0].endsWith(": Reading"));
    f.SetStatusPanelText(0, "panel only");
    EXPECT_EQ(frmStatus->Lines().size(), 1);

    f.move(20, 30);
    f.resize(600, 300);
    QTest::qWait(10);
    QTest::mouseClick(f.sbStatus, Qt::LeftButton);
    ASSERT_TRUE(frmStatus->isVisible());
    EXPECT_EQ(frmStatus->Tag, DockDocked | DockBelow | DockNear | DockFar);
    const QRect main = Frame(&f);
    EXPECT_EQ(Frame(frmStatus), QRect(main.left(), main.bottom() + 1, main.width(), Frame(frmStatus).height()));

    QTest::mouseClick(f.sbStatus, Qt::LeftButton);
    EXPECT_FALSE(frmStatus->isVisible());
    EXPECT_EQ(frmStatus->Tag, 0);
}

// A docked history window goes with the main window when it moves and takes its new width when it
// is resized; a free one stays where it is.
TEST_F(AppFixture, DockedHistoryFollowsTheMainWindow)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    f.CreateStatusWindow();
    f.move(10, 10);
    f.resize(560, 300);
    QTest::qWait(10);
    f.sbStatusClick();
    ASSERT_EQ(frmStatus->Tag, 141);
    QTest::qWait(10);

    f.move(60, 40);
    QTest::qWait(20);
    EXPECT_EQ(frmStatus->Tag, 141);
    EXPECT_EQ(Frame(frmStatus).topLeft(), QPoint(Frame(&f).left(), Frame(&f).bottom() + 1));

    f.resize(640, 280);
    QTest::qWait(20);
    EXPECT_EQ(Frame(frmStatus), QRect(Frame(&f).left(), Frame(&f).bottom() + 1, Frame(&f).width(),
                                      Frame(frmStatus).height()));

    // Dragged away by the user it is free and stays put.
    frmStatus->move(300, 500);
    QTest::qWait(20);
    EXPECT_EQ(frmStatus->Tag, 0);
    f.move(70, 50);
    QTest::qWait(20);
    EXPECT_EQ(frmStatus->pos(), QPoint(300, 500));
}

TEST_F(AppFixture, ExitWritesTheHistoryHeightAndLetsGoOfTheWindow)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    f.CreateStatusWindow();
    frmStatus->resize(frmStatus->width(), 210);
    TfrmStatus *history = frmStatus;
    history->Tag = 141;
    f.AExitExecute();
    EXPECT_EQ(haltCodes, QList<int>{0});
    EXPECT_EQ(Ini().ReadString("frmStatus", "Height", ""), "210");
    EXPECT_EQ(frmStatus, nullptr);
    EXPECT_EQ(history->Tag, 0);
    f.SetStatusBarGeneral("after exit"); // no history any more
}

// The port menu lists the ports only over the port panel; a double-click uses the last press.
TEST_F(AppFixture, PortMenuOffersThePortsOnlyOverThePortPanel)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    f.resize(700, 500);
    f.FormResize();
    OfferPorts(f, {{3, false}, {7, true}});
    // Panel 1 shows the job's text, so it has its room.
    f.SetStatusPanelText(1, "job");
    const int portPanel = f.StatusBar1->PanelLeft(2);
    const int y = f.StatusBar1->height() / 2;

    struct Case {
        const char *where;
        int x;
        QStringList entries;
    } cases[] = {
        {"status text (through the button)", 10, {}},
        {"progress panel", f.StatusBar1->PanelLeft(1) + 5, {}},
        {"port panel, first pixel", portPanel, {"COM3", "COM7*"}},
        {"port panel, last pixel", portPanel + 41, {"COM3", "COM7*"}},
        {"lamp panel", portPanel + 42, {}},
        {"last panel", f.StatusBar1->width() - 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        QWidget *target = f.StatusBar1->childAt(c.x, y) ? f.StatusBar1->childAt(c.x, y) : f.StatusBar1;
        QTest::mousePress(target, Qt::RightButton, {}, target->mapFrom(f.StatusBar1, QPoint(c.x, y)));
        QTest::mouseRelease(target, Qt::RightButton, {}, target->mapFrom(f.StatusBar1, QPoint(c.x, y)));
        EXPECT_EQ(f.PopupMenuStatusBar->isVisible(), !c.entries.isEmpty());
        EXPECT_EQ(VisibleEntries(f.PopupMenuStatusBar), c.entries);
        f.PopupMenuStatusBar->hide();
    }
    // The main menu keeps its ports whatever the status bar menu showed last.
    EXPECT_TRUE(f.ACOM[0]->isVisible());
    EXPECT_TRUE(f.ACOM[1]->isVisible());

    // A left press on the port panel, then a double-click: the menu with the ports.
    f.StatusBar1MouseDown(Qt::LeftButton, QPoint(portPanel + 10, y));
    EXPECT_FALSE(f.PopupMenuStatusBar->isVisible());
    f.StatusBar1DblClick();
    EXPECT_TRUE(f.PopupMenuStatusBar->isVisible());
    f.PopupMenuStatusBar->hide();
    f.StatusBar1MouseDown(Qt::LeftButton, QPoint(f.StatusBar1->PanelLeft(1) + 10, y));
    f.StatusBar1DblClick();
    EXPECT_FALSE(f.PopupMenuStatusBar->isVisible());

    // Choosing an entry runs the port command: COM3 is missing here, the user goes on without it.
    f.StatusBar1MouseDown(Qt::RightButton, QPoint(portPanel + 10, y));
    QAction *com3 = nullptr;
    for (QAction *a : f.PopupMenuStatusBar->actions())
        if (a->isVisible() && a->text() == "COM3")
            com3 = a;
    ASSERT_NE(com3, nullptr);
    QSignalSpy fired(f.ACOM[0], &QAction::triggered);
    ui.ExpectMessage(QStringLiteral("(COM3)"), MsgButton::Ignore);
    com3->trigger();
    ui.VerifyAndClear();
    EXPECT_EQ(fired.size(), 1);
    EXPECT_EQ(f.StatusPanelText(2), "COM3");
    f.PopupMenuStatusBar->hide();
}

TEST_F(AppFixture, AboutCommandShowsTheBoxInTheWindowLanguage)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    ASSERT_TRUE(f.AAbout->isEnabled());
    QString caption, product, version;
    ui.ExpectModal([&](QDialog &d) {
        auto &box = dynamic_cast<TAboutBox &>(d);
        caption = box.windowTitle();
        product = box.ProductName->text();
        version = box.Version->text();
        return int(QDialog::Accepted);
    });
    f.AAbout->trigger();
    ui.VerifyAndClear();
    EXPECT_EQ(caption, "About Kilnar");
    EXPECT_EQ(product, "Autonomous Recorder");
    EXPECT_TRUE(version.startsWith("Version " + ProgramVersion() + " from ")) << version.toStdString();
}

TEST(QtPlatform, WaylandSessionsStartOnXWaylandUnlessThePlatformIsChosen)
{
    struct {
        const char *qpa, *wayland, *display, *want;
    } cases[] = {
        {"", "wayland-0", ":0", "xcb"},
        {"wayland", "wayland-0", ":0", ""}, // the user's choice stands
        {"offscreen", "wayland-0", ":0", ""},
        {"", "", ":0", ""},                 // plain X11: Qt's own choice
        {"", "wayland-0", "", ""},          // no XWayland to start on
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChooseQtPlatform(c.qpa, c.wayland, c.display), QByteArray(c.want))
            << c.qpa << "|" << c.wayland << "|" << c.display;
}

// The status text starts at the panel's left edge, so a text longer than the panel still shows its
// beginning (a centred one loses both ends).
TEST_F(AppFixture, StatusTextStartsAtThePanelsLeftEdge)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    f.resize(700, 500);
    f.FormResize();
    f.SetStatusBarGeneral("x");
    const QImage image = f.sbStatus->grab().toImage();
    const QColor background = f.sbStatus->palette().color(QPalette::Button);
    int rightmostInk = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < qGray(background.rgb()) - 80)
                rightmostInk = x;
    ASSERT_GE(rightmostInk, 0);
    EXPECT_LT(rightmostInk, image.width() / 8);
}
