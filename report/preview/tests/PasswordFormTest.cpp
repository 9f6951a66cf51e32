// The password prompt on the offscreen platform: masked typing, Enter and Escape, captions from
// each language file, the right-to-left mirror, and a picture of it in build/artefacts/.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/gui/Ui.h"
#include "report/core/Resources.h"
#include "report/preview/PasswordForm.h"

namespace {

// Exercises TfrxPasswordForm in two ways: directly, by typing into its public widgets and reading
// captions and geometry back, and indirectly, through TfrxQtReportPrompts with a fake Ui
// installed. The direct tests use RunWith when they need a modal result and SavePicture when they
// leave an image behind. Two pieces of state are shared between tests: the language resources,
// which must be loaded before a form is built, and the Ui pointer, which must be reset before the
// fake is destroyed.
const QString languageDir = QStringLiteral(KILNAR_BIN_DIR "/Language");

// Runs the form modally, hands it to the test once shown, answers the dialog's result.
int RunWith(TfrxPasswordForm &form, const std::function<void()> &act)
{
    // exec() blocks, so the action is queued first and runs once the dialog's own event loop
    // turns. The action has to close the form, or exec() never returns.
    QMetaObject::invokeMethod(&form, act, Qt::QueuedConnection);
    return form.exec();
}

// Shown with a typed password, kept as build/artefacts/report-preview/password-form-<name>.png.
void SavePicture(TfrxPasswordForm &form, const QString &name)
{
    form.PasswordE->setText(QStringLiteral("secret"));
    form.PasswordE->deselect();
    form.show();
    QDir().mkpath(QStringLiteral(KILNAR_BIN_DIR "/../artefacts/report-preview"));
    const QString path = QStringLiteral(KILNAR_BIN_DIR "/../artefacts/report-preview/password-form-") + name + ".png";
    EXPECT_TRUE(form.grab().save(path)) << path.toStdString();
    form.hide();
}

}  // namespace

