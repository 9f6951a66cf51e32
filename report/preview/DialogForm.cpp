/*
 * Shows a report's dialog page in a Qt window and keeps the bounds the page knows in step with it.
 * The page drives the window through the TfrxDialogWindow calls, which turn outer bounds and
 * border styles into Qt sizes and flags. In the other direction, activation and the form's pause
 * timer both end in one report of the outer frame to the page. A further dialog offers two ways to
 * settle a name clash; its caller reads the choice from the radio buttons.
 */
#include "report/preview/DialogForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QThread>

#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/preview/FormMirror.h"

TfrxDialogForm::TfrxDialogForm(bool skipFormResource) : QDialog(nullptr), FSkipFormResource(skipFormResource)
{
    setObjectName(QStringLiteral("TfrxDialogForm"));
    // Each start() begins the pause again, so moves at 0, 100 and 200 ms raise OnModify once, at
    // 450 ms.
    FModifyTimer.setSingleShot(true);
    FModifyTimer.setInterval(ModifyPauseMs);
    connect(&FModifyTimer, &QTimer::timeout, this, [this] {
        if (OnModify)
            OnModify(this);
    });
    // Without the form resource FRefuseClose stays false, and the form closes like a plain
    // QDialog.
    if (!FSkipFormResource) {
        setWindowTitle(QStringLiteral(" "));
        resize(115, 59);
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSize(8);
        setFont(f);
        FRefuseClose = true;
    }
}

void TfrxDialogForm::reject()
{
    // QDialog sends the Escape key here. The page's buttons go through done(), which this refusal
    // does not touch.
    if (!FRefuseClose)
        QDialog::reject();
}

void TfrxDialogForm::done(int result)
{
    // Ending with a result closes the window, which must not count as the user's close request.
    FEnding = true;
    QDialog::done(result);
    FEnding = false;
}

void TfrxDialogForm::closeEvent(QCloseEvent *event)
{
    if (FRefuseClose && !FEnding)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TfrxDialogForm::GeometryChanging()
{
    // Placing the form before it is shown does not count as a change.
    if (isVisible())
        FModifyTimer.start();
}

void TfrxDialogForm::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    GeometryChanging();
}

void TfrxDialogForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    GeometryChanging();
}

TfrxInheritErrorForm::TfrxInheritErrorForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxInheritErrorForm"));
    setFixedSize(256, 152);
    setWindowTitle(frxGet(6000));

    PaintBox1 = new QLabel(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(12, 16, 32, 32);
    PaintBox1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    MessageL = new QLabel(frxGet(6001), this);
    MessageL->setObjectName(QStringLiteral("MessageL"));
    MessageL->setWordWrap(true);
    MessageL->setGeometry(56, 12, 188, 44);

    DeleteRB = new QRadioButton(frxGet(6002), this);
    DeleteRB->setObjectName(QStringLiteral("DeleteRB"));
    DeleteRB->setGeometry(56, 60, 188, 20);
    // Both buttons have the same parent, so Qt keeps them exclusive: checking RenameRB clears this
    // one.
    DeleteRB->setChecked(true);
    RenameRB = new QRadioButton(frxGet(6003), this);
    RenameRB->setObjectName(QStringLiteral("RenameRB"));
    RenameRB->setGeometry(56, 82, 188, 20);

    OkB = new QPushButton(frxGet(1), this);
    OkB->setObjectName(QStringLiteral("OkB"));
    OkB->setGeometry(88, 116, 75, 25);
    OkB->setDefault(true);
    connect(OkB, &QPushButton::clicked, this, &QDialog::accept);
    CancelB = new QPushButton(frxGet(2), this);
    CancelB->setObjectName(QStringLiteral("CancelB"));
    CancelB->setGeometry(169, 116, 75, 25);
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);

    MirrorChildrenForLayoutDirection(this);
}

