// The main window's status bar: its panels and hosted controls, the status texts, the link lamp,
// the port menu over the port panel, the status history window and the about box.
#include "app/FormMain.h"

#include "app/AboutBox.h"
#include "app/FormStatus.h"
#include "app/Settings.h"
#include "platform/gui/Application.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

namespace {

constexpr int CancelButtonWidth = 60;
constexpr int LampSize = 12;

// Panel 0 and 1 as the history's reporting function sees them.
class FormPanels : public StatusPanels
{
public:
    explicit FormPanels(TForm1 &form) : form_(form) {}
    void SetPanelText(int index, const QString &text) override { form_.SetStatusPanelText(index, text); }

private:
    TForm1 &form_;
};

} // namespace

void TForm1::CreateStatusBar()
{
    StatusBar1 = new TStatusBar(ClientArea);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->AddPanel(100);                  // status text, under sbStatus
    StatusBar1->AddPanel(200);                  // second status text, progress bar and Cancel
    StatusBar1->AddPanel(42, Qt::AlignHCenter); // port name
    StatusBar1->AddPanel(20);                   // link lamp
    StatusBar1->AddPanel(50);
    StatusBar1->OnMouseDown = [this](Qt::MouseButton button, const QPoint &pos) { StatusBar1MouseDown(button, pos); };
    StatusBar1->OnDblClick = [this] { StatusBar1DblClick(); };

    sbStatus = new QPushButton(StatusBar1);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setFlat(true);
    // Reached by Tab too: Space or Return opens the status history.
    sbStatus->setFocusPolicy(Qt::TabFocus);
    sbStatus->installEventFilter(this);
    sbStatus->setAutoFillBackground(true); // covers panel 0's own text
    // Left-aligned like the panel's text: a long message keeps its beginning in view.
    sbStatus->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 2px; border: none;"
                                           " background-color: palette(button); }"
                                           "QPushButton:pressed { background-color: palette(midlight); }"));
    connect(sbStatus, &QPushButton::clicked, this, &TForm1::sbStatusClick);
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    btnLinkCancel = new QPushButton(StatusBar1);
    btnLinkCancel->setObjectName(QStringLiteral("btnLinkCancel"));
    btnLinkCancel->hide();
    connect(btnLinkCancel, &QPushButton::clicked, this, &TForm1::btnLinkCancelClick);
    PanelShapeLink = new QFrame(StatusBar1);
    PanelShapeLink->setObjectName(QStringLiteral("PanelShapeLink"));
    PanelShapeLink->setFrameShape(QFrame::NoFrame);
    ShapeLink = new TShape(PanelShapeLink, TShape::Kind::Circle);
    ShapeLink->setObjectName(QStringLiteral("ShapeLink"));
    ShapeLink->setGeometry(0, 0, LampSize, LampSize);
    ShapeLink->SetBrushColor(palette().color(QPalette::Button));

    // Entries of their own that mirror the COM actions: the menu hides them away from the port
    // panel without hiding the actions in the main menu.
    PopupMenuStatusBar = new QMenu(this);
    PopupMenuStatusBar->setObjectName(QStringLiteral("PopupMenuStatusBar"));
    for (int i = 0; i < RecorderLink::ComActionCount; ++i) {
        QAction *entry = PopupMenuStatusBar->addAction(QString());
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, i] { ACOM[i]->trigger(); });
        popupCom_[i] = entry;
    }
}

