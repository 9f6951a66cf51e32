/*
 * Answers the program's dialogs in a test from a queue of expectations that the test fills
 * beforehand. Each dialog method packs its arguments into a Prompt and passes it to Take, which
 * records it and hands out the first expectation if kind and condition fit. Only the head of the
 * queue is considered, so expectations have to be added in the order the dialogs appear. A dialog
 * that does not fit is a test failure and is answered as if cancelled; expectations left over are
 * failures too.
 */
#include "platform/testmain/ScriptedUi.h"

#include <QDialog>
#include <gtest/gtest.h>

namespace {

std::string Describe(const ScriptedUi::Prompt &p)
{
    QString s = PromptKindName(p.kind);
    if (p.kind == ScriptedUi::PromptKind::Message)
        s += QStringLiteral(" [%1, icon %2, default %3%4]")
                 .arg(MsgButtonsText(p.buttons))
                 .arg(int(p.icon))
                 .arg(MsgButtonName(p.defaultButton), p.taskModal ? QStringLiteral(", task-modal") : QString());
    s += QStringLiteral(" caption \"%1\"").arg(p.caption);
    // Passing the three texts in one arg call replaces all markers at once, so a "%2" inside a
    // file name is not taken for a marker.
    if (p.kind == ScriptedUi::PromptKind::OpenFile || p.kind == ScriptedUi::PromptKind::SaveFile)
        s += QStringLiteral(" file \"%1\" in \"%2\" filter \"%3\"")
                 .arg(p.file.fileName, p.file.initialDir, p.file.filter);
    else if (p.kind == ScriptedUi::PromptKind::Folder)
        s += QStringLiteral(" in \"%1\"").arg(p.file.initialDir);
    else
        s += QStringLiteral(" text \"%1\"").arg(p.text);
    return s.toStdString();
}

} // namespace

