// The text export's options dialog and printer dialog, driven through a scripted Ui.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QComboBox>
#include <QListWidget>

#include "platform/gui/Caption.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestFiles.h"
#include "platform/rtl/CodePages.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/PrnInitDialog.h"
#include "report/export/TxtExport.h"
#include "report/export/TxtExportDialog.h"

namespace {

// Two prepared pages of memos; Export walks the pages PageNumbers names, as the walker does.
class FixtureStore : public support::TestStore
{
public:
    explicit FixtureStore(TfrxReport *report) : TestStore(report)
    {
        // Page one gets three memos and page two four, so the line counts tell the previews of the
        // two pages apart.
        for (int p = 0; p < 2; ++p) {
            std::vector<std::unique_ptr<TfrxMemoView>> page;
            for (int i = 0; i < 3 + p; ++i) {
                auto m = std::make_unique<TfrxMemoView>(nullptr);
                // Each memo starts where the one above ends, so neighbours share a frame line.
                m->SetBounds(14, 16 * i, 140, 16);
                m->SetText(QStringLiteral("Страница %1 строка %2").arg(p + 1).arg(i + 1));
                m->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
                page.push_back(std::move(m));
            }
            Pages.push_back(std::move(page));
        }
    }
    int GetCount() override { return int(Pages.size()); }
    bool Export(TfrxCustomExportFilter *filter) override
    {
        // A refused start ends the export before any page, without Finish.
        if (!filter->Start())
            return false;
        for (int p = 0; p < int(Pages.size()); ++p) {
            // PageNumbers is compared as a whole with the page number counted from 1, so the
            // fixture understands an empty string or a single number; a list such as "1,2" would
            // match no page. The index given to StartPage counts from 0.
            if (!filter->PageNumbers.isEmpty() && filter->PageNumbers != QString::number(p + 1))
                continue;
            filter->StartPage(nullptr, p);
            // The filter gets a plain pointer; the memo stays owned by Pages.
            for (auto &m : Pages[size_t(p)])
                filter->ExportObject(m.get());
            filter->FinishPage(nullptr, p);
        }
        filter->Finish();
        return true;
    }
    std::vector<std::vector<std::unique_ptr<TfrxMemoView>>> Pages;
};

TfrxTXTExportDialog &Dialog(QDialog &d)
{
    // A cast to a reference throws when another dialog comes up, so the test fails here and not on
    // a null pointer later.
    return dynamic_cast<TfrxTXTExportDialog &>(d);
}

QStringList TempFrFiles()
{
    return QDir(GetTemporaryFolder()).entryList({QStringLiteral("fr*")}, QDir::Files);
}

QString Artefact(const char *name)
{
    // The macro has to be a string literal, since it is joined with "/" at compile time.
    return QStringLiteral(KILNAR_ARTEFACTS_DIR "/") + QString::fromLatin1(name);
}

} // namespace

