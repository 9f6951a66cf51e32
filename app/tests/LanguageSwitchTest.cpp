// A language chosen while the program runs reaches the report library's export dialogs, the save
// dialogs' file types and Qt's own windows: each is shown in the language of that moment, with no
// text of the table left in English. The
// expected texts are read from the one table the language files are written from.

#include "ReportExportKit.h"

#include "platform/gui/Ui.h"
#include "platform/testmain/WhenModal.h"
#include "platform/testmain/WindowFit.h"
#include "report/export/ExportPageRange.h"
#include "report/export/PDFExport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QTabBar>

using namespace reportkit;

namespace {

// The texts of the language table: key to the Russian, English, German and French texts.
QHash<QString, QStringList> LanguageTable()
{
    QHash<QString, QStringList> table;
    QFile file(QStringLiteral(KILNAR_SOURCE_DIR "/data/language/texts.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines.mid(1)) {
        const QStringList cells = line.split(u'\t');
        if (line.startsWith(u'#') || cells.size() < 6)
            continue;
        table.insert(cells[0], cells.mid(2, 4));
    }
    return table;
}

// The texts a dialog shows (caption, labels, buttons, group titles, tabs) that are English texts
// of the table whose translation into the language differs: texts left untranslated.
QStringList UntranslatedTexts(const QDialog &dialog, const QHash<QString, QStringList> &table, int language)
{
    QSet<QString> english;
    for (const QStringList &texts : table)
        if (texts.value(1) != texts.value(language))
            english.insert(texts.value(1));
    QStringList shown{dialog.windowTitle()};
    for (const QWidget *w : dialog.findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(w))
            shown << label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            shown << button->text();
        else if (const auto *group = qobject_cast<const QGroupBox *>(w))
            shown << group->title();
        else if (const auto *tabs = qobject_cast<const QTabBar *>(w))
            for (int i = 0; i < tabs->count(); ++i)
                shown << tabs->tabText(i);
    }
    QStringList untranslated;
    for (const QString &text : shown)
        if (!text.isEmpty() && english.contains(text))
            untranslated << text;
    return untranslated;
}

// Each entry of the preview's export menu (in its order): the key of its dialog's caption and of
// the file type its save dialog offers (none: the dialog offers a fixed one).
struct ExportTexts {
    const char *caption;
    const char *fileType;
};
const ExportTexts Exports[] = {
    {"8000", "8009"},                       // Excel table by automation
    {"8300", "8325"},                       // text: printer files
    {"ODSExport", "ODSExportFilter"},       // OpenDocument spreadsheet
    {"ODTExport", "ODTExportFilter"},       // OpenDocument text
    {"9182", nullptr},                      // Excel 97
    {"8700", "8707"},                       // PDF
    {"8200", "8210"},                       // HTML
    {"8500", "8504"},                       // RTF
};

// Qt's own file dialog in each language: its accept button, its file name label, Cancel.
struct QtFileDialogTexts {
    const char *save, *fileName, *cancel;
};
const QtFileDialogTexts QtTexts[] = {
    {"&Сохранить", "&Имя файла:", "Отмена"},
    {"&Save", "File &name:", "Cancel"},
    {"S&peichern", "Datei&name:", "Abbrechen"},
    {"&Enregistrer", "&Nom de fichier :", "Annuler"},
};

class LanguageSwitchTest : public ReportExportFixture
{
protected:
    // Prints the first process's report and chooses the export menu's entry of that index: the
    // filter's dialog goes to the script, the save dialog is cancelled.
    void OpenExport(TestForm &f, int entry, const DialogScript &dialog)
    {
        Select(f, Processes[0].file);
        ExpectPreviewExport(ReportOf(f, 0), [entry](const QList<QAction *> &actions) {
            EXPECT_EQ(actions.size(), int(std::size(Exports)));
            if (entry < actions.size())
                actions[entry]->trigger();
        });
        ui.ExpectModal(dialog);
        ui.ExpectSaveFile(std::nullopt);
        f.APrintReportExecute();
        ui.VerifyAndClear();
    }
};

} // namespace

TEST_F(LanguageSwitchTest, ExportDialogsAndQtFileDialogFollowTheLanguageChosenAtRunTime)
{
    const QHash<QString, QStringList> table = LanguageTable();
    Ini().WriteString("Config", "LangId", "Eng");
    TestForm &f = Start();
    // English at start, then every other language chosen from the menu, and back to English.
    for (int language : {1, 2, 0, 3, 1}) {
        SCOPED_TRACE(language);
        switch (language) {
        case 0: f.ALangRusExecute(); break;
        case 1: f.ALangEngExecute(); break;
        case 2: f.ALangDeuExecute(); break;
        default: f.ALangFraExecute(); break;
        }
        for (int entry = 0; entry < int(std::size(Exports)); ++entry) {
            const ExportTexts &texts = Exports[entry];
            SCOPED_TRACE(texts.caption);
            QString caption;
            ui.ClearPrompts();
            OpenExport(f, entry, [&](QDialog &dialog) {
                caption = dialog.windowTitle();
                if (language != 1) {
                    EXPECT_EQ(UntranslatedTexts(dialog, table, language), QStringList());
                }
                if (language == 2)
                    KeepScreenshot(&dialog, ArtefactPath(QStringLiteral("language")), QStringLiteral("export-dialog-%1-de").arg(entry));
                return int(QDialog::Accepted);
            });
            EXPECT_EQ(caption, table.value(QLatin1String(texts.caption)).value(language));
            const ScriptedUi::Prompt &save = ui.Prompts().last();
            ASSERT_EQ(save.kind, ScriptedUi::PromptKind::SaveFile);
            if (texts.fileType)
                EXPECT_EQ(save.file.filter, table.value(QLatin1String(texts.fileType)).value(language));
        }

        // Qt's own file dialog, as the PDF filter's save dialog shows it, with the filter's file
        // type: everything in the language just chosen.
        QStringList seen;
        QString nameFilter;
        SetUi(nullptr);
        WhenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_TRUE(dialog) << "not a file dialog: " << modal->metaObject()->className();
            nameFilter = dialog->selectedNameFilter();
            if (auto *box = dialog->findChild<QDialogButtonBox *>())
                for (QAbstractButton *button : box->buttons())
                    seen << button->text();
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel")))
                seen << label->text();
            if (language == 2)
                KeepScreenshot(dialog, ArtefactPath(QStringLiteral("language")), QStringLiteral("qt-file-dialog-de"));
            dialog->reject();
        });
        EXPECT_FALSE(ExportSaveDialog(*f.frxPDFExport1, QStringLiteral("report.pdf")));
        SetUi(&ui);
        const QtFileDialogTexts &qt = QtTexts[language];
        for (const char *text : {qt.save, qt.cancel, qt.fileName})
            EXPECT_TRUE(seen.contains(QString::fromUtf8(text))) << text << " in " << seen.join(u'|').toStdString();
        const QString pdfType = table.value(QStringLiteral("8707")).value(language);
        EXPECT_TRUE(nameFilter.startsWith(pdfType.left(pdfType.indexOf(u'|')).trimmed())) << nameFilter.toStdString();
    }
}
