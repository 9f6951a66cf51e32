#pragma once

// The modal prompt for a report's password, and the Qt side of the report core's prompts:
// message boxes through the Ui seam, the password through this form.

#include <QDialog>

#include "report/core/ReportPrompts.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfrxPasswordForm : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxPasswordForm(QWidget *parent = nullptr);

    QLabel *PasswordL;
    QLineEdit *PasswordE;
    QPushButton *OkB;
    QPushButton *CancelB;
    QLabel *Picture;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Places the controls, mirrored for a right-to-left layout.
    void PlaceControls();
};

class TfrxQtReportPrompts : public TfrxReportPrompts
{
public:
    TfrxPromptButton MessageBox(const QString &text, const QString &caption, TfrxPromptIcon icon,
                                unsigned buttons) override;
    bool PasswordPrompt(QString &password) override;
};

// Installs the Qt prompts for the report core (program start).
void frxInstallQtReportPrompts();