TEST(TxtExportDialog, EveryControlLoadsAndStores)
{
    support::ScopedTestEngine engine;
    // Two passes with opposite start values: each check box must show start and hand back its
    // opposite, so a control that is not wired fails in one of them.
    for (bool start : {false, true}) {
        ScriptedUi ui;
        TfrxTXTExport txt(nullptr);
        txt.Borders = start;
        txt.Pseudogrpahic = start;
        txt.PageBreaks = start;
        txt.OEMCodepage = start;
        txt.EmptyLines = start;
        txt.LeadSpaces = start;
        txt.PrintAfter = start;
        txt.ScaleWidth = start ? 1.2 : 1;
        txt.ScaleHeight = start ? 0.5 : 1;
        txt.PageNumbers = start ? QStringLiteral("2") : QString();
        // The script is queued before ShowModal and runs while the dialog is open, so the
        // expectations inside see the loaded controls.
        ui.ExpectModal([&](QDialog &d) {
            TfrxTXTExportDialog &dialog = Dialog(d);
            EXPECT_EQ(dialog.windowTitle(), frxGet(8300));
            EXPECT_EQ(dialog.GraphicRB->isChecked(), start);
            EXPECT_EQ(dialog.NoneRB->isChecked(), !start);
            // Graphic frames depend on the OEM code page, which has the same start value here.
            EXPECT_EQ(dialog.GraphicRB->isEnabled(), start);
            for (QCheckBox *cb : {dialog.PageBreaksCB, dialog.OEMCB, dialog.EmptyLinesCB, dialog.LeadSpacesCB,
                                  dialog.PrintAfterCB}) {
                EXPECT_EQ(cb->isChecked(), start) << cb->objectName().toStdString();
                cb->setChecked(!start);
            }
            // The filter keeps factors and the dialog shows percent: 1.2 is 120 and 0.5 is 50.
            EXPECT_EQ(dialog.ScaleWidthE->value(), start ? 120 : 100);
            EXPECT_EQ(dialog.ScaleHeightE->value(), start ? 50 : 100);
            EXPECT_EQ(dialog.ScaleWidthE->minimum(), 10);
            EXPECT_EQ(dialog.ScaleWidthE->maximum(), 500);
            EXPECT_EQ(dialog.ScaleWidthE->singleStep(), 10);
            EXPECT_EQ(dialog.PageNumbersE->text(), txt.PageNumbers);
            dialog.ScaleWidthE->setValue(start ? 100 : 200);
            dialog.ScaleHeightE->setValue(start ? 100 : 300);
            (start ? dialog.NoneRB : dialog.SimpleRB)->setChecked(true);
            dialog.PageNumbersE->setText(QStringLiteral("1"));
            // Wide enough for its caption under a window manager's title bar.
            EXPECT_EQ(dialog.width(), std::max(277, FullCaptionWidth(&dialog)));
            // A real click runs the dialog's own OK path; its result is then passed on as the
            // answer of the modal call.
            QTest::mouseClick(dialog.OkB, Qt::LeftButton);
            return d.result();
        });
        ui.ExpectSaveFile(QStringLiteral("/tmp/chosen.prn"));
        EXPECT_EQ(txt.ShowModal(), 1);
        // The first pass chose Simple, which means borders without graphic characters; the second
        // chose None. Hence Pseudogrpahic is false after both.
        EXPECT_EQ(txt.Borders, !start);
        EXPECT_FALSE(txt.Pseudogrpahic);
        EXPECT_EQ(txt.PageBreaks, !start);
        EXPECT_EQ(txt.OEMCodepage, !start);
        EXPECT_EQ(txt.EmptyLines, !start);
        EXPECT_EQ(txt.LeadSpaces, !start);
        EXPECT_EQ(txt.PrintAfter, !start);
        EXPECT_DOUBLE_EQ(txt.ScaleWidth, start ? 1 : 2);
        EXPECT_DOUBLE_EQ(txt.ScaleHeight, start ? 1 : 3);
        EXPECT_EQ(txt.PageNumbers, QStringLiteral("1"));
        EXPECT_EQ(txt.FileName, QStringLiteral("/tmp/chosen.prn"));
        const auto &file = ui.Prompts().last().file;
        EXPECT_EQ(file.filter, frxGet(8325));
        EXPECT_EQ(file.defaultExt, frxGet(8326));
        // The filter keeps its own description.
        EXPECT_EQ(txt.FilterDesc, frxGet(8801));
    }
    // Cancelled: Cancel, and no save dialog.
    ScriptedUi ui;
    TfrxTXTExport txt(nullptr);
    ui.ExpectModal([](QDialog &) { return 2; });
    EXPECT_EQ(txt.ShowModal(), 2);
    // The save dialog cancelled.
    ui.ExpectModal([](QDialog &) { return 1; });
    ui.ExpectSaveFile(std::nullopt);
    // The dialog itself was accepted, but without a file name the whole call counts as cancelled.
    EXPECT_EQ(txt.ShowModal(), 2);
}

