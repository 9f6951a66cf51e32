// The printed reports exported from the preview window by the main window's PDF filter with its
// stored settings, through its dialog and the save dialog, and read back by qpdf and poppler: a sound file, every row once
// in the text, the templates' fonts embedded, and page 1 looking like the preview's drawing of it.

#include "ReportTestKit.h"

#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/TestTools.h"
#include "report/export/PDFExport.h"
#include "report/export/tests/PDFTestTools.h"
#include "report/preview/PreviewForm.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QImage>
#include <QRegularExpression>

using namespace reportkit;

namespace {

class ReportPdfTest : public ReportFixture
{
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        frxInstallPreviewForm();
    }

    // Prints the process's report into the preview window and exports it from there: the window's
    // context menu, Export, its one entry, the PDF filter's dialog accepted as it stands and the
    // save dialog. The file is kept among the artefacts under that name.
    QString Export(TestForm &f, int process, const QString &name)
    {
        Select(f, Processes[process].file);
        const QString file = QStringLiteral(KILNAR_ARTEFACTS_DIR "/") + name;
        QDir().mkpath(QStringLiteral(KILNAR_ARTEFACTS_DIR));
        QFile::remove(file);
        TfrxReport *report = process == 0 ? f.frxReport1.get() : process == 1 ? f.frxReport2.get() : f.frxReport3.get();
        ui.ExpectModal([&](QDialog &dialog) {
            auto *window = dynamic_cast<TfrxPreviewForm *>(&dialog);
            EXPECT_NE(window, nullptr);
            if (!window)
                return int(QDialog::Rejected);
            // The window is open before the report is prepared; preparation follows 50 ms later.
            EXPECT_EQ(window->Preview->PageCount(), 0);
            report->PrepareTimer()->RunFor(100);
            EXPECT_EQ(window->Preview->PageCount(), 2);
            // The context menu holds the toolbar's Export with the filters the window made, the
            // spreadsheet by automation first.
            EXPECT_TRUE(window->RightMenu->actions().contains(window->ExportB));
            const QList<QAction *> entries = window->ExportPopup->actions();
            EXPECT_EQ(entries.size(), 2);
            if (entries.size() != 2)
                return int(QDialog::Rejected);
            // "PDF file..." in the program's language, Russian here.
            EXPECT_EQ(entries[0]->text(), QStringLiteral("Таблица Excel (OLE)..."));
            EXPECT_EQ(entries[1]->text(), QStringLiteral("Файл PDF..."));
            entries[1]->trigger();
            return int(QDialog::Rejected);
        });
        ui.ExpectModal([](QDialog &) { return QDialog::Accepted; });
        ui.ExpectSaveFile(file);
        f.APrintReportExecute();
        ui.VerifyAndClear();
        EXPECT_TRUE(QFileInfo::exists(file));
        return file;
    }

    static QString Text(const QString &pdf)
    {
        return QString::fromUtf8(RunTool(Tool("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
    }
};

} // namespace

TEST_F(ReportPdfTest, ExportedReportsHoldEveryRowOnceInTheirFonts)
{
    TestForm &f = Start();
    for (int process = 0; process < 3; ++process) {
        SCOPED_TRACE(Processes[process].file);
        const QString pdf = Export(f, process, QStringLiteral("report%1.pdf").arg(process + 1));
        EXPECT_EQ(pdftest::QpdfCheck(pdf), "");
        EXPECT_EQ(QString::fromUtf8(RunTool(Tool("pdfinfo"), {pdf})).contains(QRegularExpression("Pages:\\s+2\\n")),
                  true);

        const QString text = Text(pdf);
        const QString title = QStringLiteral("Tarnis. Отчет о процессе регистрации. ") + DateToStr(EncodeDate(2026, 3, 14));
        EXPECT_EQ(text.count(title), 1);
        // Captions (wrapped in their cells): one column header per column holding rows, two on
        // page 1 and one on page 2.
        EXPECT_EQ(text.count(QStringLiteral("Влажность,")), 3);
        EXPECT_EQ(text.count(QStringLiteral("Усадка,")), 3);
        // Each sample's date and time once (the 5-channel report prints the time alone, and each
        // time of a day-long process is its own; the title's start time does not count).
        for (int r = 1; r < f.StringGridData->RowCount(); ++r) {
            const QString date = f.StringGridData->Cell(0, r), time = f.StringGridData->Cell(1, r);
            const QString pattern = process == 2 ? QStringLiteral("(?<![0-9:])(?<!, )%1(?![0-9:])").arg(time)
                                  : process == 1 ? QStringLiteral("%1, %2(?![0-9:])").arg(date, time)
                                                 : QStringLiteral("%1\\s+%2(?![0-9:])").arg(date, time);
            EXPECT_EQ(text.count(QRegularExpression(pattern)), 1) << pattern.toStdString();
        }

        // The templates' faces, each embedded (they are drawn with metric-compatible files).
        const QString fonts = QString::fromUtf8(RunTool(Tool("pdffonts"), {pdf}));
        QStringList faces;
        for (const QString &line : fonts.split(u'\n').mid(2)) {
            if (line.trimmed().isEmpty())
                continue;
            const QStringList columns = line.simplified().split(u' ');
            // name type encoding emb sub uni object ID: "emb" is the fourth column from the end.
            ASSERT_GE(columns.size(), 7);
            EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << line.toStdString();
            faces << columns[0];
        }
        EXPECT_TRUE(faces.join(u' ').contains(QStringLiteral("Times"))) << fonts.toStdString();
        EXPECT_EQ(faces.join(u' ').contains(QStringLiteral("Arial")), process == 0) << fonts.toStdString();
    }
}

TEST_F(ReportPdfTest, PageOneLooksLikeThePreviewsDrawingOfIt)
{
    TestForm &f = Start();
    const QString pdf = Export(f, 0, QStringLiteral("report1-compared.pdf"));
    const QString stem = QStringLiteral(KILNAR_ARTEFACTS_DIR "/report1-page1");
    RunTool(Tool("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                               QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                               QStringLiteral("-l"), QStringLiteral("1"), pdf, stem});
    const QImage rendered(stem + QStringLiteral(".png"));
    ASSERT_FALSE(rendered.isNull());

    // The page as the preview draws it at 100 %, and the same moved by two pixels.
    const auto drawn = [&](int shift) {
        QImage image(rendered.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QtCanvas canvas(&image, ckImage);
        f.frxReport1->PreviewPages()->DrawPage(0, &canvas, 1, 1, shift, shift);
        return image;
    };
    const QString preview = stem + QStringLiteral("-preview.png");
    const QString shifted = stem + QStringLiteral("-preview-shifted.png");
    ASSERT_TRUE(drawn(0).save(preview));
    ASSERT_TRUE(drawn(2).save(shifted));
    const double good = pdftest::Rmse(stem + QStringLiteral(".png"), preview);
    const double bad = pdftest::Rmse(stem + QStringLiteral(".png"), shifted);
    std::cout << "RMSE good " << good << " shifted " << bad << std::endl;
    // Fixed once from a good pair: the frame lines lie within a pixel of each other, and the
    // dense small text (anti-aliased by the renderer, its baselines a pixel or two lower) makes
    // most of the 0.21; the drawing moved by 2 pixels gives 0.32.
    constexpr double threshold = 0.25;
    EXPECT_LT(good, threshold);
    EXPECT_GT(bad, threshold);
}
