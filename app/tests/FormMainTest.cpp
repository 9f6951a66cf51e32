/*
 * Drives the main window from start-up to exit and compares what it shows with what the ini file
 * holds. A fixture test usually writes keys through Ini(), builds the window with Start(), runs
 * commands, then reads widgets and file again; where start-up itself opens dialogs, NewForm()
 * comes first, the expected dialogs are queued in ui, and only then FormCreate() runs. A test that
 * starts twice destroys the first form before the second start. Languages are numbered 0 Russian,
 * 1 English, 2 German, 3 French, and that order indexes the caption table as well. The plain tests
 * check the table and the column-width arithmetic without a window.
 */
#include "AppTestKit.h"

#include "app/ColumnWidths.h"
#include "app/FormLanguage.h"
#include "app/ProcessList.h"
#include "platform/gui/Caption.h"
#include "platform/gui/Mnemonics.h"
#include "platform/testmain/OtherCopyLock.h"
#include "platform/testmain/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "platform/rtl/SysUtils.h"
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <cstring>

namespace {

// The whole primary screen, including any part a desktop panel covers, because the window bounds
// are expected to be limited by this size and not by the free work area.
QSize Screen()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

// Names of the entries of a menu in order, "-" for a separator.
QStringList Entries(const QMenu *menu)
{
    QStringList names;
    // An entry that opens a submenu is listed under the submenu's object name, since the name of
    // interest belongs to the QMenu and not to the action that stands for it. So the Device menu
    // yields "itmProcDelete" between two separators.
    for (const QAction *a : menu->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->menu()->objectName() : a->objectName());
    return names;
}

} // namespace

// ReportTexts.cpp: the report library's text of a name (its header cannot share a unit with the
// link's).
QString ReportText(const QString &name);

// With no stored language, start-up has to ask for one before it can word anything else. The
// English text of the port message below shows the order: the choice made in the dialog is already
// in force when the missing port is reported.
TEST_F(AppFixture, FirstStartAsksForTheLanguageAndOpensWithDefaults)
{
    TestForm &f = NewForm();
    // The handler runs in place of a user while the dialog is modal. Clicking a radio button is
    // the whole answer, with no OK button to press, so the dialog's result is simply handed back
    // afterwards.
    ui.ExpectModal([](QDialog &dialog) {
        auto *frm = dynamic_cast<TfrmLanguage *>(&dialog);
        EXPECT_NE(frm, nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Язык (Language)"));
        EXPECT_EQ(frm->rbGerman->text(), QStringLiteral("Deutsch"));
        frm->rbEnglish->click();
        return dialog.result();
    });
    // Queued before FormCreate(), because the box is raised inside that call. Ignore lets start-up
    // go on with COM1, which is then shown in the status bar and stored.
    ui.ExpectMessage(QStringLiteral("The selected COM-port (COM1) does not exist"), MsgButton::Ignore);
    f.FormCreate();
    ui.VerifyAndClear();

    EXPECT_EQ(LanguageIndex, 1);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Autonomous Recorder"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.size(), QSize(560, 440));
    EXPECT_EQ(f.pos(), QPoint(0, 0));
    EXPECT_FALSE(f.isMaximized());
    EXPECT_TRUE(f.ADataTable->isChecked());
    EXPECT_TRUE(f.StringGridData->isVisible());
    EXPECT_FALSE(f.Chart1->isVisible());
    EXPECT_TRUE(f.APoints->isChecked());
    EXPECT_TRUE(f.ALegend->isChecked());
    EXPECT_FALSE(f.AGraphTitle->isChecked());
    EXPECT_FALSE(f.ARelativeTime->isChecked());
    EXPECT_TRUE(f.AZoomAuto->isChecked());
    EXPECT_TRUE(f.AZoomMm->isChecked());
    EXPECT_FALSE(f.AUseShrinkShift->isChecked());
    EXPECT_FALSE(f.GroupBoxShrinkShift->isVisible());
    EXPECT_EQ(f.MaskEditShrinkShift->text(), QStringLiteral("+00.000"));
    EXPECT_TRUE(f.ASortByDateTime->isChecked());
    // At start-up the two note-sort captions are built from the note titles, so the Russian
    // default titles appear inside an English sentence. A language command replaces them with
    // fixed texts, as EveryCaptionFollowsTheLanguage checks.
    EXPECT_EQ(f.ASortByNote1->text(), QStringLiteral("By the column \"Вид продукции\""));
    EXPECT_EQ(f.ASortByNote2->text(), QStringLiteral("By the column \"Место установки\""));
    EXPECT_FALSE(f.ACalibr->isVisible());
    EXPECT_FALSE(f.AFlash->isVisible());
    EXPECT_FALSE(f.AFlashFileRd->isVisible());
    // Start-up selects the list's last row, which offers the delete commands (they report when
    // nothing is there).
    EXPECT_TRUE(f.ADeleteGaugeProcess->isEnabled());
    EXPECT_TRUE(f.ADeleteProgProcess->isEnabled());
    EXPECT_TRUE(f.ADeleteProcessTotal->isEnabled());
    // The list's own commands and the report are there from the start.
    for (const QAction *a : {f.AFileOpen, f.AFileSave, f.APrintReport, f.AClearProgArch, f.ANoteEdit})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("COM1"));
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(f.Timer1->interval(), 1000);
    // The decimal separator is a comma even though English was chosen: it does not follow the
    // language.
    EXPECT_EQ(FormatSettings.DecimalSeparator, QLatin1Char(','));

    // The first start stores the answer at once, so the next one finds a LangId and has no reason
    // to ask again. The port is stored as the bare number, "1" and not "COM1".
    const IniFile ini = Ini();
    EXPECT_EQ(ini.ReadString("Config", "LangId", ""), QStringLiteral("Eng"));
    EXPECT_EQ(ini.ReadString("Config", "COMPortNumber", ""), QStringLiteral("1"));
}

