#pragma once

// The printed report exported from the real preview window: the window's right-button menu,
// Export, one entry of the filters the main window made, the filter's dialog (scripted) and the
// save dialog answered with a path among the artefacts. The exported files are read back by
// read_export.py, through readers nobody here wrote.

#include "ReportTestKit.h"

#include "platform/testmain/TestTools.h"
#include "report/preview/PasswordForm.h"
#include "report/preview/PreviewForm.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>

namespace reportkit {

// The export menu's entries in the program's language (Russian in these tests), and the whole
// menu in the order the main window makes its filters.
namespace entry {
inline const QString XlsOle = QStringLiteral("Таблица Excel (OLE)...");
inline const QString Text = QStringLiteral("Текст (матричный принтер)...");
inline const QString Ods = QStringLiteral("Электронная таблица OpenDocument...");
inline const QString Odt = QStringLiteral("Текстовый документ OpenDocument...");
inline const QString Xls97 = QStringLiteral("Файл Excel 97/2000/XP...");
inline const QString Pdf = QStringLiteral("Файл PDF...");
inline const QString Html = QStringLiteral("Документ HTML...");
inline const QString Rtf = QStringLiteral("Документ RTF...");
} // namespace entry
inline const QStringList ExportMenu = {entry::XlsOle, entry::Text, entry::Ods, entry::Odt, entry::Xls97, entry::Pdf, entry::Html, entry::Rtf};

class ReportExportFixture : public ReportFixture
{
protected:
    using DialogScript = ScriptedUi::ModalScript;

    void SetUp() override
    {
        ReportFixture::SetUp();
        frxInstallPreviewForm();
        // The report library's message boxes go through the scripted Ui: an export error shown
        // in one fails the test with its text.
        frxInstallQtReportPrompts();
    }

    static TfrxReport *ReportOf(TestForm &f, int process)
    {
        return process == 0 ? f.frxReport1.get() : process == 1 ? f.frxReport2.get() : f.frxReport3.get();
    }

    static QString ArtefactPath(const QString &name)
    {
        const QString path = QStringLiteral(KILNAR_ARTEFACTS_DIR "/") + name;
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }

    // Expects the preview window of the report: prepares it and hands the export menu's entries to
    // choose, which triggers one (or none); the preview is then closed.
    void ExpectPreviewExport(TfrxReport *report, const std::function<void(const QList<QAction *> &)> &choose)
    {
        ui.ExpectModal([report, choose](QDialog &window) {
            auto *preview = dynamic_cast<TfrxPreviewForm *>(&window);
            EXPECT_NE(preview, nullptr);
            if (!preview)
                return int(QDialog::Rejected);
            report->PrepareTimer()->RunFor(100);
            choose(preview->ExportPopup->actions());
            return int(QDialog::Rejected);
        });
    }

    // Prints the process's report into the preview window and exports it from there through the
    // menu entry: the filter's dialog runs the script (accepted as it stands by default), the save
    // dialog is given the artefact path of that name, which the export must then have written.
    QString Export(TestForm &f, int process, const QString &entry, const QString &name,
                   const DialogScript &dialog = [](QDialog &) { return int(QDialog::Accepted); })
    {
        Select(f, Processes[process].file);
        const QString file = ArtefactPath(name);
        QFile::remove(file);
        TfrxReport *report = ReportOf(f, process);
        ui.ExpectModal([&](QDialog &window) {
            auto *preview = dynamic_cast<TfrxPreviewForm *>(&window);
            EXPECT_NE(preview, nullptr);
            if (!preview)
                return int(QDialog::Rejected);
            // The window is open before the report is prepared; preparation follows 50 ms later.
            EXPECT_EQ(preview->Preview->PageCount(), 0);
            report->PrepareTimer()->RunFor(100);
            previewPages = preview->Preview->PageCount();
            // The context menu holds the toolbar's Export with the filters the main window made.
            EXPECT_TRUE(preview->RightMenu->actions().contains(preview->ExportB));
            QStringList texts;
            QAction *chosen = nullptr;
            for (QAction *a : preview->ExportPopup->actions()) {
                texts << a->text();
                if (a->text() == entry)
                    chosen = a;
            }
            EXPECT_EQ(texts, ExportMenu);
            EXPECT_NE(chosen, nullptr) << entry.toStdString();
            if (chosen)
                chosen->trigger();
            return int(QDialog::Rejected);
        });
        ui.ExpectModal(dialog);
        ui.ExpectSaveFile(file);
        f.APrintReportExecute();
        ui.VerifyAndClear();
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        return file;
    }

