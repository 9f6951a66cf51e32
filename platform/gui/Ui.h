#pragma once

// The one way windows and operations talk to the user through standard prompts: message boxes,
// file dialogs and modal dialogs. The program uses QtUi; tests install a scripted double, so no
// prompt can block a test run.

#include <QFlags>
#include <QString>
#include <QStringList>

class QDialog;

enum class MsgIcon { None, Information, Warning, Error, Question };

enum class MsgButton {
    None = 0,
    Ok = 0x01,
    Cancel = 0x02,
    Abort = 0x04,
    Retry = 0x08,
    Ignore = 0x10,
    Yes = 0x20,
    No = 0x40,
    All = 0x80,
    NoToAll = 0x100,
    YesToAll = 0x200,
};
Q_DECLARE_FLAGS(MsgButtons, MsgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgButtons)

// "Ok", "Cancel", ... ("None" for MsgButton::None); for messages and test output.
QString MsgButtonName(MsgButton button);
QString MsgButtonsText(MsgButtons buttons); // "Yes|No"

// What Escape or closing the box answers: Cancel when the box has it, else No, else the only
// button. A box with none of these (Abort/Retry/Ignore) cannot be dismissed without choosing:
// Escape and the close button do nothing there (MsgButton::None).
MsgButton MsgEscapeButton(MsgButtons buttons);

struct FileDialogOptions {
    QString title;
    // Pairs of description and patterns separated by "|", patterns separated by ";":
    // "Text files (*.txt)|*.txt|All files (*.*)|*.*". "*.*" means every file.
    QString filter;
    QString initialDir;
    QString fileName;   // proposed name (may include a folder)
    QString defaultExt; // "kln", ".kln" or "*.kln"; appended when the chosen name has no extension
    bool overwritePrompt = false; // save: ask before replacing an existing file
    bool fileMustExist = false;   // open: only an existing file can be chosen
    int filterIndex = 1;          // 1-based; set to the filter in use when the dialog closes
};

// "Text (*.txt)|*.txt;*.log|All|*.*" -> {"Text (*.txt) (*.txt *.log)", "All (*)"}: Qt name filters,
// one per pair, the patterns always last in parentheses.
QStringList QtNameFilters(const QString &filter);

// The default extension without leading "*" and ".", or empty.
QString NormalizedDefaultExt(const QString &defaultExt);

// path with "." + defaultExt appended when its file name has no extension and defaultExt is set.
QString ApplyDefaultExt(const QString &path, const QString &defaultExt);

class Ui
{
public:
    virtual ~Ui() = default;

    // Shows a message box and answers the button pressed (see MsgEscapeButton for Escape).
    // An empty caption means the application title. Without a default button the first of Ok,
    // Abort, Yes, Retry, No, Ignore, Cancel in the box is the default. taskModal blocks every
    // window of the program, otherwise only the active one.
    virtual MsgButton MessageBox(const QString &text, const QString &caption, MsgButtons buttons,
                                 MsgIcon icon, MsgButton defaultButton = MsgButton::None,
                                 bool taskModal = true) = 0;

    // True with the chosen path (default extension applied) when the user confirmed.
    virtual bool OpenFileDialog(FileDialogOptions &options, QString &chosen) = 0;
    virtual bool SaveFileDialog(FileDialogOptions &options, QString &chosen) = 0;
    // Choosing an existing folder, starting in initialDir: true with the folder when confirmed.
    virtual bool FolderDialog(const QString &title, const QString &initialDir, QString &chosen) = 0;

    // A one-line text prompt with the caption and the prompt, offering value: true with the text
    // typed when the user confirmed; cancelled, value is left as it was.
    virtual bool InputQuery(const QString &caption, const QString &prompt, QString &value) = 0;

    // Runs the dialog modally and answers its result (QDialog::Accepted, Rejected or done()'s value).
    virtual int RunModal(QDialog &dialog) = 0;
};

// The Ui in use. SetUi(nullptr) restores the Qt one.
Ui &CurrentUi();
void SetUi(Ui *ui);

// Real Qt dialogs.
class QtUi : public Ui
{
public:
    MsgButton MessageBox(const QString &text, const QString &caption, MsgButtons buttons, MsgIcon icon,
                         MsgButton defaultButton = MsgButton::None, bool taskModal = true) override;
    bool OpenFileDialog(FileDialogOptions &options, QString &chosen) override;
    bool SaveFileDialog(FileDialogOptions &options, QString &chosen) override;
    bool FolderDialog(const QString &title, const QString &initialDir, QString &chosen) override;
    bool InputQuery(const QString &caption, const QString &prompt, QString &value) override;
    int RunModal(QDialog &dialog) override;

private:
    bool RunFileDialog(FileDialogOptions &options, QString &chosen, bool save);
};
