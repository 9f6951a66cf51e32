#pragma once

#include <QDialog>

class QRadioButton;
class TForm1;

// The language question of the first start: four choices, no way out without one. A choice runs
// the main window's language command and closes the dialog with Accepted.
class TfrmLanguage : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLanguage(TForm1 *form);

    QRadioButton *rbRussian, *rbEnglish, *rbGerman, *rbFrench;
    bool Chosen() const { return chosen_; }

    // Escape and the window manager's close do not dismiss it.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override;
    // Return or Enter chooses the language that has the focus.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Choose(int language);

    TForm1 *form_;
    bool chosen_ = false;
};