    // The file as read_export.py reads it.
    static QJsonObject Read(const QString &file, const QString &codePage = QString())
    {
        QStringList args{QStringLiteral(KILNAR_SOURCE_DIR "/app/tests/read_export.py"), file};
        if (!codePage.isEmpty())
            args << codePage;
        const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"), args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out).object();
    }

    // Each table row of the reading as one line: its cells joined by a blank.
    static QStringList Lines(const QJsonObject &read)
    {
        QStringList lines;
        for (const QJsonValue &table : read.value(QStringLiteral("tables")).toArray())
            for (const QJsonValue &row : table.toArray()) {
                QStringList cells;
                for (const QJsonValue &cell : row.toArray())
                    cells << cell.toString().simplified();
                lines << cells.join(u' ');
            }
        return lines;
    }

    // How often the cells appear one after the other, as whole cells, in the lines.
    static int Occurrences(const QStringList &lines, const QStringList &cells)
    {
        const QRegularExpression pattern(QStringLiteral("(?<!\\S)") + QRegularExpression::escape(cells.join(u' '))
                                         + QStringLiteral("(?!\\S)"));
        int n = 0;
        for (const QString &line : lines)
            n += int(line.count(pattern));
        return n;
    }

    // How often the cells appear one after the other in a text export's lines (each line's cells
    // as [first column, past the last, text]): a cell is a cell of the line, or the first line of a
    // wrapped one whose rest is a cell of the next line under it.
    static int PlacedOccurrences(const QJsonArray &lines, const QStringList &cells)
    {
        int n = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QJsonArray line = lines[i].toArray();
            const QJsonArray next = lines.at(i + 1).toArray();
            const auto matches = [&](const QJsonArray &cell, const QString &want) {
                const QString text = cell[2].toString();
                if (text == want)
                    return true;
                if (!want.startsWith(text + u' '))
                    return false;
                const QString rest = want.mid(text.size() + 1);
                return std::any_of(next.begin(), next.end(), [&](const QJsonValue &v) {
                    const QJsonArray below = v.toArray();
                    return below[2].toString() == rest && below[0].toInt() < cell[1].toInt()
                           && below[1].toInt() > cell[0].toInt();
                });
            };
            for (qsizetype k = 0; k + cells.size() <= line.size(); ++k) {
                bool all = true;
                for (qsizetype j = 0; j < cells.size() && all; ++j)
                    all = matches(line[k + j].toArray(), cells[j]);
                n += all ? 1 : 0;
            }
        }
        return n;
    }

    // Every printed row once, its cells in order (in a text export a wrapped cell's lines one
    // under the other); the Russian captions and the title.
    void ExpectEveryRowOnce(TestForm &f, const QJsonObject &read)
    {
        const QStringList lines = Lines(read);
        const QJsonArray placed = read.value(QStringLiteral("cells")).toArray();
        for (const QStringList &row : TableRows(f))
            EXPECT_EQ(placed.isEmpty() ? Occurrences(lines, row) : PlacedOccurrences(placed, row), 1)
                << row.join(u'|').toStdString();
        const QString all = lines.join(u'\n');
        EXPECT_EQ(all.count(QStringLiteral("Tarnis. Отчет о процессе регистрации.")), 1);
        for (const char *caption : {"Влажность", "Усадка", "Дата"})
            EXPECT_TRUE(all.contains(QString::fromUtf8(caption))) << caption;
    }

    int previewPages = 0;
};

} // namespace reportkit
