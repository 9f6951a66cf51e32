/*
 * Asks for a password in a small fixed-size dialog and answers the report core's prompts through
 * Qt. frxInstallQtReportPrompts hands the core one TfrxQtReportPrompts object; its MessageBox
 * translates buttons and icon for CurrentUi and the answer back, and its PasswordPrompt runs the
 * form modally. The form uses no layout, so PlaceControls sets the coordinates and has to run
 * again when the layout direction changes.
 */
#include "report/preview/PasswordForm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "platform/gui/Ui.h"
#include "report/core/Resources.h"

namespace {

constexpr int clientWidth = 252;
constexpr int clientHeight = 92;

}  // namespace

TfrxPasswordForm::TfrxPasswordForm(QWidget *parent)
    : QDialog(parent),
      PasswordL(new QLabel(this)),
      PasswordE(new QLineEdit(this)),
      OkB(new QPushButton(this)),
      CancelB(new QPushButton(this)),
      Picture(new QLabel(this))
{
    setFixedSize(clientWidth, clientHeight);
    setWindowTitle(frxGet(5000));
    PasswordL->setText(frxGet(5001));
    OkB->setText(frxGet(1));
    CancelB->setText(frxGet(2));
    PasswordE->setEchoMode(QLineEdit::Password);
    // Every character shows as "*", whatever mask the style would choose.
    PasswordE->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    OkB->setDefault(true);
    OkB->setAutoDefault(true);
    // An auto-default button becomes the default one when it has the focus; with this off, Cancel
    // does not take that role from OK.
    CancelB->setAutoDefault(false);
    Picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    connect(OkB, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);
    PlaceControls();
    PasswordE->setFocus();
}

void TfrxPasswordForm::PlaceControls()
{
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    auto place = [&](QWidget *w, int x, int y, int width, int height) {
        // Mirroring measures x from the right edge: the picture at 8, 32 wide, moves to 252 - 8 -
        // 32 = 212.
        w->setGeometry(mirrored ? clientWidth - x - width : x, y, width, height);
    };
    place(Picture, 8, 8, 32, 32);
    place(PasswordL, 48, 8, 196, 16);
    place(PasswordE, 48, 28, 196, 22);
    place(OkB, 88, 60, 75, 25);
    place(CancelB, 169, 60, 75, 25);
    PasswordL->setAlignment(mirrored ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

void TfrxPasswordForm::showEvent(QShowEvent *event)
{
    // Centres on the primary screen's area free of panels and taskbars, wherever the parent window
    // is.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

void TfrxPasswordForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        PlaceControls();
    QDialog::changeEvent(event);
}

// ---- TfrxQtReportPrompts ----

TfrxPromptButton TfrxQtReportPrompts::MessageBox(const QString &text, const QString &caption, TfrxPromptIcon icon,
                                                 unsigned buttons)
{
    static const std::pair<TfrxPromptButton, MsgButton> map[] = {
        {mbOk, MsgButton::Ok},         {mbCancel, MsgButton::Cancel}, {mbAbort, MsgButton::Abort},
        {mbRetry, MsgButton::Retry},   {mbIgnore, MsgButton::Ignore}, {mbYes, MsgButton::Yes},
        {mbNo, MsgButton::No}};
    MsgButtons uiButtons;
    // The core's buttons are bits of one number; bits without an entry in the table are dropped.
    for (const auto &[mine, theirs] : map)
        if (buttons & mine)
            uiButtons |= theirs;
    const MsgIcon uiIcon = icon == TfrxPromptIcon::Information ? MsgIcon::Information
                           : icon == TfrxPromptIcon::Warning   ? MsgIcon::Warning
                           : icon == TfrxPromptIcon::Error     ? MsgIcon::Error
                           : icon == TfrxPromptIcon::Question  ? MsgIcon::Question
                                                               : MsgIcon::None;
    const MsgButton answer = CurrentUi().MessageBox(text, caption, uiButtons, uiIcon);
    for (const auto &[mine, theirs] : map)
        if (answer == theirs)
            return mine;
    // Reached when the answer matches no button of the table.
    return mbNone;
}

bool TfrxQtReportPrompts::PasswordPrompt(QString &password)
{
    TfrxPasswordForm form;
    // On cancel the caller's password keeps its value.
    if (CurrentUi().RunModal(form) != QDialog::Accepted)
        return false;
    password = form.PasswordE->text();
    return true;
}

void frxInstallQtReportPrompts()
{
    // Static because the core is given a pointer, which has to stay valid after this function
    // returns.
    static TfrxQtReportPrompts prompts;
    frxSetReportPrompts(&prompts);
}