// A QDialog normally closes on Escape and on close(). This one must stay open for both, and only
// picking a language may end it.
TEST_F(AppFixture, LanguageDialogCannotBeDismissedWithoutAChoice)
{
    TestForm &f = NewForm();
    TfrmLanguage dialog(&f);
    dialog.show();
    // Its caption fits in the title bar, in bold beside an icon and three buttons as openbox draws
    // it: the four choices alone make a narrower window.
    EXPECT_GE(dialog.width(), FullCaptionWidth(&dialog));
    // Equal minimum and maximum sizes make the dialog impossible to resize.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    // One click does three things: it hides the dialog, sets the result to Accepted and moves
    // LanguageIndex to 3, French.
    dialog.rbFrench->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(LanguageIndex, 3);
}

// A dialog that ends without a choice (the window manager killed it, say) starts in Russian.
TEST_F(AppFixture, FirstStartWithoutAChoiceIsRussian)
{
    TestForm &f = NewForm();
    // Returns a result without touching a radio button, so no language has been picked when
    // FormCreate() carries on.
    ui.ExpectModal([](QDialog &) { return int(QDialog::Rejected); });
    // Only the port's name is given here, as the rest of the message is worded in the language
    // that start-up falls back to.
    ui.ExpectMessage(QStringLiteral("COM1"), MsgButton::Ignore);
    f.FormCreate();
    EXPECT_EQ(LanguageIndex, 0);
    EXPECT_EQ(Ini().ReadString("Config", "LangId", ""), QStringLiteral("Rus"));
    EXPECT_TRUE(f.ALangRus->isChecked());
}

// Joining the names with spaces turns each menu into one string, so a missing, extra or moved
// entry or separator fails the comparison. A new command has to be added here at its exact place.
TEST_F(AppFixture, MenusHoldEveryCommandInOrder)
{
    TestForm &f = NewForm();
    QStringList top;
    for (const QAction *a : f.MainMenu1->actions())
        top << a->menu()->objectName();
    EXPECT_EQ(top, QStringList({"itmFile", "itmDevice", "itmEdit", "itmParam", "itmHelp"}));
    EXPECT_EQ(Entries(f.itmFile).join(' '), "AFileOpen AFileSave - APrintReport APrintGraph - AExit");
    EXPECT_EQ(Entries(f.itmDevice).join(' '),
              "ADataRead AFlash AFlashFileRd ASelfcheck - AJobForm - AProcStart AProcStop - itmProcDelete - ACalibr");
    EXPECT_EQ(Entries(f.itmProcDelete).join(' '),
              "ADeleteGaugeProcess ADeleteProgProcess ADeleteProcessTotal - AClearGaugeArch AClearProgArch");
    EXPECT_EQ(Entries(f.itmEdit).join(' '), "ACopyGraphic ACopyData ACopySelected - ANoteEdit");
    EXPECT_EQ(Entries(f.itmParam).join(' '),
              "itmLang itmSort - itmNumCOM itmView - itmZoom ARelativeTime AUseShrinkShift - ALegend AGraphTitle");
    EXPECT_EQ(Entries(f.itmLang).join(' '), "ALangRus ALangEng ALangDeu ALangFra");
    EXPECT_EQ(Entries(f.itmSort).join(' '), "ASortByDateTime ASortByNote1 ASortByNote2");
    // The port menu is checked by its length and first entry only: 20 entries, starting with
    // ACOM1.
    EXPECT_EQ(Entries(f.itmNumCOM).size(), 20);
    EXPECT_EQ(Entries(f.itmNumCOM).first(), "ACOM1");
    EXPECT_EQ(Entries(f.itmView).join(' '), "ADataGraphic ADataTable");
    EXPECT_EQ(Entries(f.itmZoom).join(' '),
              "AZoom5mm AZoom10mm AZoom20mm AZoomAuto - AZoomMm AZoomProc - itmShrinkBase");
    EXPECT_EQ(f.itmShrinkBase->text(), QStringLiteral("Базовое значение длины датчика усадки"));
    EXPECT_EQ(Entries(f.itmHelp).join(' '), "AChmHelp - AAbout");
}

