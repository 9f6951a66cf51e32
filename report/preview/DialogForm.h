#pragma once

// The window a report's dialog page is shown in, and the question asked when a report inherits
// objects whose names its base report already uses.

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;
class TfrxDialogPage;
class TfrxDialogWindow;

class TfrxDialogForm : public QDialog
{
    Q_OBJECT
public:
    // skipFormResource: made for a report prepared on a worker thread, without the stored form's
    // caption, size, font and close handling.
    explicit TfrxDialogForm(bool skipFormResource = false);

    bool SkipFormResource() const { return FSkipFormResource; }
    // Raised once the user has finished moving or sizing the window.
    std::function<void(TfrxDialogForm *)> OnModify;
    // The window system reports no end of a move here: a move or size counts as finished after
    // this long without another.
    static constexpr int ModifyPauseMs = 250;

    // A modal result (the page's buttons) ends the window; closing it otherwise is refused.
    void done(int result) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void GeometryChanging();

    bool FSkipFormResource;
    bool FRefuseClose = false;
    bool FEnding = false;
    QTimer FModifyTimer;
};

class TfrxInheritErrorForm : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxInheritErrorForm(QWidget *parent = nullptr);

    QLabel *MessageL = nullptr;
    QLabel *PaintBox1 = nullptr;
    QPushButton *OkB = nullptr;
    QPushButton *CancelB = nullptr;
    QRadioButton *DeleteRB = nullptr;
    QRadioButton *RenameRB = nullptr;
};

// The window of a report's dialog page: a TfrxDialogForm that reports its bounds to the page when
// it is activated and after the user moved or sized it. For a report prepared in worker-thread
// mode the form is made without its stored properties. Away from the user-interface thread no
// window can be made at all: the answer is then nullptr and the page has no window.
std::unique_ptr<TfrxDialogWindow> frxCreateDialogWindow(TfrxDialogPage *page);
