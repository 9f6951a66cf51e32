#pragma once

// The progress window of preparing, printing and exporting: a borderless box with a message, a
// bar and a Cancel button. While it is shown, the window that was active when it was made stays
// disabled; Cancel hides the box and sets Terminated, which its owner reads and passes on.

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TfrxProgress : public QWidget
{
    Q_OBJECT
public:
    explicit TfrxProgress(QWidget *owner = nullptr);
    ~TfrxProgress() override;

    void Execute(int maxValue, const QString &msg, bool showCancel, bool showProgress);
    void Tick();
    void Reset() { SetPosition(0); }
    void SetPosition(int value);
    void SetMessage(const QString &value);
    void SetProgress(bool value);
    void SetTerminated(bool value);

    bool Terminated() const { return FTerminated; }
    int Position() const { return FPosition; }
    QString Message() const { return FMessage; }
    bool ProgressVisible() const { return FProgressVisible; }
    QWidget *ParentForm() const { return FParentForm; }

    QFrame *Panel1 = nullptr;
    QLabel *LMessage = nullptr;
    QProgressBar *Bar = nullptr;
    QPushButton *CancelB = nullptr;

protected:
    void hideEvent(QHideEvent *event) override;
    // The box has no caption: it is dragged by its body.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void EnableParentForm();
    void PlaceOnParentScreen();

    QPointer<QWidget> FParentForm;
    bool FTerminated = false;
    int FPosition = 0;
    QString FMessage;
    bool FProgressVisible = false;
    bool FDragging = false;
    QPoint FDragOffset;
};