namespace {

constexpr int mrCancel = 2;

// Owns the form but not the page: FPage is used whenever bounds are reported, so the page has to
// outlive this object.
class DialogPageWindow : public QObject, public TfrxDialogWindow
{
public:
    DialogPageWindow(TfrxDialogPage *page, bool skipFormResource) : FPage(page), FForm(skipFormResource)
    {
        FForm.OnModify = [this](TfrxDialogForm *) { ReportBounds(); };
        FForm.installEventFilter(this);
    }

    void SetBounds(int left, int top, int width, int height) override
    {
        // The page's bounds are the outer ones, frame included.
        const QSize frame = FrameExtra();
        FForm.move(left, top);
        // Qt's move() takes the corner of the frame, but resize() the size without it: an outer
        // 300 by 200 with a frame adding 8 by 31 gives 292 by 169. An outer size smaller than the
        // frame gives 0.
        FForm.resize(qMax(0, width - frame.width()), qMax(0, height - frame.height()));
    }

    void SetClientSize(int width, int height, int &outerWidth, int &outerHeight) override
    {
        FForm.resize(width, height);
        const QSize frame = FrameExtra();
        outerWidth = FForm.width() + frame.width();
        outerHeight = FForm.height() + frame.height();
    }

    void SetCaption(const QString &caption) override { FForm.setWindowTitle(caption); }

    // Only kept here; ShowModal turns it into window flags, so a new style shows at the next call.
    void SetBorderStyle(TFormBorderStyle style) override { FBorderStyle = style; }

    int ShowModal() override
    {
        Qt::WindowFlags flags = Qt::Dialog;
        switch (FBorderStyle) {
        case bsNone:
            flags |= Qt::FramelessWindowHint;
            break;
        case bsToolWindow:
        case bsSizeToolWin:
            flags = Qt::Tool;
            break;
        default:
            break;
        }
        // Shown in the normal style; staying on top comes back afterwards.
        const bool onTop = FForm.windowFlags() & Qt::WindowStaysOnTopHint;
        // This replaces the whole set of flags and hides the window, so it has to come before
        // exec(), which shows it again.
        FForm.setWindowFlags(flags);
        const bool fixed = FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow;
        if (fixed) {
            FForm.setFixedSize(FForm.size());
        } else {
            // The form is used again by later calls, so the limits a fixed style left behind are
            // lifted.
            FForm.setMinimumSize(0, 0);
            FForm.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        const int result = FForm.exec();
        if (onTop)
            FForm.setWindowFlags(FForm.windowFlags() | Qt::WindowStaysOnTopHint);
        // Rejected is 0 in Qt and becomes mrCancel, 2; another result, such as 1, passes
        // unchanged.
        return result == QDialog::Rejected ? mrCancel : result;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &FForm && event->type() == QEvent::WindowActivate)
            ReportBounds();
        // The event is only watched, not consumed: the form still handles its own activation.
        return QObject::eventFilter(watched, event);
    }

private:
    QSize FrameExtra() const { return FForm.frameGeometry().size() - FForm.size(); }

    void ReportBounds()
    {
        const QRect outer = FForm.frameGeometry();
        FPage->WindowBoundsChanged(outer.left(), outer.top(), outer.width(), outer.height());
    }

    TfrxDialogPage *FPage;
    TfrxDialogForm FForm;
    TFormBorderStyle FBorderStyle = bsSizeable;
};

} // namespace

std::unique_ptr<TfrxDialogWindow> frxCreateDialogWindow(TfrxDialogPage *page)
{
    if (!page || !qApp || QThread::currentThread() != qApp->thread())
        return nullptr;
    // A page whose report is not a TfrxReport counts as not in worker-thread mode and gets the
    // full form.
    const auto *report = dynamic_cast<const TfrxReport *>(page->GetReport());
    const bool workerThreadMode = report && report->EngineOptions()->WorkerThreadMode;
    return std::make_unique<DialogPageWindow>(page, workerThreadMode);
}