TEST(TxtExportDialog, OemOffMovesGraphicToSimple)
{
    support::ScopedTestEngine engine;
    ScriptedUi ui;
    TfrxTXTExport txt(nullptr);
    // Borders together with graphic characters selects GraphicRB, and the OEM code page keeps that
    // button enabled.
    txt.Borders = txt.Pseudogrpahic = txt.OEMCodepage = true;
    ui.ExpectModal([](QDialog &d) {
        TfrxTXTExportDialog &dialog = Dialog(d);
        EXPECT_TRUE(dialog.GraphicRB->isChecked());
        QTest::mouseClick(dialog.OEMCB, Qt::LeftButton);
        EXPECT_TRUE(dialog.SimpleRB->isChecked());
        EXPECT_FALSE(dialog.GraphicRB->isEnabled());
        // Ticking the box again enables the button; whether the choice goes back to it is not
        // checked.
        QTest::mouseClick(dialog.OEMCB, Qt::LeftButton);
        EXPECT_TRUE(dialog.GraphicRB->isEnabled());
        return 2;
    });
    EXPECT_EQ(txt.ShowModal(), 2);
}

TEST(TxtExportDialog, LivePreview)
{
    support::ScopedTestEngine engine;
    // The maker is a global setting, so it is reset with nullptr at the end and does not reach
    // later tests.
    frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<FixtureStore>(report); });
    TfrxReport report(nullptr);
    QTemporaryDir dir;
    const QString target = dir.filePath("out.prn");
    ScriptedUi ui;
    TfrxTXTExport txt(nullptr);
    txt.Report = &report;
    txt.Borders = true;
    const PrivateTempFolder temp;
    // Listed while PrivateTempFolder is in place, as the second listing is, so the two can be
    // compared.
    const QStringList before = TempFrFiles();
    ui.ExpectModal([&](QDialog &d) {
        TfrxTXTExportDialog &dialog = Dialog(d);
        dialog.show();
        // Read after show(), because the moves checked below are relative to the place where the
        // window appeared.
        const int x0 = dialog.x();
        dialog.grab().save(Artefact("txt-dialog-preview-off.png"));
        QTest::mouseClick(dialog.PreviewB, Qt::LeftButton);
        EXPECT_TRUE(dialog.PreviewShown());
        EXPECT_EQ(dialog.width(), 631);
        // The window grows from 277 to 631, by 354, and moves left by half of that, so its middle
        // stays where it was.
        EXPECT_EQ(dialog.x(), x0 - 177);
        EXPECT_EQ(dialog.PageE->maximum(), 2);
        // Page 1: three framed rows of 19 characters.
        QString text = dialog.PreviewMemo->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("Страница 1 строка 3"))) << text.toStdString();
        // Three text rows and four frame lines, since neighbouring rows share one.
        EXPECT_EQ(dialog.PreviewHeightL->text(), frxGet(8321) + QStringLiteral(" 7"));
        // The 19 characters of the text plus a frame column on either side.
        EXPECT_EQ(dialog.PreviewWidthL->text(), frxGet(8320) + QStringLiteral(" 21"));
        dialog.PageE->setValue(2);
        text = dialog.PreviewMemo->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("Страница 2 строка 4")));
        // Four rows and five frame lines.
        EXPECT_EQ(dialog.PreviewHeightL->text(), frxGet(8321) + QStringLiteral(" 9"));
        dialog.ScaleWidthE->setValue(200);
        // The frame columns were 20 apart and are now 40 apart; counting both ends gives 41, not
        // 42.
        EXPECT_EQ(dialog.PreviewWidthL->text(), frxGet(8320) + QStringLiteral(" 41"));
        dialog.NoneRB->setChecked(true);
        // Simple frames draw their corners with "+". Without frames the four text rows alone
        // remain.
        EXPECT_FALSE(dialog.PreviewMemo->toPlainText().contains(QLatin1Char('+')));
        EXPECT_EQ(dialog.PreviewHeightL->text(), frxGet(8321) + QStringLiteral(" 4"));
        // The code page has to be switched on first, as GraphicRB is disabled without it.
        dialog.OEMCB->click();
        dialog.GraphicRB->setChecked(true);
        text = dialog.PreviewMemo->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("┌"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Страница 2 строка 4")));
        dialog.grab().save(Artefact("txt-dialog-preview-on.png"));
        // The previews drawn so far must have left no "fr" file behind.
        EXPECT_EQ(TempFrFiles(), before);
        QTest::mouseClick(dialog.PreviewB, Qt::LeftButton);
        // The left panel's layout, or the caption, may ask for more than 277 pixels.
        EXPECT_EQ(dialog.width(), std::max({277, dialog.minimumSizeHint().width(), FullCaptionWidth(&dialog)}));
        EXPECT_EQ(dialog.x(), x0);
        // An empty string makes the fixture export both pages, which the count of two form feeds
        // relies on.
        dialog.PageNumbersE->clear();
        QTest::mouseClick(dialog.OkB, Qt::LeftButton);
        return d.result();
    });
    ui.ExpectSaveFile(target);
    ASSERT_EQ(txt.ShowModal(), 1);
    // OK still exports afterwards, both pages, in 866.
    txt.ShowDialog = false;
    ASSERT_TRUE(report.Export(&txt));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // One form feed for each page.
    EXPECT_EQ(bytes.count('\x0C'), 2);
    EXPECT_TRUE(OemToUnicode(bytes).contains(QStringLiteral("Страница 2 строка 4")));
    // In code page 866 these two bytes are the corner and horizontal line that the preview showed
    // as characters.
    EXPECT_TRUE(bytes.contains("\xDA\xC4"));
    frxSetPreviewPagesMaker(nullptr);
}

