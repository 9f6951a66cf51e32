/*
 * Checks two text helpers from tables of cases, then drives real message boxes and file dialogs
 * through QtUi. A dialog call returns only once the dialog is answered, so a test first hands
 * WhenModal a callback that will act on the open dialog. Where the dialog's looks matter, the
 * callback copies them into locals of the test, and these are checked after the call has returned.
 */
#include <functional>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/gui/Application.h"
#include "platform/gui/Ui.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/WhenModal.h"

// Descriptions and patterns alternate between the bars. A semicolon list becomes a blank-separated
// one, *.* becomes *, and a description without patterns yields no entry: "No
// patterns||Bin|*.bin|Trailing" leaves only "Bin (*.bin)".
TEST(Ui, WindowsFiltersBecomeQtNameFilters)
{
    struct Case {
        const char *filter;
        QStringList expected;
    } cases[] = {
        {"Файлы *.kln|*.kln|Все файлы (*.*)|*.*", {"Файлы *.kln (*.kln)", "Все файлы (*.*) (*)"}},
        {"Text (*.txt)|*.txt; *.log", {"Text (*.txt) (*.txt *.log)"}},
        {"", {}},
        {"Dangling description", {}},
        {"No patterns||Bin|*.bin|Trailing", {"Bin (*.bin)"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QtNameFilters(QString::fromUtf8(c.filter)), c.expected) << c.filter;
}

// The extension may come as "kln", ".kln" or "*.kln". Only a dot in the last path part counts as
// an extension, so /da.ta/name still becomes /da.ta/name.kln. An empty extension, "*.*" or an
// empty path changes nothing.
TEST(Ui, DefaultExtensionIsAppendedOnlyToANameWithoutOne)
{
    struct Case {
        const char *path, *ext, *expected;
    } cases[] = {
        {"/data/240101_1200", "kln", "/data/240101_1200.kln"},
        {"/data/240101_1200", "*.kln", "/data/240101_1200.kln"},
        {"/data/240101_1200", ".kln", "/data/240101_1200.kln"},
        {"/data/report.pdf", "kln", "/data/report.pdf"},
        {"/da.ta/name", "kln", "/da.ta/name.kln"},
        {"/data/name", "", "/data/name"},
        {"/data/name", "*.*", "/data/name"},
        {"", "kln", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyDefaultExt(QString::fromUtf8(c.path), QString::fromUtf8(c.ext)), QString::fromUtf8(c.expected))
            << c.path << " + " << c.ext;
}

TEST(QtUi, MessageBoxHonoursCaptionDefaultButtonAndEscapeRules)
{
    enum Action { Escape, Close, Enter };
    struct Case {
        MsgButtons buttons;
        MsgButton defaultButton;
        Action action;
        MsgButton expected;
    } cases[] = {
        {MsgButton::Ok, MsgButton::None, Escape, MsgButton::Ok},
        {MsgButton::Ok | MsgButton::Cancel, MsgButton::None, Enter, MsgButton::Ok},
        {MsgButton::Yes | MsgButton::No, MsgButton::No, Enter, MsgButton::No},
        {MsgButton::Yes | MsgButton::No, MsgButton::None, Enter, MsgButton::Yes},
        {MsgButton::Yes | MsgButton::No, MsgButton::Yes, Escape, MsgButton::No},
        {MsgButton::Yes | MsgButton::No | MsgButton::Cancel, MsgButton::Yes, Close, MsgButton::Cancel},
        {MsgButton::Retry | MsgButton::Cancel, MsgButton::Cancel, Enter, MsgButton::Cancel},
        {MsgButton::Retry | MsgButton::Cancel, MsgButton::None, Escape, MsgButton::Cancel},
        // Escape and close cannot answer Abort/Retry/Ignore: the box stays, Enter picks the default.
        {MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry, Escape, MsgButton::Retry},
        {MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry, Close, MsgButton::Retry},
        {MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::None, Enter, MsgButton::Abort},
    };
    // The title is shared by the whole process, so it is put back at the end; otherwise later
    // tests would see this one.
    const QString oldName = ApplicationTitle();
    SetApplicationTitle(QString::fromUtf8("Автономный регистратор"));
    QtUi ui;
    for (const Case &c : cases) {
        // The action is shown as its number: 0 is Escape, 1 Close, 2 Enter.
        SCOPED_TRACE(MsgButtonsText(c.buttons).toStdString() + " default " +
                     MsgButtonName(c.defaultButton).toStdString() + " action " + std::to_string(c.action));
        QString title, text;
        bool stayedOpen = false;
        // Set up before MessageBox is called, since that call blocks. The captured locals belong
        // to this pass of the loop and are still alive when the callback runs.
        WhenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            // A failure here leaves only the callback, not the test.
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            // A key reaches the button that has the focus first, as the user's key does.
            QWidget *focus = box->focusWidget() ? box->focusWidget() : box;
            if (c.action == Close)
                box->close();
            else
                QTest::keyClick(focus, c.action == Escape ? Qt::Key_Escape : Qt::Key_Return);
            // A box still visible has refused the action. Enter then picks its default, so that
            // MessageBox can return: Abort/Retry/Ignore with default Retry ends with Retry after a
            // refused Escape.
            if (box->isVisible()) {
                stayedOpen = true;
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        // None means that no button of the set can stand for Escape, so the box should stay open
        // for Escape and Close, but not for Enter.
        const bool escapable = MsgEscapeButton(c.buttons) != MsgButton::None;
        EXPECT_EQ(ui.MessageBox(QString::fromUtf8("Не могу создать папку"), QString(), c.buttons,
                                MsgIcon::Question, c.defaultButton),
                  c.expected);
        // The caption was passed empty, so the application title is expected in its place.
        EXPECT_EQ(title, QString::fromUtf8("Автономный регистратор"));
        EXPECT_EQ(text, QString::fromUtf8("Не могу создать папку"));
        EXPECT_EQ(stayedOpen, c.action != Enter && !escapable);
    }
    SetApplicationTitle(oldName);
}

// A caption given by the caller wins over the application title, and Escape on a lone Ok button
// answers Ok.
TEST(QtUi, MessageBoxWithOwnCaption)
{
    QtUi ui;
    QString title;
    WhenModal([&](QWidget *modal) {
        title = modal->windowTitle();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_EQ(ui.MessageBox("text", "Ошибка", MsgButton::Ok, MsgIcon::Error), MsgButton::Ok);
    EXPECT_EQ(title, QString::fromUtf8("Ошибка"));
}

TEST(QtUi, SaveDialogStartsWhereToldAndAppendsTheDefaultExtension)
{
    // A fresh folder holds no file of the chosen name, so the overwrite prompt has nothing to ask
    // about.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileDialogOptions options;
    options.title = "Сохранить";
    options.filter = QString::fromUtf8("Файлы *.kln|*.kln|Все файлы (*.*)|*.*");
    options.initialDir = dir.path();
    options.fileName = "240101_1200";
    options.defaultExt = "*.kln";
    options.overwritePrompt = true;
    // Filters count from 1, so 2 preselects the "all files" entry.
    options.filterIndex = 2;

    QStringList filters;
    QString selectedFilter, directory, title;
    WhenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        directory = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        // Switches to the first filter after the preselected one was recorded, so that the index
        // written back differs from the one passed in: 2 goes in, 1 comes out.
        dialog->selectNameFilter(filters.value(0));
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QString chosen;
    ASSERT_TRUE(QtUi().SaveFileDialog(options, chosen));
    EXPECT_EQ(chosen, dir.filePath("240101_1200.kln"));
    EXPECT_EQ(filters, QtNameFilters(options.filter));
    // The selected filter comes without its trailing pattern list "(*)", although the list of
    // filters keeps it.
    EXPECT_EQ(selectedFilter, QString::fromUtf8("Все файлы (*.*)"));
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    EXPECT_EQ(title, QString::fromUtf8("Сохранить"));
    EXPECT_EQ(options.filterIndex, 1);
}

// The text put into chosen beforehand shows that a cancelled dialog returns false and leaves the
// caller's variable untouched.
TEST(QtUi, CancelledOpenDialogChoosesNothing)
{
    FileDialogOptions options;
    options.filter = "Bin|*.bin";
    options.fileMustExist = true;
    WhenModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QString chosen = "unchanged";
    EXPECT_FALSE(QtUi().OpenFileDialog(options, chosen));
    EXPECT_EQ(chosen, "unchanged");
}