// Every entry of the main menu shows its group's text in each language; a language change also
// puts the table's texts back on the note-sort commands.
TEST_F(AppFixture, EveryCaptionFollowsTheLanguage)
{
    Ini().WriteString("Config", "LangId", "Fra");
    TestForm &f = Start();
    // Turns the list of group and action pairs round, so that an action found in a menu can be
    // looked up. The check then runs both ways: menu entries must have a group here, and grouped
    // actions must show their group's text in the loop below.
    QHash<const QAction *, Lt> groups;
    for (const auto &[group, action] : f.CaptionedActions())
        groups.insert(action, group);
    // Every entry of every menu has its group (the COM ports and the one fixed entry excepted).
    QList<const QMenu *> menus{f.itmFile, f.itmDevice, f.itmProcDelete, f.itmEdit, f.itmParam, f.itmLang,
                               f.itmSort, f.itmView, f.itmZoom, f.itmHelp};
    for (const QAction *a : f.MainMenu1->actions()) {
        EXPECT_TRUE(groups.contains(a)) << a->menu()->objectName().toStdString();
    }
    for (const QMenu *menu : menus) {
        for (const QAction *a : menu->actions()) {
            // The languages are named in their own language, the one fixed entry in Russian.
            if (!a->isSeparator() && a != f.itmShrinkBase && menu != f.itmLang) {
                EXPECT_TRUE(groups.contains(a)) << a->objectName().toStdString();
            }
        }
    }

    // commands, ids and images are all indexed by the language number, so index 2 stands for the
    // German command, the stored "Deu" and image 23. The three arrays must keep the same order.
    const std::function<void()> commands[] = {[&] { f.ALangRusExecute(); }, [&] { f.ALangEngExecute(); },
                                              [&] { f.ALangDeuExecute(); }, [&] { f.ALangFraExecute(); }};
    const char *const ids[] = {"Rus", "Eng", "Deu", "Fra"};
    const int images[] = {13, 14, 23, 15};
    // The window starts in French, 3, and the order 2, 0, 3, 1 never repeats the language in
    // force, so each step is a real change. Going back to Russian and French also shows that
    // nothing of the previous language sticks.
    for (int language : {2, 0, 3, 1}) {
        SCOPED_TRACE(language);
        commands[language]();
        EXPECT_EQ(LanguageIndex, language);
        EXPECT_EQ(Ini().ReadString("Config", "LangId", ""), QLatin1String(ids[language]));
        EXPECT_EQ(f.LangImageIndex(), images[language]);
        // Captions may carry a mnemonic mark that the table's texts do not have, so it is taken
        // off before the comparison.
        for (const auto &[group, action] : f.CaptionedActions())
            EXPECT_EQ(WithoutMnemonic(action->text()), QString::fromUtf8(LangTable[int(group)].Text[language]))
                << LangTable[int(group)].Name;
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8(LangTable[int(Lt::AppTitle)].Text[language]));
        EXPECT_EQ(f.btnLinkCancel->text(), QString::fromUtf8(LangTable[int(Lt::btnLinkCancel)].Text[language]));
        EXPECT_EQ(f.GroupBoxProcessList->title(),
                  QString::fromUtf8(LangTable[int(Lt::GroupBoxProcessList)].Text[language]));
        // The millimetre title is expected because no ShrinkUnit is stored and millimetres are the
        // default. With percent selected the axis has another title.
        EXPECT_EQ(f.Chart1->RightAxis()->Title(), QString::fromUtf8(LangTable[int(Lt::RightAxisTitleMm)].Text[language]));
        EXPECT_EQ(f.Series8->Title(), QString::fromUtf8(LangTable[int(Lt::SeriesTempAdd2)].Text[language]));
    }
    // Spot checks against the texts as written.
    f.ALangFraExecute();
    EXPECT_EQ(f.AZoom10mm->text(), QStringLiteral("10 mm"));
    EXPECT_EQ(f.AZoom20mm->text(), QStringLiteral("20 mm"));
    EXPECT_EQ(f.AZoomAuto->text(), QStringLiteral("Automatiquement"));
    // A language command also leaves a note in the first status panel, in the new language, asking
    // for a restart.
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Choisi le francais. redemarrez le programme"));
    f.ALangEngExecute();
    EXPECT_EQ(f.ASortByNote1->text(), QStringLiteral("By product"));
    EXPECT_EQ(f.ASortByNote2->text(), QStringLiteral("In the place of installation"));
    f.ALangDeuExecute();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Deutsch ausgewahlt ist. Starten Sie das Programm neu"));
    EXPECT_EQ(f.AFlash->text(), QStringLiteral("Lesen Sie den Flash-Speicher des Geräts in eine Datei (zum Debuggen)"));
    f.ALangRusExecute();
    EXPECT_EQ(f.itmLang->title(), QStringLiteral("Язык (Language, Sprache, Langue)"));
    EXPECT_EQ(f.Chart1->LeftAxis()->Title(), QStringLiteral("Температура (°С), влажность (%)"));
}

// In every language each menu of the bar has a letter of its own, none of them R (Alt+R reads
// from the recorder), and each entry of a menu a letter unique in that menu; "Read from the device"
// shows Ctrl+R beside it.
TEST_F(AppFixture, MenuLettersAreUniqueInEveryLanguage)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    // These three commands are hidden by default, and lettersOf skips what is hidden. Showing them
    // makes their letters count, so a clash cannot stay unnoticed until a settings file turns them
    // on.
    f.AFlash->setVisible(true);
    f.AFlashFileRd->setVisible(true);
    f.ACalibr->setVisible(true);
    const std::function<void()> commands[] = {[&] { f.ALangRusExecute(); }, [&] { f.ALangEngExecute(); },
                                              [&] { f.ALangDeuExecute(); }, [&] { f.ALangFraExecute(); }};
    // Collects the letters of one menu and reports two failures: an entry without a letter and a
    // letter already taken. The result is returned so that the caller can test the bar's letters
    // for R as well.
    const auto lettersOf = [](const QList<QAction *> &actions, const std::string &where) {
        QString letters;
        for (const QAction *a : actions) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QChar letter = MnemonicOf(a->text());
            EXPECT_FALSE(letter.isNull()) << where << ": " << a->text().toStdString();
            // The null test keeps an entry without a letter from being reported a second time as a
            // duplicate.
            EXPECT_FALSE(!letter.isNull() && letters.contains(letter)) << where << ": " << a->text().toStdString();
            letters += letter;
        }
        return letters;
    };
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        commands[language]();
        EXPECT_FALSE(lettersOf(f.MainMenu1->actions(), "bar").contains(u'r'));
        for (QMenu *menu : {f.itmFile, f.itmDevice, f.itmProcDelete, f.itmEdit, f.itmParam, f.itmLang, f.itmSort,
                            f.itmView, f.itmZoom, f.itmHelp}) {
            // Sent by hand, as Qt does just before a menu opens. Right after a language change an
            // entry can still have its bare text, such as "10 mm" in French, yet here it must have
            // a letter, so the letters are read only after this signal.
            emit menu->aboutToShow();
            lettersOf(menu->actions(), menu->objectName().toStdString());
        }
        // The native text of a key sequence is translated along with the language, which is why
        // German expects "Strg+R". In a menu Qt draws what follows a tab in the shortcut column,
        // so the caption has to end with a tab and this text.
        const QString shortcut = QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText);
        EXPECT_TRUE(f.ADataRead->text().endsWith(u'\t' + shortcut)) << f.ADataRead->text().toStdString();
        EXPECT_EQ(shortcut, language == 2 ? QStringLiteral("Strg+R") : QStringLiteral("Ctrl+R"));
    }
}

