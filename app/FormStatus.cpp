/*
 * Shows status messages in the main window's panels and keeps a timestamped history of them in a
 * separate window that can dock to the main one. Messages reach the history through the global
 * frmStatus, and are simply not recorded while it is null. Tag holds the docking state: moving or
 * resizing the visible window recomputes it and restarts a one-second timer, whose tick pulls a
 * docked window into its exact place. The placing_ flag marks the code's own moves so that they
 * are not taken for the user's.
 */
#include "app/FormStatus.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "app/StatusDocking.h"
#include "archive/Language.h"
#include "platform/rtl/Clock.h"

TfrmStatus *frmStatus = nullptr;

QString StatusHistoryLine(TDateTime when, const QString &text)
{
    // Cutting two of the three millisecond digits leaves tenths, truncated and not rounded:
    // 14:05:09,372 becomes 14:05:09,3.
    QString stamp = FormatDateTime(QStringLiteral("hh:mm:ss,zzz"), when);
    stamp.chop(2);
    return stamp + QStringLiteral(": ") + text;
}

TfrmStatus::TfrmStatus(QWidget *mainWindow, int storedHeight) : QWidget(mainWindow, Qt::Window), main_(mainWindow)
{
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Beyond this limit the text control discards its oldest lines, so the history cannot grow
    // without bound.
    Memo1->setMaximumBlockCount(MaxLines);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    TimerSaveFormParam = new QTimer(this);
    TimerSaveFormParam->setInterval(1000);
    connect(TimerSaveFormParam, &QTimer::timeout, this, &TfrmStatus::Snap);
    FormCreate(storedHeight);
    TimerSaveFormParam->start();
}

void TfrmStatus::ApplyTexts()
{
    setWindowTitle(PickText("История сообщений в строке состояния", "History of messages in the status bar",
                            "Verlauf der Nachrichten in der Statusleiste",
                            "Historique des messages dans la barre d'etat"));
}

void TfrmStatus::FormCreate(int storedHeight)
{
    ApplyTexts();
    int h = storedHeight;
    // Caps the height only from above: a stored 1200 on a screen 1080 high gives 1080.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        h = qMin(h, screen->geometry().height());
    resize(width(), h);
    Tag = 0;
}

void TfrmStatus::AddLine(TDateTime when, const QString &text)
{
    Memo1->appendPlainText(StatusHistoryLine(when, text));
}

QStringList TfrmStatus::Lines() const
{
    QStringList out;
    for (QTextBlock b = Memo1->document()->firstBlock(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

void SetStatusBarGeneral(StatusPanels *panels, const QString &text)
{
    if (panels)
        panels->SetPanelText(0, text);
    if (frmStatus)
        frmStatus->AddLine(Now(), text);
    AppClock().Pump();
}

// Empties both panels but leaves the history as it is.
void ClearStatus(StatusPanels *panels)
{
    if (panels) {
        panels->SetPanelText(0, QString());
        panels->SetPanelText(1, QString());
    }
    AppClock().Pump();
}

namespace {
DockRect ToDock(const QRect &r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRect ToQRect(const DockRect &r) { return QRect(r.left, r.top, r.width, r.height); }
} // namespace

void TfrmStatus::Place(const QRect &frame)
{
    // Frame rectangles are what the rules speak of; the client size differs by the decorations.
    const QRect now = frameGeometry();
    placing_ = true;
    // resize takes the client size, so the frame difference is added to it: with a 300x400 client
    // in a 310x440 frame, a wanted frame of 310x600 gives a 300x560 client.
    if (frame.size() != now.size())
        resize(size() + (frame.size() - now.size()));
    move(frame.topLeft());
    placing_ = false;
}

void TfrmStatus::Snap()
{
    // Returning here leaves the timer running, so an undocked window is checked again at the next
    // tick.
    if (!main_ || !(Tag & DockDocked))
        return;
    // One snap is enough; DockingTest or MainWindowMoved starts the timer again.
    TimerSaveFormParam->stop();
    Place(ToQRect(SnapRect(Tag, ToDock(frameGeometry()), ToDock(main_->frameGeometry()))));
}

void TfrmStatus::Toggle()
{
    if (isVisible()) {
        // Hiding also forgets the docking, so main window moves no longer drag the hidden window
        // along.
        hide();
        Tag = 0;
        return;
    }
    if (!main_)
        return;
    int screenHeight = 0;
    if (const QScreen *screen = main_->screen())
        screenHeight = screen->geometry().height();
    const DockPlacement p = ToggleDock(ToDock(frameGeometry()), ToDock(main_->frameGeometry()), screenHeight);
    Tag = p.tag;
    Place(ToQRect(p.rect));
    show();
    // Once shown the window's frame is known, and a docked one is sized by its frame.
    Snap();
}

void TfrmStatus::DockingTest()
{
    // Starting a running timer begins its second anew, so the snap waits until movement has
    // paused.
    TimerSaveFormParam->start();
    if (main_)
        Tag = DockingTag(ToDock(frameGeometry()), ToDock(main_->frameGeometry()));
}

void TfrmStatus::MainWindowMoved(const QPoint &oldPos, const QPoint &newPos)
{
    TimerSaveFormParam->start();
    if (Tag & DockDocked) {
        if (newPos == oldPos)
            return;
        placing_ = true;
        // A docked window follows by the same offset: the main window going from (100, 100) to
        // (130, 90) shifts it by (30, -10). An undocked one stays put, but its Tag is recomputed
        // because the distance between the two has changed.
        move(pos() + (newPos - oldPos));
        placing_ = false;
    } else {
        DockingTest();
    }
}

void TfrmStatus::MainWindowResized()
{
    if (Tag & DockDocked)
        Snap();
}

void TfrmStatus::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (!placing_ && isVisible())
        DockingTest();
}

void TfrmStatus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!placing_ && isVisible())
        DockingTest();
}