QString PromptKindName(ScriptedUi::PromptKind kind)
{
    switch (kind) {
    case ScriptedUi::PromptKind::Message: return QStringLiteral("message box");
    case ScriptedUi::PromptKind::OpenFile: return QStringLiteral("open dialog");
    case ScriptedUi::PromptKind::SaveFile: return QStringLiteral("save dialog");
    case ScriptedUi::PromptKind::Folder: return QStringLiteral("folder dialog");
    case ScriptedUi::PromptKind::Modal: return QStringLiteral("modal dialog");
    case ScriptedUi::PromptKind::Input: return QStringLiteral("input prompt");
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn about a kind without a name.
    return QString();
}

void PrintTo(MsgButton button, std::ostream *os)
{
    *os << MsgButtonName(button).toStdString();
}

void PrintTo(MsgIcon icon, std::ostream *os)
{
    // Indexed by the enum's value, so the order has to follow MsgIcon and a new icon needs an
    // entry here.
    static const char *const names[] = {"None", "Information", "Warning", "Error", "Question"};
    *os << names[int(icon)];
}

void PrintTo(ScriptedUi::PromptKind kind, std::ostream *os)
{
    *os << PromptKindName(kind).toStdString();
}

// The current interface is remembered before SetUi replaces it. Objects that overlap have to end
// in reverse order, or the wrong interface is put back.
ScriptedUi::ScriptedUi() : previous_(&CurrentUi())
{
    SetUi(this);
}

ScriptedUi::~ScriptedUi()
{
    VerifyAndClear();
    SetUi(previous_);
}

void ScriptedUi::ExpectMessage(const QString &textPart, MsgButton answer)
{
    // The lambda holds its own copy of the text, because it runs when the box appears, after this
    // call has returned.
    expectations_.append({PromptKind::Message, QStringLiteral("text containing \"%1\"").arg(textPart),
                          [textPart](const Prompt &p) { return p.text.contains(textPart); }, answer,
                          std::nullopt, {}});
}

void ScriptedUi::ExpectMessage(Matcher matches, MsgButton answer)
{
    expectations_.append({PromptKind::Message, QStringLiteral("matching the test's condition"),
                          std::move(matches), answer, std::nullopt, {}});
}

void ScriptedUi::ExpectOpenFile(std::optional<QString> answer)
{
    // Braced initialisers are evaluated left to right, so the description reads the answer before
    // it is moved away. The empty matcher accepts any prompt of this kind, and no answer means the
    // user cancels.
    expectations_.append({PromptKind::OpenFile, answer ? QStringLiteral("answered \"%1\"").arg(*answer)
                                                       : QStringLiteral("cancelled"),
                          {}, MsgButton::None, std::move(answer), {}});
}

void ScriptedUi::ExpectSaveFile(std::optional<QString> answer)
{
    expectations_.append({PromptKind::SaveFile, answer ? QStringLiteral("answered \"%1\"").arg(*answer)
                                                       : QStringLiteral("cancelled"),
                          {}, MsgButton::None, std::move(answer), {}});
}

void ScriptedUi::ExpectFolder(std::optional<QString> answer)
{
    expectations_.append({PromptKind::Folder, answer ? QStringLiteral("answered \"%1\"").arg(*answer)
                                                     : QStringLiteral("cancelled"),
                          {}, MsgButton::None, std::move(answer), {}});
}

void ScriptedUi::ExpectModal(ModalScript script)
{
    // A modal dialog has no ready answer: the script is run on the dialog itself in RunModal and
    // returns the result.
    expectations_.append({PromptKind::Modal, QString(), {}, MsgButton::None, std::nullopt, std::move(script)});
}

void ScriptedUi::ExpectInput(std::optional<QString> answer)
{
    expectations_.append({PromptKind::Input, answer ? QStringLiteral("answered \"%1\"").arg(*answer)
                                                    : QStringLiteral("cancelled"),
                          {}, MsgButton::None, std::move(answer), {}});
}

void ScriptedUi::VerifyAndClear()
{
    for (const Expectation &e : expectations_)
        ADD_FAILURE() << "Expected " << PromptKindName(e.kind).toStdString() << " "
                      << e.description.toStdString() << " was never shown";
    // Emptied after reporting, so that a test calling this itself does not get the same failures
    // again from the destructor.
    expectations_.clear();
}

std::optional<ScriptedUi::Expectation> ScriptedUi::Take(const Prompt &prompt)
{
    // Recorded before any matching, so the history also holds the unexpected prompts, with their
    // expected mark left unset.
    prompts_.append(prompt);
    if (!expectations_.isEmpty()) {
        const Expectation &next = expectations_.first();
        if (next.kind == prompt.kind && (!next.matches || next.matches(prompt))) {
            prompts_.last().expected = true;
            return expectations_.takeFirst();
        }
        // The expectation stays in the queue: a later dialog can still meet it, and otherwise
        // VerifyAndClear reports it as never shown.
        ADD_FAILURE() << "Unexpected " << Describe(prompt) << "; the next expected is a "
                      << PromptKindName(next.kind).toStdString() << " " << next.description.toStdString();
        return std::nullopt;
    }
    ADD_FAILURE() << "Unexpected " << Describe(prompt);
    return std::nullopt;
}

MsgButton ScriptedUi::MessageBox(const QString &text, const QString &caption, MsgButtons buttons,
                                 MsgIcon icon, MsgButton defaultButton, bool taskModal)
{
    Prompt p;
    p.kind = PromptKind::Message;
    p.caption = caption;
    p.text = text;
    p.buttons = buttons;
    p.icon = icon;
    p.defaultButton = defaultButton;
    p.taskModal = taskModal;
    const std::optional<Expectation> e = Take(p);
    // Cancel is returned even if the box has no such button; the failure is already recorded by
    // Take.
    if (!e)
        return MsgButton::Cancel;
    // An answer the box does not offer is a fault of the code or of the script.
    EXPECT_TRUE(buttons.testFlag(e->answer) || (!buttons && e->answer == MsgButton::Ok))
        << "Scripted answer " << MsgButtonName(e->answer).toStdString() << " is not a button of "
        << Describe(p);
    // An answer that is not among the buttons is reported above but still returned, so the code
    // under test carries on.
    return e->answer;
}

bool ScriptedUi::FileDialog(PromptKind kind, FileDialogOptions &options, QString &chosen)
{
    Prompt p;
    p.kind = kind;
    p.caption = options.title;
    p.text = options.fileName;
    p.file = options;
    const std::optional<Expectation> e = Take(p);
    // Both a missing expectation and a scripted cancel end here, with chosen left untouched.
    if (!e || !e->path)
        return false;
    chosen = ApplyDefaultExt(*e->path, options.defaultExt);
    return true;
}

bool ScriptedUi::OpenFileDialog(FileDialogOptions &options, QString &chosen)
{
    return FileDialog(PromptKind::OpenFile, options, chosen);
}

bool ScriptedUi::SaveFileDialog(FileDialogOptions &options, QString &chosen)
{
    return FileDialog(PromptKind::SaveFile, options, chosen);
}

bool ScriptedUi::FolderDialog(const QString &title, const QString &initialDir, QString &chosen)
{
    Prompt p;
    p.kind = PromptKind::Folder;
    p.caption = title;
    p.file.title = title;
    p.file.initialDir = initialDir;
    const std::optional<Expectation> e = Take(p);
    if (!e || !e->path)
        return false;
    chosen = *e->path;
    return true;
}

bool ScriptedUi::InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    Prompt p;
    p.kind = PromptKind::Input;
    p.caption = caption;
    p.text = prompt;
    // Keeps the initial value in the record, since the caller's variable is overwritten by the
    // answer.
    p.value = value;
    const std::optional<Expectation> e = Take(p);
    if (!e || !e->path)
        return false;
    value = *e->path;
    return true;
}

int ScriptedUi::RunModal(QDialog &dialog)
{
    Prompt p;
    p.kind = PromptKind::Modal;
    p.caption = dialog.windowTitle();
    // The class name, and the object name if set, identify the dialog in failure texts even when
    // it has no title.
    p.text = QString::fromLatin1(dialog.metaObject()->className());
    if (!dialog.objectName().isEmpty())
        p.text += QLatin1Char(' ') + dialog.objectName();
    const std::optional<Expectation> e = Take(p);
    // The dialog's own event loop is not started here; the script acts on the object directly.
    // Without an expectation the dialog counts as rejected.
    const int result = e ? e->script(dialog) : int(QDialog::Rejected);
    // Stored in the dialog as well, so that code asking dialog.result() afterwards sees the same
    // value as the return.
    dialog.setResult(result);
    return result;
}