void TForm1::LayoutStatusBar(int clientWidth, int clientHeight)
{
    StatusBar1->setGeometry(0, clientHeight - StatusBarHeight, clientWidth, StatusBarHeight);
    const int barWidth = StatusBar1->width();
    // Panel 1 takes its share only while it shows something; an empty one leaves its room to the
    // status text, which long messages need at the window's first size.
    const bool panel1InUse =
        !StatusBar1->PanelText(1).isEmpty() || !ProgressBar1->isHidden() || !btnLinkCancel->isHidden();
    StatusBar1->SetPanelWidth(1, panel1InUse ? barWidth * 35 / 100 : 0);
    StatusBar1->SetPanelWidth(0, barWidth - StatusBar1->PanelWidth(1) - StatusBar1->PanelWidth(2)
                                     - StatusBar1->PanelWidth(3) - 20);
    const int p0 = StatusBar1->PanelWidth(0), p1 = StatusBar1->PanelWidth(1), p2 = StatusBar1->PanelWidth(2);
    sbStatus->setGeometry(1, 2, qMax(0, p0 - 2), StatusBarHeight - 4);
    const int progressLeft = p0 + 3;
    const int progressWidth = qMax(0, p1 - CancelButtonWidth - 4);
    ProgressBar1->setGeometry(progressLeft, 2, progressWidth, StatusBarHeight - 4);
    btnLinkCancel->setGeometry(progressLeft + progressWidth, 1, CancelButtonWidth, StatusBarHeight - 2);
    PanelShapeLink->setGeometry(p0 + p1 + p2 + 6, (StatusBarHeight - LampSize) / 2, LampSize, LampSize);
}

// ---- status texts

void TForm1::SetStatusBarGeneral(const QString &text)
{
    FormPanels panels(*this);
    ::SetStatusBarGeneral(&panels, text);
}

void TForm1::ClearStatus()
{
    FormPanels panels(*this);
    ::ClearStatus(&panels);
}

QString TForm1::StatusPanelText(int panel) const
{
    return StatusBar1->PanelText(panel);
}

void TForm1::SetStatusPanelText(int panel, const QString &text)
{
    const bool wasEmpty = StatusBar1->PanelText(panel).isEmpty();
    StatusBar1->SetPanelText(panel, text);
    if (panel == 0)
        sbStatus->setText(text);
    if (panel == 1 && wasEmpty != text.isEmpty())
        RelayoutStatusBar();
}

void TForm1::RelayoutStatusBar()
{
    LayoutStatusBar(ClientArea->width(), ClientArea->height());
}

void TForm1::SetLinkLamp(LinkLamp lamp)
{
    ShapeLink->SetBrushColor(lamp == LinkLamp::Active  ? QColor(0, 255, 0)
                             : lamp == LinkLamp::Error ? QColor(255, 0, 0)
                                                       : palette().color(QPalette::Button));
}

// ---- the status history window

void TForm1::CreateStatusWindow()
{
    if (frmStatus)
        return;
    frmStatus = new TfrmStatus(this, Settings::StatusWindowHeight());
}

void TForm1::sbStatusClick()
{
    if (frmStatus)
        frmStatus->Toggle();
}

// ---- the port menu

void TForm1::StatusBar1MouseDown(Qt::MouseButton button, const QPoint &pos)
{
    statusBarPress_ = pos;
    if (button == Qt::RightButton)
        PopupStatusBarMenu();
}

void TForm1::StatusBar1DblClick()
{
    PopupStatusBarMenu();
}

bool TForm1::PopupMenuStatusBarPopup()
{
    const int portLeft = StatusBar1->PanelLeft(2);
    const bool onPortPanel = statusBarPress_.x() >= portLeft && statusBarPress_.x() < portLeft + StatusBar1->PanelWidth(2);
    bool any = false;
    for (int i = 0; i < RecorderLink::ComActionCount; ++i) {
        QAction *entry = popupCom_[i];
        entry->setText(ACOM[i]->text());
        entry->setChecked(ACOM[i]->isChecked());
        entry->setVisible(onPortPanel && ACOM[i]->isVisible());
        any = any || entry->isVisible();
    }
    return any;
}

void TForm1::PopupStatusBarMenu()
{
    // A menu without entries would open as an empty frame.
    if (PopupMenuStatusBarPopup())
        PopupMenuStatusBar->popup(StatusBar1->mapToGlobal(statusBarPress_));
}

// ---- about

void TForm1::AAboutExecute()
{
    ShowAboutBox(this, ApplicationTitle());
}