// The report library's texts follow the language from the shipped files; a broken file changes
// nothing and shows nothing.
TEST_F(AppFixture, LanguageCommandsLoadTheReportTexts)
{
    // A folder of its own stands in for the program's, so that one language file can be damaged
    // without touching the shipped ones.
    QTemporaryDir exe;
    ASSERT_TRUE(exe.isValid());
    ASSERT_TRUE(QDir(exe.path()).mkpath("Language"));
    for (const char *name : {"Russian", "English", "German"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KILNAR_BIN_DIR "/Language/%1.frc").arg(QLatin1String(name)),
                                exe.path() + QStringLiteral("/Language/%1.frc").arg(QLatin1String(name))));
    QFile broken(exe.path() + "/Language/French.frc");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text stops inside a tag, so the file exists and can be opened but is not well-formed
    // XML.
    broken.write("<Resources CodePage=\"1252\"><StrRes Name=\"2\"");
    broken.close();
    SetExecutableDirForTesting(exe.path());
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    EXPECT_EQ(ReportText("2"), QStringLiteral("Cancel"));
    f.ALangRusExecute();
    EXPECT_EQ(ReportText("2"), QStringLiteral("Отмена"));
    f.ALangDeuExecute();
    EXPECT_EQ(ReportText("2"), QStringLiteral("Abbruch"));
    f.ALangFraExecute();
    EXPECT_EQ(LanguageIndex, 3);
    // French was chosen after German and its file could not be used, so the report text stays
    // "Abbruch". LanguageIndex is 3 all the same: the window's language does not depend on the
    // report file.
    EXPECT_EQ(ReportText("2"), QStringLiteral("Abbruch"));
    // ReportText() takes no form, so its texts belong to the whole process and outlast this test.
    // English is loaded again while the temporary folder is still the program's folder, hence
    // before the next line.
    f.ALangEngExecute();
    SetExecutableDirForTesting(QString());
}

// The table's texts are compared character by character. The spaces around month names are part of
// the text, " января  " with one before and two after, so neither the table nor LangText may trim
// them.
TEST(LangTable, GroupsAsWritten)
{
    // A group added to or removed from the table changes this number, so it has to be updated
    // together with the enum.
    EXPECT_EQ(int(Lt::Count), 90);
    EXPECT_EQ(LangText(Lt::MonthJan, 0), QStringLiteral(" января  "));
    EXPECT_EQ(LangText(Lt::MonthMar, 0), QStringLiteral(" марта  "));
    EXPECT_EQ(LangText(Lt::MonthMay, 1), QStringLiteral("May "));
    EXPECT_EQ(LangText(Lt::MonthDec, 3), QStringLiteral(" decembre "));
    EXPECT_EQ(LangText(Lt::GroupBoxShrinkShift, 1), QStringLiteral(" Zero displacement Sensor Offset "));
    EXPECT_EQ(LangText(Lt::WaitText, 2), QStringLiteral("Warten Sie..."));
    EXPECT_EQ(LangText(Lt::itmFile, 7), QStringLiteral("Файл")); // outside 0..3: Russian
    // Goes through 90 groups in 4 languages, 360 texts, and wants none of them empty, so a new
    // group needs all four translations.
    for (int g = 0; g < int(Lt::Count); ++g)
        for (int l = 0; l < 4; ++l)
            EXPECT_FALSE(QString::fromUtf8(LangTable[g].Text[l]).isEmpty()) << LangTable[g].Name << ' ' << l;
}

// What a stored settings file restores.
TEST_F(AppFixture, StoredSettingsAreApplied)
{
    // Mixes good values with bad ones: a language in the wrong case, a port beyond the 20 in the
    // menu and a negative position. The checks below show which are used as they stand and which
    // are replaced.
    IniFile ini = Ini();
    ini.WriteString("Config", "LangId", "rus");
    ini.WriteString("Config", "COMPortNumber", "51");
    ini.WriteString("Config", "ShrinkZoom", "10");
    ini.WriteString("Config", "ShrinkUnit", "Proc");
    ini.WriteString("Config", "RelativeTime", "Yes");
    ini.WriteString("Config", "GraphTitle", "y"); // only "Y" is yes
    ini.WriteString("Config", "UseShrinkShift", "Y");
    ini.WriteString("Config", "ShrinkShift", "-01.250");
    ini.WriteString("Config", "Calibr", "Y");
    ini.WriteString("Config", "Flash", "Yes");
    ini.WriteString("Config", "Sort", "byNote2");
    ini.WriteString("Config", "Note1Name", "Порода");
    ini.WriteString("Graph", "Points", "No");
    ini.WriteString("Graph", "Legend", "");
    ini.WriteString("FormMain", "GraphVisible", "1");
    ini.WriteString("FormMain", "Left", "-50");
    ini.WriteString("FormMain", "Top", "30");
    ini.WriteString("FormMain", "Width", "600");
    ini.WriteString("FormMain", "Height", "450");

    TestForm &f = NewForm();
    ui.ExpectMessage(QStringLiteral("The selected COM-port (COM1)"), MsgButton::Ignore);
    f.FormCreate();
    ui.VerifyAndClear();

    // "rus" is not taken for "Rus". Start-up falls back to English without opening the language
    // dialog, and writes "Eng" over the unknown value; port 51 is replaced by 1 in the same way.
    EXPECT_EQ(LanguageIndex, 1);
    EXPECT_EQ(Ini().ReadString("Config", "LangId", ""), QStringLiteral("Eng"));
    EXPECT_EQ(Ini().ReadString("Config", "COMPortNumber", ""), QStringLiteral("1"));
    EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("COM1"));
    // Only the left edge is corrected, from -50 to 0. The other three values fit on the screen and
    // are used unchanged.
    EXPECT_EQ(QRect(f.pos(), f.size()), QRect(0, 30, 600, 450));
    EXPECT_TRUE(f.ADataGraphic->isChecked());
    EXPECT_TRUE(f.Chart1->isVisible());
    EXPECT_FALSE(f.StringGridData->isVisible());
    EXPECT_TRUE(f.AZoom10mm->isChecked());
    EXPECT_TRUE(f.AZoomProc->isChecked());
    EXPECT_EQ(f.Chart1->RightAxis()->Title(), QStringLiteral("Shrinkage (%)"));
    // "Yes" turns relative time on and "Y" turns the shrink shift on, while the lower-case "y"
    // leaves the graph title off: the case of the letter matters.
    EXPECT_TRUE(f.ARelativeTime->isChecked());
    EXPECT_FALSE(f.AGraphTitle->isChecked());
    EXPECT_TRUE(f.AUseShrinkShift->isChecked());
    EXPECT_TRUE(f.GroupBoxShrinkShift->isVisible());
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the edge where the
    // next box begins. The shift box sits directly above the list's box, and both end at
    // ProcessListHeight, so the shift box takes its room from the list and not from the table or
    // chart.
    EXPECT_EQ(f.GroupBoxShrinkShift->geometry().bottom() + 1, f.GroupBoxProcessList->y());
    EXPECT_EQ(f.GroupBoxProcessList->geometry().bottom() + 1, TForm1::ProcessListHeight);
    EXPECT_EQ(f.MaskEditShrinkShift->text(), QStringLiteral("-01.250"));
    EXPECT_TRUE(f.ACalibr->isVisible());
    EXPECT_TRUE(f.AFlash->isVisible());
    EXPECT_TRUE(f.AFlashFileRd->isVisible());
    EXPECT_TRUE(f.ASortByNote2->isChecked());
    EXPECT_EQ(f.ASortByNote1->text(), QStringLiteral("By the column \"Порода\""));
    EXPECT_FALSE(f.APoints->isChecked());
    EXPECT_FALSE(f.ALegend->isChecked());
    // Start-up only applies what it reads.
    EXPECT_EQ(Ini().ReadString("Config", "ShrinkZoom", ""), QStringLiteral("10"));
    // The default "x" would come back for a missing key. An empty string therefore proves that the
    // key is still there with its empty value.
    EXPECT_EQ(Ini().ReadString("Graph", "Legend", "x"), QString());
}