TEST(PasswordForm, MaskedTypingEnterAndEscape)
{
    TfrxPasswordForm form;
    EXPECT_EQ(form.size(), QSize(252, 92));
    int result = RunWith(form, [&] {
        QTest::keyClicks(form.PasswordE, QStringLiteral("Kiln42"));
        EXPECT_EQ(form.PasswordE->text(), QStringLiteral("Kiln42"));
        // The mask affects only the display: text() keeps the six typed characters while
        // displayText() gives six stars.
        EXPECT_EQ(form.PasswordE->displayText(), QStringLiteral("******"));
        QTest::keyClick(form.PasswordE, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);

    // A fresh form, so neither the text nor the result of the accepted run carries over.
    TfrxPasswordForm second;
    result = RunWith(second, [&] {
        QTest::keyClicks(second.PasswordE, QStringLiteral("x"));
        QTest::keyClick(second.PasswordE, Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(PasswordForm, AnyTextShowsAsStars)
{
    TfrxPasswordForm form;
    // Four Cyrillic letters, a space, the number sign and a digit make seven characters, hence
    // seven stars; counting UTF-8 bytes would give 13.
    form.PasswordE->setText(QStringLiteral("Печь №1"));
    EXPECT_EQ(form.PasswordE->displayText(), QStringLiteral("*******"));
}

TEST(PasswordForm, CaptionsFromEachLanguageFile)
{
    struct Row {
        const char *file, *caption, *label, *ok, *cancel;
    } rows[] = {
        {"Russian.frc", "Пароль", "Введите пароль отчёта:", "ОК", "Отмена"},
        {"English.frc", "Password", "Enter the report password:", "OK", "Cancel"},
        {"German.frc", "Kennwort", "Kennwort des Berichts:", "OK", "Abbruch"},
        {"French.frc", "Mot de passe", "Mot de passe du rapport :", "OK", "Annuler"},
    };
    for (const Row &r : rows) {
        frxResources()->LoadFromFile(languageDir + u'/' + QString::fromLatin1(r.file));
        TfrxPasswordForm form;
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(r.caption)) << r.file;
        EXPECT_EQ(form.PasswordL->text(), QString::fromUtf8(r.label)) << r.file;
        EXPECT_EQ(form.OkB->text(), QString::fromUtf8(r.ok)) << r.file;
        EXPECT_EQ(form.CancelB->text(), QString::fromUtf8(r.cancel)) << r.file;
        // The label fits its place in every language.
        EXPECT_LE(form.PasswordL->sizeHint().width(), form.PasswordL->width()) << r.file;
        // Cuts the name at the first dot, so "German.frc" is saved as password-form-German.png.
        SavePicture(form, QString::fromLatin1(r.file).section(u'.', 0, 0));
    }
}

TEST(PasswordForm, MirroredRightToLeftAndPicture)
{
    TfrxPasswordForm form;
    const QRect okLeft = form.OkB->geometry();
    const QRect pictureLeft = form.Picture->geometry();
    EXPECT_EQ(pictureLeft.left(), 8);
    form.setLayoutDirection(Qt::RightToLeft);
    // QRect::right() is left + width - 1, hence the extra 1. A button at left 100 and 75 wide has
    // right 174 and mirrors to left 77, which leaves 100 free on its right.
    EXPECT_EQ(form.OkB->geometry().left(), 252 - okLeft.right() - 1);
    EXPECT_EQ(form.Picture->geometry().right(), 252 - 8 - 1);
    // Switching back must restore the exact geometry, so repeated mirroring cannot drift.
    form.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(form.OkB->geometry(), okLeft);

    form.setLayoutDirection(Qt::RightToLeft);
    SavePicture(form, QStringLiteral("RightToLeft"));
}

// The Qt prompts: the password through the form, boxes through the Ui seam.
namespace {

// Stands in for the real dialogs: it records what a message box was asked and answers from preset
// fields, so nothing is shown or waits for input.
class RecordingUi : public Ui
{
public:
    MsgButton MessageBox(const QString &text, const QString &, MsgButtons buttons, MsgIcon icon, MsgButton,
                         bool) override
    {
        Seen = text;
        SeenButtons = buttons;
        SeenIcon = icon;
        return MsgButton::No;
    }
    bool OpenFileDialog(FileDialogOptions &, QString &) override { return false; }
    bool SaveFileDialog(FileDialogOptions &, QString &) override { return false; }
    bool FolderDialog(const QString &, const QString &, QString &) override { return false; }
    bool InputQuery(const QString &, const QString &, QString &) override { return false; }
    int RunModal(QDialog &dialog) override
    {
        // A cast to a reference throws std::bad_cast for any other dialog, so an unexpected one
        // fails the test.
        auto &form = dynamic_cast<TfrxPasswordForm &>(dialog);
        form.PasswordE->setText(Typed);
        return Accept ? QDialog::Accepted : QDialog::Rejected;
    }
    QString Typed;
    bool Accept = true;
    QString Seen;
    MsgButtons SeenButtons;
    MsgIcon SeenIcon = MsgIcon::None;
};

}  // namespace

TEST(PasswordForm, QtPromptsGoThroughTheUiSeam)
{
    RecordingUi ui;
    SetUi(&ui);
    TfrxQtReportPrompts prompts;
    ui.Typed = "abc";
    QString entered;
    EXPECT_TRUE(prompts.PasswordPrompt(entered));
    EXPECT_EQ(entered, "abc");
    ui.Accept = false;
    EXPECT_FALSE(prompts.PasswordPrompt(entered));
    EXPECT_EQ(prompts.MessageBox("Sure?", "Kilnar", TfrxPromptIcon::Question, mbYes | mbNo), mbNo);
    EXPECT_EQ(ui.Seen, "Sure?");
    EXPECT_EQ(ui.SeenButtons, MsgButtons(MsgButton::Yes | MsgButton::No));
    EXPECT_EQ(ui.SeenIcon, MsgIcon::Question);
    // The fake is a local variable, so its pointer is withdrawn before it goes out of scope.
    SetUi(nullptr);
}
