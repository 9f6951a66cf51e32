// The main window and the first start's language dialog from the keyboard, through the X server's
// own key events (xdotool): Tab round the window's controls, the status history by a key, menu
// letters with Alt and F10, Return on a language.
#include "app/tests/AppTestKit.h"

#include "app/FormLanguage.h"
#include "app/FormStatus.h"
#include "platform/gui/Mnemonics.h"
#include "platform/testmain/XServerInput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

class KeyboardX : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server with QT_QPA_PLATFORM=xcb";
    }

    TestForm &Shown(const char *language)
    {
        Ini().WriteString("Config", "LangId", language);
        TestForm &f = Start();
        f.setGeometry(60, 40, 800, 600);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        EXPECT_TRUE(xinput::Focus(&f));
        return f;
    }
};

// The X name of the key that types a character.
QString KeyName(QChar c)
{
    return QStringLiteral("U%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Tab leaves the process list for the data table and goes on to the status line, where Return
// and Space open and close the status history.
TEST_F(KeyboardX, TabReachesTheDataTableAndTheStatusHistory)
{
    TestForm &f = Shown("Eng");
    f.ADataTableExecute();
    f.CreateStatusWindow();
    ASSERT_TRUE(f.StringGridData->isVisible());
    f.StringGridProcessList->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.StringGridProcessList->hasFocus(); }, 5000));

    ASSERT_TRUE(xinput::Keys({QStringLiteral("Tab")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.StringGridData->hasFocus(); }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    bool status = false;
    for (int i = 0; i < 6 && !status; ++i) {
        ASSERT_TRUE(xinput::Keys({QStringLiteral("Tab")}));
        status = QTest::qWaitFor([&] { return f.sbStatus->hasFocus(); }, 300);
    }
    ASSERT_TRUE(status) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");

    ASSERT_TRUE(xinput::Keys({QStringLiteral("Return")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frmStatus && frmStatus->isVisible(); }, 5000));
    EXPECT_EQ(f.NoteEdits, 0);
    ASSERT_TRUE(xinput::Focus(&f));
    f.sbStatus->setFocus();
    ASSERT_TRUE(xinput::Keys({QStringLiteral("space")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frmStatus && !frmStatus->isVisible(); }, 5000));
}

// In German and Russian, Alt with each menu's letter opens that menu and F10 the first one; Alt+R
// still reads from the recorder.
TEST_F(KeyboardX, MenuLettersAndF10OpenTheMenus)
{
    for (const char *language : {"Deu", "Rus"}) {
        SCOPED_TRACE(language);
        TestForm &f = Shown(language);
        for (QAction *entry : f.MainMenu1->actions()) {
            const QString text = entry->text();
            SCOPED_TRACE(text.toStdString());
            const QChar letter = MnemonicOf(text);
            ASSERT_FALSE(letter.isNull());
            // xdotool types a letter the keyboard map lacks (a Cyrillic one on this server) by mapping a
            // spare key for the moment of the press; on a busy machine the press can be read after
            // the map was put back, so such a press is tried again (up to four presses: under a full
            // parallel test run two were seen to miss).
            bool opened = false;
            for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
                ASSERT_TRUE(xinput::Focus(&f));
                ASSERT_TRUE(xinput::Keys({QStringLiteral("alt+") + KeyName(letter)}));
                opened = QTest::qWaitFor([&] { return entry->menu()->isVisible(); }, 5000);
            }
            EXPECT_TRUE(opened);
            ASSERT_TRUE(xinput::Keys({QStringLiteral("Escape"), QStringLiteral("Escape")}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !entry->menu()->isVisible(); }, 5000));
            ASSERT_TRUE(xinput::Focus(&f));
        }
        ASSERT_TRUE(xinput::Keys({QStringLiteral("F10")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.itmFile->isVisible(); }, 5000));
        ASSERT_TRUE(xinput::Keys({QStringLiteral("Escape"), QStringLiteral("Escape")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.itmFile->isVisible(); }, 5000));
        ASSERT_TRUE(xinput::Focus(&f));

        // In the open menu an entry's letter runs it: Edit's note command.
        f.NoteEdits = 0;
        ASSERT_TRUE(xinput::Keys({QStringLiteral("alt+") + KeyName(MnemonicOf(f.itmEdit->menuAction()->text()))}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.itmEdit->isVisible(); }, 5000));
        const QChar note = MnemonicOf(f.ANoteEdit->text());
        ASSERT_FALSE(note.isNull()) << f.ANoteEdit->text().toStdString();
        ASSERT_TRUE(xinput::Keys({KeyName(note)}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.NoteEdits == 1; }, 5000));
        ASSERT_TRUE(xinput::Focus(&f));

        f.Reads = 0;
        ASSERT_TRUE(xinput::Keys({QStringLiteral("alt+r")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.Reads == 1; }, 5000));
        form.reset();
        CloseSettings();
    }
}

// The first start's question: Return on the language that has the focus chooses it.
TEST_F(KeyboardX, ReturnChoosesTheFocusedLanguage)
{
    TestForm &f = NewForm();
    TfrmLanguage dialog(&f);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(xinput::Focus(&dialog));
    dialog.rbGerman->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.rbGerman->hasFocus(); }, 5000));
    ASSERT_TRUE(xinput::Keys({QStringLiteral("Return")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(LanguageIndex, 2);
}