TEST_F(AppFixture, WindowIsKeptOnTheScreen)
{
    const QSize screen = Screen();
    // Stored bounds and the rectangle they must lead to. A size of 0 by 0 gives the default 560 by
    // 440; a window too far right or down is moved back whole, so 100 pixels from the right edge
    // with width 600 becomes screen width minus 600; one larger than the screen is cut to it and
    // placed at 0, 0.
    struct Case {
        int left, top, width, height;
        QRect expected;
    } cases[] = {
        {-50, -7, 0, 0, QRect(0, 0, 560, 440)},
        {screen.width() - 100, screen.height(), 600, 500,
         QRect(screen.width() - 600, screen.height() - 500, 600, 500)},
        {10, 20, screen.width() + 300, screen.height() + 300, QRect(0, 0, screen.width(), screen.height())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        SaveMainWindow("Eng", c.left, c.top, c.width, c.height);
        TestForm &f = Start();
        EXPECT_EQ(QRect(f.pos(), f.size()), c.expected);
        // The form goes first and the settings after it, so that the next round reads the newly
        // saved bounds from the file. f refers to the destroyed form from here on and must not be
        // used.
        form.reset();
        CloseSettings();
    }
}

TEST_F(AppFixture, ClosingWritesGeometryAndAMaximisedWindowKeepsItsNormalBounds)
{
    Ini().WriteString("Config", "LangId", "Deu");
    {
        TestForm &f = Start();
        f.move(40, 50);
        f.resize(640, 480);
        f.showMaximized();
        // Maximising is asked of the window system and may take effect later, so the event loop
        // gets a moment before the state is checked.
        QTest::qWait(20);
        ASSERT_TRUE(f.isMaximized());
        f.close();
        // The halt code is recorded in a list. Comparing the whole list shows that closing ended
        // the program exactly once, with code 0.
        EXPECT_EQ(haltCodes, QList<int>{0});
    }
    IniFile ini = Ini();
    // The bounds stored beside Maximized are those set before maximising, 40, 50, 640 and 480.
    // Storing the maximised size instead would leave nothing to go back to after the next start.
    EXPECT_EQ(ini.ReadString("FormMain", "Maximized", ""), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString("FormMain", "Left", ""), QStringLiteral("40"));
    EXPECT_EQ(ini.ReadString("FormMain", "Top", ""), QStringLiteral("50"));
    EXPECT_EQ(ini.ReadString("FormMain", "Width", ""), QStringLiteral("640"));
    EXPECT_EQ(ini.ReadString("FormMain", "Height", ""), QStringLiteral("480"));
    EXPECT_EQ(ini.ReadString("frmStatus", "Height", ""), QStringLiteral("150"));
    // The file is the program's own: CRLF lines.
    QFile file(IniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("[FormMain]\r\nMaximized=1\r\n"));

    // Emptied so that the list at the end holds the second run's code alone.
    haltCodes.clear();
    form.reset();
    TestForm &f = Start();
    EXPECT_TRUE(f.isMaximized());
    EXPECT_EQ(f.normalGeometry().size(), QSize(640, 480));
    // The second run leaves through the Exit command instead of the window's close. The same
    // bounds must be written again, so repeated maximised sessions do not alter them.
    f.AExitExecute();
    EXPECT_EQ(Ini().ReadString("FormMain", "Maximized", ""), QStringLiteral("1"));
    EXPECT_EQ(Ini().ReadString("FormMain", "Left", ""), QStringLiteral("40"));
    EXPECT_EQ(Ini().ReadString("FormMain", "Top", ""), QStringLiteral("50"));
    EXPECT_EQ(Ini().ReadString("FormMain", "Width", ""), QStringLiteral("640"));
    EXPECT_EQ(haltCodes, QList<int>{0});
}

// Triggers each command and reads its key back from the file straight away, so a setting has to be
// saved when it changes and not only at exit.
TEST_F(AppFixture, ViewCommandsWriteTheirSettings)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    // An action and the key and value it must leave behind. The order of the rows matters: the
    // defaults, such as ADataTable, AZoomAuto, AZoomMm and ASortByDateTime, come after their
    // alternatives, so that triggering them is a change. The Config switches use Y and N, the
    // Graph ones Yes and No.
    struct Case {
        QAction *action;
        const char *section, *key, *value;
    } cases[] = {
        {f.ADataGraphic, "FormMain", "GraphVisible", "1"},
        {f.ADataTable, "FormMain", "GraphVisible", "0"},
        {f.AZoom5mm, "Config", "ShrinkZoom", "5"},
        {f.AZoom20mm, "Config", "ShrinkZoom", "20"},
        {f.AZoomAuto, "Config", "ShrinkZoom", "A"},
        {f.AZoomProc, "Config", "ShrinkUnit", "Proc"},
        {f.AZoomMm, "Config", "ShrinkUnit", "mm"},
        {f.ARelativeTime, "Config", "RelativeTime", "Y"},
        {f.AGraphTitle, "Config", "GraphTitle", "Y"},
        {f.AUseShrinkShift, "Config", "UseShrinkShift", "Y"},
        {f.APoints, "Graph", "Points", "No"},
        {f.ALegend, "Graph", "Legend", "No"},
        {f.ASortByNote1, "Config", "Sort", "byNote1"},
        {f.ASortByNote2, "Config", "Sort", "byNote2"},
        {f.ASortByDateTime, "Config", "Sort", "ByDateTime"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        c.action->trigger();
        // "?" is the default for a missing key, so a value that was never written cannot pass for
        // a match.
        EXPECT_EQ(Ini().ReadString(c.section, c.key, "?"), QLatin1String(c.value));
    }
    // A second trigger of the same toggle must write the opposite value, not remove the key.
    f.ARelativeTime->trigger();
    EXPECT_EQ(Ini().ReadString("Config", "RelativeTime", ""), QStringLiteral("N"));
    f.APoints->trigger();
    EXPECT_EQ(Ini().ReadString("Graph", "Points", ""), QStringLiteral("Yes"));
}

TEST_F(AppFixture, Keys)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    // One key press, whether Cancel is showing, and what must come of it. Ctrl+R and Alt+R start a
    // read only while Cancel is hidden, that is, with no read under way; Escape cancels only while
    // it is showing. Both Enter keys open the note editor, the one on the keypad arriving with its
    // own modifier.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool cancelShown;
        int reads, noteEdits;
        bool cancelled;
    } cases[] = {
        {Qt::Key_R, Qt::ControlModifier, false, 1, 0, false},
        {Qt::Key_R, Qt::AltModifier, false, 1, 0, false},
        {Qt::Key_R, Qt::ControlModifier, true, 0, 0, false},
        {Qt::Key_R, Qt::NoModifier, false, 0, 0, false},
        {Qt::Key_F3, Qt::AltModifier, false, 0, 0, false},
        {Qt::Key_F3, Qt::ControlModifier, false, 0, 0, false},
        {Qt::Key_Escape, Qt::NoModifier, true, 0, 0, true},
        {Qt::Key_Escape, Qt::NoModifier, false, 0, 0, false},
        {Qt::Key_Return, Qt::NoModifier, false, 0, 1, false},
        {Qt::Key_Enter, Qt::KeypadModifier, false, 0, 1, false},
    };
    // The same keys go to the window and to both grids, since a grid with the focus gets a key
    // first and could use up Enter or Escape itself.
    for (QWidget *target : {static_cast<QWidget *>(&f), static_cast<QWidget *>(f.StringGridProcessList),
                            static_cast<QWidget *>(f.StringGridData)}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 key %2 mod %3 cancel %4")
                             .arg(target->objectName()).arg(c.key, 0, 16).arg(int(c.modifiers), 0, 16)
                             .arg(c.cancelShown).toStdString());
            // Counters, cancel flag and button are set afresh for each row, so that a row does not
            // inherit the outcome of the one before.
            f.Reads = f.NoteEdits = 0;
            f.Link().LinkCancelled = false;
            f.SetLinkCancelVisible(c.cancelShown);
            QTest::keyClick(target, Qt::Key(c.key), c.modifiers);
            EXPECT_EQ(f.Reads, c.reads);
            EXPECT_EQ(f.NoteEdits, c.noteEdits);
            EXPECT_EQ(f.Link().LinkCancelled, c.cancelled);
        }
    }
}

