#pragma once

// The Ui of tests: answers prompts from a script, records every prompt, and fails the running test
// on a prompt it was not told to expect (answering Cancel, false or QDialog::Rejected at once, so
// nothing waits for a user). Expectations are consumed in order; one left over when the object is
// destroyed (or at VerifyAndClear) fails the test too.
//
//     ScriptedUi ui;                      // installs itself, the previous Ui comes back afterwards
//     ui.ExpectMessage("Удалить", MsgButton::Yes);
//     ui.ExpectSaveFile("/tmp/x.kln");    // std::nullopt: the user cancels
//     ui.ExpectFolder("/tmp/out");
//     ui.ExpectModal([](QDialog &d) { ...; return QDialog::Accepted; });
//     ui.ExpectInput("typed text");      // std::nullopt: the user cancels
//
// Every test program starts with one ScriptedUi without expectations installed, so a prompt no
// test asked for fails that test instead of opening a window.

#include <functional>
#include <optional>
#include <ostream>

#include <QList>

#include "platform/gui/Ui.h"

class ScriptedUi : public Ui
{
public:
    enum class PromptKind { Message, OpenFile, SaveFile, Folder, Modal, Input };

    struct Prompt {
        PromptKind kind = PromptKind::Message;
        QString caption; // message caption, dialog title
        QString text;    // message text; for a modal dialog its class and object name; an input
                         // prompt's prompt
        QString value;   // the value an input prompt offered
        MsgButtons buttons;
        MsgIcon icon = MsgIcon::None;
        MsgButton defaultButton = MsgButton::None;
        bool taskModal = false;
        FileDialogOptions file; // file dialogs: the options as the caller passed them (a folder
                                // dialog: its title and initialDir)
        bool expected = false;
    };
    using Matcher = std::function<bool(const Prompt &)>;
    using ModalScript = std::function<int(QDialog &)>;

    ScriptedUi();
    ~ScriptedUi() override;
    ScriptedUi(const ScriptedUi &) = delete;
    ScriptedUi &operator=(const ScriptedUi &) = delete;

    // A message box whose text contains textPart (any text when empty), answered with answer.
    void ExpectMessage(const QString &textPart, MsgButton answer);
    void ExpectMessage(Matcher matches, MsgButton answer);
    // A file dialog answered with the path (the default extension is applied as a user's
    // typed name would get it), or cancelled with std::nullopt.
    void ExpectOpenFile(std::optional<QString> answer);
    void ExpectSaveFile(std::optional<QString> answer);
    // A folder dialog answered with the folder, or cancelled with std::nullopt.
    void ExpectFolder(std::optional<QString> answer);
    // A modal dialog: the script may fill the dialog and answers its result.
    void ExpectModal(ModalScript script);
    // An input prompt answered with the text, or cancelled with std::nullopt.
    void ExpectInput(std::optional<QString> answer);

    // Fails the test for every expectation not consumed, then forgets them.
    void VerifyAndClear();

    const QList<Prompt> &Prompts() const { return prompts_; }
    void ClearPrompts() { prompts_.clear(); }

    MsgButton MessageBox(const QString &text, const QString &caption, MsgButtons buttons, MsgIcon icon,
                         MsgButton defaultButton = MsgButton::None, bool taskModal = true) override;
    bool OpenFileDialog(FileDialogOptions &options, QString &chosen) override;
    bool SaveFileDialog(FileDialogOptions &options, QString &chosen) override;
    bool FolderDialog(const QString &title, const QString &initialDir, QString &chosen) override;
    bool InputQuery(const QString &caption, const QString &prompt, QString &value) override;
    int RunModal(QDialog &dialog) override;

private:
    struct Expectation {
        PromptKind kind;
        QString description;
        Matcher matches;
        MsgButton answer = MsgButton::None;
        std::optional<QString> path;
        ModalScript script;
    };

    // The next expectation when it is of this kind and matches; otherwise fails the test.
    std::optional<Expectation> Take(const Prompt &prompt);
    bool FileDialog(PromptKind kind, FileDialogOptions &options, QString &chosen);

    Ui *previous_;
    QList<Expectation> expectations_;
    QList<Prompt> prompts_;
};

QString PromptKindName(ScriptedUi::PromptKind kind);

// Readable values in GoogleTest messages.
void PrintTo(MsgButton button, std::ostream *os);
void PrintTo(MsgIcon icon, std::ostream *os);
void PrintTo(ScriptedUi::PromptKind kind, std::ostream *os);