TEST(TxtPrnInit, TypesAndCommandsStayAfterCancel)
{
    QTemporaryDir dir;
    ScriptedUi ui;
    TfrxTXTExport txt(nullptr);
    const QString setup = dir.filePath("epson.fpi");
    ui.ExpectModal([&](QDialog &d) {
        auto &dialog = dynamic_cast<TfrxPrnInit &>(d);
        EXPECT_EQ(dialog.windowTitle(), frxGet(8400));
        EXPECT_EQ(dialog.TypeCB->count(), 4);
        EXPECT_EQ(dialog.CopiesE->minimum(), 1);
        EXPECT_EQ(dialog.CopiesE->maximum(), 9999);
        dialog.TypeCB->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends for a user's choice, so the test
        // sends it itself to fill the command list.
        emit dialog.TypeCB->activated(1);
        EXPECT_EQ(dialog.CommandsLB->count(), 12);
        dialog.CommandsLB->item(5)->setCheckState(Qt::Checked);
        // Queued right before the click, because the save dialog opens inside the button's
        // handler.
        ui.ExpectSaveFile(setup);
        QTest::mouseClick(dialog.SaveB, Qt::LeftButton);
        // A bad file is refused and said; nothing changes.
        const QString bad = dir.filePath("bad.fpi");
        QFile b(bad);
        EXPECT_TRUE(b.open(QIODevice::WriteOnly));
        b.write("9\r\n");
        // Closed before the dialog reads it, so that the bytes are on disk.
        b.close();
        ui.ExpectOpenFile(bad);
        ui.ExpectMessage(bad, MsgButton::Ok);
        QTest::mouseClick(dialog.LoadB, Qt::LeftButton);
        EXPECT_EQ(dialog.TypeCB->currentIndex(), 1);
        // Set just before cancelling: this value must be lost, while the type and the ticked
        // command remain.
        dialog.CopiesE->setValue(4);
        return 2;
    });
    TfrxPrnInit dialog(&txt);
    // Cancelling undoes neither SelectedType nor the Trigger flag, since both reach the filter
    // while the dialog is open; Copies waits for OK.
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(txt.Copies, 1);
    EXPECT_EQ(txt.SelectedType, 1);
    EXPECT_TRUE(txt.PrinterTypes[1].Commands[5].Trigger);
    QFile f(setup);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Five False lines and then True match the tick on item 5, counted from 0. Lines end in CR LF.
    EXPECT_TRUE(f.readAll().startsWith("1\r\nFalse\r\nFalse\r\nFalse\r\nFalse\r\nFalse\r\nTrue\r\n"));
}