TEST_F(AppFixture, HelpOpensTheShippedFileByItsFullPath)
{
    QTemporaryDir exe;
    ASSERT_TRUE(exe.isValid());
    SetExecutableDirForTesting(exe.path());
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    QList<QUrl> opened;
    // Collects the addresses instead of opening a viewer, and returns true as an opener that
    // succeeded.
    f.SetUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    f.AChmHelp->trigger(); // not shipped: nothing
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(QDir(exe.path()).mkpath("Help"));
    QFile help(exe.path() + "/Help/KilnarHelp.chm");
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    // Found from the program's folder, not the current one (given back for the tests after).
    const QString current = QDir::currentPath();
    QDir::setCurrent(QDir::rootPath());
    f.AChmHelp->trigger();
    QDir::setCurrent(current);
    // Stops the test when nothing was opened, as the next line reads the first element.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(exe.path() + "/Help/KilnarHelp.chm"));
    SetExecutableDirForTesting(QString());
}

// Checks relations between the parts at three sizes instead of fixed pixels. The odd 777 by 501
// brings out rounding, which would show as a gap or an overlap between neighbours.
TEST_F(AppFixture, LayoutFollowsTheClientArea)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    // A read in progress: panel 1 holds the progress bar and Cancel.
    f.SetProgressBarVisible(true);
    f.SetLinkCancelVisible(true);
    for (QSize size : {QSize(560, 440), QSize(777, 501), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        f.resize(size);
        f.FormResize();
        const int cw = f.ClientArea->width(), ch = f.ClientArea->height();
        EXPECT_EQ(f.StatusBar1->geometry(), QRect(0, ch - 20, cw, 20));
        // Integer division drops the fraction: a client width of 777 gives 777 * 35 / 100 = 271.
        // The four panels together must still come to the client width less 20.
        EXPECT_EQ(f.StatusPanelWidth(1), cw * 35 / 100);
        EXPECT_EQ(f.StatusPanelWidth(0) + f.StatusPanelWidth(1) + f.StatusPanelWidth(2) + f.StatusPanelWidth(3), cw - 20);
        EXPECT_EQ(f.ProgressBar1->x(), f.StatusPanelWidth(0) + 3);
        EXPECT_EQ(f.btnLinkCancel->x(), f.ProgressBar1->geometry().right() + 1);
        // The bar starts 3 pixels inside panel 1, and Cancel follows it without a gap. Together
        // they are 4 pixels narrower than the panel, so the button ends 1 pixel before the panel
        // does.
        EXPECT_EQ(f.btnLinkCancel->geometry().right() + 1, f.StatusPanelWidth(0) + 3 + f.StatusPanelWidth(1) - 4);
        EXPECT_EQ(f.StringGridData->geometry(), QRect(0, TForm1::ProcessListHeight, cw, ch - TForm1::ProcessListHeight - 20));
        // The chart and the table occupy the same rectangle, as only one of them is shown at a
        // time.
        EXPECT_EQ(f.Chart1->geometry(), f.StringGridData->geometry());
        for (TStringGrid *grid : {f.StringGridProcessList, f.StringGridData}) {
            int total = 0;
            for (int c = 0; c < grid->columnCount(); ++c)
                total += grid->columnWidth(c);
            // The columns fill what the grid shows, beside its scroll bar when it has one.
            EXPECT_EQ(total, grid->viewport()->width());
            EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
            // 56 pixels, or what a whole date needs in the grid's font.
            EXPECT_GE(grid->columnWidth(0), 56);
            // Both grids give the first column the same width, so the dates in the list and in the
            // table line up.
            EXPECT_EQ(grid->columnWidth(0), f.StringGridData->columnWidth(0));
            EXPECT_LT(QFontMetricsF(grid->font()).horizontalAdvance(QStringLiteral("31.12.26")), grid->columnWidth(0) - 7);
            EXPECT_EQ(grid->columnWidth(1), 48);
        }
    }
}

TEST(ColumnWidths, RunningTotalFollowsTheExactShares)
{
    // The weights are summed from the left, and each column ends at the whole part of rest * sum /
    // shares. For 10 in three equal shares the ends are 3, 6 and 10, hence 3, 3, 4. For 11 with
    // weights 1, 1, 1, 2, 2 they are 1, 3, 4, 7 and 11, hence 1, 2, 1, 3, 4. Rounding each column
    // by itself could miss the total.
    struct Case {
        int rest;
        QList<int> weights;
        int shares;
        QList<int> expected;
    } cases[] = {
        {700, {1, 1, 1, 2, 2}, 7, {100, 100, 100, 200, 200}},
        {10, {1, 1, 1}, 3, {3, 3, 4}},
        {11, {1, 1, 1, 2, 2}, 7, {1, 2, 1, 3, 4}},
        {451, {1, 1, 1, 1, 1}, 5, {90, 90, 90, 90, 91}},
        {0, {1, 2}, 3, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rest);
        EXPECT_EQ(SpreadColumnWidths(c.rest, c.weights, c.shares), c.expected);
    }
}

// A column whose share is narrower than its header keeps what the header needs; the others share
// the rest as before, and minimums below the shares change nothing.
TEST(ColumnWidths, MinimumsHoldAndTheOthersShareTheRest)
{
    // In the second row column 2 needs 120, more than its 64. That leaves 451 - 120 = 331 for 6
    // shares, with ends at 55, 110, 220 and 331, so the others get 55, 55, 110 and 111. In the
    // last row the minimums add up to 160 and win over the rest of 100, so the total may exceed
    // it.
    struct Case {
        int rest;
        QList<int> weights;
        int shares;
        QList<int> minimums, expected;
    } cases[] = {
        {451, {1, 1, 1, 2, 2}, 7, {10, 10, 10, 10, 10}, {64, 64, 65, 129, 129}},
        {451, {1, 1, 1, 2, 2}, 7, {0, 120, 0, 0, 0}, {55, 120, 55, 110, 111}},
        {451, {1, 1, 1, 2, 2}, 7, {70, 120, 80, 0, 0}, {70, 120, 80, 90, 91}},
        {100, {1, 1}, 2, {80, 80}, {80, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minimums.value(1));
        EXPECT_EQ(SpreadColumnWidths(c.rest, c.weights, c.shares, c.minimums), c.expected);
    }
}

// A full disk: the command still takes effect, Kilnar.ini keeps every byte (its language and port
// mapping are not lost), and the status line says which file was refused and why.
TEST_F(AppFixture, SettingRefusedByAFullDiskIsReportedAndTheFileKept)
{
    Ini().WriteString("Config", "LangId", "Eng");
    Ini().WriteString("Ports", "COM7", "/dev/ttyUSB0");
    TestForm &f = Start();
    const QByteArray before = ReadFileBytes(IniPath());
    // Without this, a file that could not be read would give two empty arrays, and the comparison
    // below would pass.
    ASSERT_FALSE(before.isEmpty());
    {
        // The braces end the full-disk state before the file is read back. The command has to save
        // inside them, or the refusal would not be met.
        FullDisk full(8);
        f.ALegend->trigger();
    }
    EXPECT_EQ(ReadFileBytes(IniPath()), before);
    EXPECT_FALSE(f.ALegend->isChecked());
    // The reason at the end is the system's own wording for EFBIG, so it is taken from strerror()
    // and not spelled out.
    const QString text = "Error writing file \"" + IniPath() + "\". " + QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_EQ(f.StatusPanelText(0), text);

    // At exit the status line goes with the window: the refusal comes in one box.
    ui.ExpectMessage(text, MsgButton::Ok);
    {
        FullDisk full(8);
        f.AExitExecute();
    }
    ui.VerifyAndClear();
    EXPECT_EQ(ReadFileBytes(IniPath()), before);
    // A failed save does not hold up the exit or change its code.
    EXPECT_EQ(haltCodes, QList<int>{0});
}

// Another copy of the program holds Kilnar.ini's lock: the change takes effect and is kept, the
// status line says it is not saved yet, and it is written with the next chance, here at exit. A
// copy that holds the lock through the exit leaves the change unsaved, and the exit says which.
TEST_F(AppFixture, SettingHeldByAnotherCopyIsKeptAndSavedLater)
{
    Ini().WriteString("Config", "LangId", "Eng");
    for (bool heldAtExit : {false, true}) {
        SCOPED_TRACE(heldAtExit);
        TestForm &f = Start();
        const QByteArray before = ReadFileBytes(IniPath());
        // Held through a pointer so that the lock can be released at either of two points: before
        // the exit in the first round, after it in the second.
        auto other = std::make_unique<OtherCopyLock>(home.path());
        ASSERT_TRUE(other->Held());
        f.ALegend->trigger();
        EXPECT_FALSE(f.ALegend->isChecked());
        // The value in memory has changed although the file has not, so the rest of the program
        // already sees the new setting.
        EXPECT_FALSE(Settings::Legend());
        EXPECT_EQ(f.StatusPanelText(0), "Error writing file \"" + IniPath()
                                            + "\". The file is in use by another copy of the program; the change will be saved later");
        EXPECT_EQ(ReadFileBytes(IniPath()), before);

        if (heldAtExit)
            ui.ExpectMessage("Error writing file \"" + IniPath()
                                 + "\". The file is in use by another copy of the program; not saved: Graph/Legend, FormMain/Maximized",
                             MsgButton::Ok);
        else
            other.reset();
        f.AExitExecute();
        ui.VerifyAndClear();
        other.reset();
        // The default "-" means that the key is missing. When the lock was released in time, the
        // exit writes both the earlier legend change and the window's bounds; otherwise neither
        // reaches the file.
        EXPECT_EQ(Ini().ReadString("Graph", "Legend", "-"), heldAtExit ? "-" : "No");
        EXPECT_EQ(Ini().ValueExists("FormMain", "Width"), !heldAtExit);
        form.reset();
        CloseSettings();
        // The second round needs the legend on again at the start. If the "No" saved by the first
        // round stayed, the trigger would turn the legend on and the checks would be the wrong way
        // round.
        Ini().EraseSection("Graph");
        Ini().EraseSection("FormMain");
    }
}

// An emptied note title: the sort caption and the list's header both show the empty title until
// the next start, which brings the default back.
TEST_F(AppFixture, EmptiedNoteTitleIsEmptyInCaptionAndHeaderAlike)
{
    Ini().WriteString("Config", "LangId", "Eng");
    Ini().WriteString("Config", "Note1Name", "Порода");
    TestForm &f = Start();
    // Plays the user in the note editor: title editing is switched on, then the first title is
    // emptied, and the dialog is accepted. The cast to a reference throws if some other dialog
    // opens.
    ui.ExpectModal([](QDialog &d) {
        auto &editor = dynamic_cast<TfrmNoteEdit &>(d);
        editor.CheckBoxTitle->setChecked(true);
        editor.EditTitle1->clear();
        return int(QDialog::Accepted);
    });
    // The qualified call runs TForm1's own handler even if TestForm overrides it, so the real
    // editor opens.
    f.TForm1::ANoteEditExecute();
    ui.VerifyAndClear();
    // An emptied title removes its key instead of storing an empty one. That is why the next start
    // finds nothing and returns to the default title.
    EXPECT_FALSE(Ini().ValueExists("Config", "Note1Name"));
    // The first pass looks at the state the editor left, the second at the state after a refresh,
    // which must not bring the default title back early.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(f.ASortByNote1->text(), QStringLiteral("By the column \"\""));
        EXPECT_EQ(f.StringGridProcessList->Cell(5, 0), QString());
        f.RefreshProcessList(); // a later refresh keeps it so
    }
    form.reset();
    CloseSettings();
    TestForm &again = Start();
    EXPECT_EQ(again.ASortByNote1->text(), QStringLiteral("By the column \"Вид продукции\""));
    EXPECT_EQ(again.StringGridProcessList->Cell(5, 0), QStringLiteral("Вид продукции"));
}

// The list's mouse: a double-click opens the note editor, a right-button release the list's menu
// 3 pixels right of and below the pointer.
TEST_F(AppFixture, ProcessListMouseOpensTheNoteEditorAndTheMenu)
{
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    f.show();
    // The cells are drawn on the grid's viewport, and Qt delivers mouse events over them there.
    // Positions are therefore relative to the viewport, without the grid's frame.
    QWidget *cells = f.StringGridProcessList->viewport();
    QTest::mouseDClick(cells, Qt::LeftButton, {}, QPoint(10, 30));
    EXPECT_EQ(f.NoteEdits, 1);
    QTest::mouseClick(cells, Qt::RightButton, {}, QPoint(20, 30));
    EXPECT_TRUE(f.PopupMenuList->isVisible());
    // The click at 20, 30 must place the menu at 23, 33, converted to screen coordinates because a
    // popup is a window of its own.
    EXPECT_EQ(f.PopupMenuList->pos(), cells->mapToGlobal(QPoint(23, 33)));
    f.PopupMenuList->hide();
    // Still 1 from the double-click: the right button must not open the editor as well.
    EXPECT_EQ(f.NoteEdits, 1);
}
