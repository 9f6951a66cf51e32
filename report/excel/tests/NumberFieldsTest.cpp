// Every number field of the report library's dialogs (tested here, where each dialog's library is
// linked): letters are refused as they are typed; nonsense, zero, negative and huge values get one
// message in the program's language naming the field and what it takes, and the dialog stays open
// with nothing taken over; a sound value closes it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/testmain/ScriptedUi.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/LanguageTables.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/excel/XlsExportDialog.h"
#include "report/export/ExportPageRange.h"
#include "report/export/HTMLExportDialog.h"
#include "report/export/ImageExportDialog.h"
#include "report/export/ImageExport.h"
#include "report/export/ODFExportDialog.h"
#include "report/export/PDFExportDialog.h"
#include "report/export/PrnInitDialog.h"
#include "report/export/RtfExportDialog.h"
#include "report/export/TxtExport.h"
#include "report/export/TxtExportDialog.h"
#include "report/export/XLSExportDialog.h"
#include "report/preview/PageSettingsForm.h"

namespace {

// A prepared report of three pages.
class ThreePages : public support::TestStore
{
public:
    using TestStore::TestStore;
    int GetCount() override { return 3; }
};

struct Opened
{
    std::unique_ptr<QDialog> dialog;
    QLineEdit *box = nullptr;
    QPushButton *ok = nullptr;
};

struct Field
{
    const char *name;    // the field as the Russian message names it; null: as its label reads
    const char *accepts; // what the message says the field takes
    std::function<Opened(TfrxReport *)> open;
    QStringList bad;
    const char *good;
};

template <class D>
Opened PageRangeOf(TfrxReport *report)
{
    auto dialog = std::make_unique<D>();
    dialog->GroupPageRange->Load(QString(), ExportLastPage(report));
    dialog->GroupPageRange->PageNumbersRB->setChecked(true);
    if constexpr (std::is_same_v<D, TfrxIMGExportDialog>) {
        // What the filter puts there when it shows the dialog.
        dialog->Quality->setText(QStringLiteral("90"));
        dialog->Resolution->setText(QStringLiteral("96"));
    }
    Opened o{nullptr, dialog->GroupPageRange->PageNumbersE, dialog->template findChild<QPushButton *>("OkB")};
    o.dialog = std::move(dialog);
    return o;
}

const char *const PagesAccepted = "введите номера страниц от 1 до 3 и/или диапазоны страниц через запятую";
const QStringList BadPages = {"", "0", "4", "2-9", "3-1", "1,,2", "2-,3", "-2", "99999999999"};

// A page of 20 x 30 cm with 1 cm margins.
void SetPage(TfrxReportPage &page)
{
    page.SetPaperWidth(200);
    page.SetPaperHeight(300);
    page.LeftMargin = page.RightMargin = page.TopMargin = page.BottomMargin = 10;
}

bool PageAsSet(const TfrxReportPage &page)
{
    return page.PaperWidth() == 200 && page.PaperHeight() == 300 && page.LeftMargin == 10 && page.RightMargin == 10
           && page.TopMargin == 10 && page.BottomMargin == 10;
}

Opened PageSettings(QLineEdit *TfrxPageSettingsForm::*box, TfrxReportPage *page)
{
    SetPage(*page);
    auto form = std::make_unique<TfrxPageSettingsForm>();
    form->Page = page;
    Opened o{nullptr, (*form).*box, form->OKB};
    o.dialog = std::move(form);
    return o;
}

} // namespace

TEST(NumberFields, EachFieldRefusesWhatItCannotUseInTheProgramsLanguage)
{
    support::ScopedTestEngine engine;
    frxSetPreviewPagesMaker([](TfrxReport *r) { return std::make_unique<ThreePages>(r); });
    auto report = support::NewSilentReport();
    ASSERT_EQ(report->PreviewPages()->GetCount(), 3);
    support::BuiltInTablesAfter restore;
    frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/Russian.frc"));

    TfrxReportPage page(nullptr);
    SetPage(page);
    TfrxTXTExport txt(nullptr);

    const Field fields[] = {
        {"Страницы", PagesAccepted, PageRangeOf<TfrxPDFExportDialog>, BadPages, "1,3"},
        {"Страницы", PagesAccepted, PageRangeOf<TfrxRTFExportDialog>, BadPages, "2-"},
        {"Страницы", PagesAccepted, PageRangeOf<TfrxHTMLExportDialog>, BadPages, "3"},
        {"Страницы", PagesAccepted, PageRangeOf<TfrxODFExportDialog>, BadPages, "1-3"},
        {"Страницы", PagesAccepted, PageRangeOf<TfrxXLSExportDialog>, BadPages, "1"},
        {"Страницы", PagesAccepted, PageRangeOf<TfrxIMGExportDialog>, BadPages, "2,1"},
        {"Страницы", PagesAccepted, PageRangeOf<TfrxBIFFExportDialog>, BadPages, "1,2"},
        {"Номера страниц", PagesAccepted,
         [](TfrxReport *r) {
             auto d = std::make_unique<TfrxTXTExportDialog>(r);
             Opened o{nullptr, d->PageNumbersE, d->OkB};
             o.dialog = std::move(d);
             return o;
         },
         BadPages.mid(1), ""}, // here an empty list means all pages
        // Named as its label reads (whose own language is another matter).
        {nullptr, "введите целое число от 1 до 100",
         [](TfrxReport *) {
             auto d = std::make_unique<TfrxPDFExportDialog>();
             Opened o{nullptr, d->QualityE, d->OkB};
             o.dialog = std::move(d);
             return o;
         },
         {"", "0", "101", "999999999"}, "80"},
        {"Качество JPEG", "введите целое число от 1 до 100",
         [](TfrxReport *) {
             auto d = std::make_unique<TfrxIMGExportDialog>();
             TfrxJPEGExport jpeg(nullptr);
             d->SetFilter(&jpeg);
             d->Resolution->setText(QStringLiteral("96"));
             Opened o{nullptr, d->Quality, d->OK};
             o.dialog = std::move(d);
             return o;
         },
         {"", "0", "101"}, "75"},
        {"Разрешение (точек на дюйм)", "введите целое число от 1 до 1200",
         [](TfrxReport *) {
             auto d = std::make_unique<TfrxIMGExportDialog>();
             d->Quality->setText(QStringLiteral("90"));
             Opened o{nullptr, d->Resolution, d->OK};
             o.dialog = std::move(d);
             return o;
         },
         {"", "0", "1201", "999999"}, "300"},
        {"Частями по числу строк", "введите целое число от 1 до 9999",
         [](TfrxReport *) {
             auto d = std::make_unique<TfrxBIFFExportDialog>();
             d->rbChunks->setChecked(true);
             Opened o{nullptr, d->edChunk, d->OkB};
             o.dialog = std::move(d);
             return o;
         },
         {"", "0", "10000"}, "50"},
        {"Число копий", "введите целое число от 1 до 9999",
         [&txt](TfrxReport *) {
             auto d = std::make_unique<TfrxPrnInit>(&txt);
             Opened o{nullptr, d->CopiesE->findChild<QLineEdit *>(), d->OkB};
             o.dialog = std::move(d);
             return o;
         },
         {"", "0"}, "2"},
        {"Ширина", "введите число от 1 до 500",
         [&page](TfrxReport *) { return PageSettings(&TfrxPageSettingsForm::WidthE, &page); },
         {"", ",", "0", "-5", "0,5", "501", "1e9"}, "14,8"},
        {"Высота", "введите число от 1 до 500",
         [&page](TfrxReport *) { return PageSettings(&TfrxPageSettingsForm::HeightE, &page); },
         {"", "0", "-29,7", "99999"}, "42"},
        // A margin leaves at least 1 cm of the page beside it, and beside the opposite margin
        // when that one is read first (the left before the right, the top before the bottom).
        {"Левое", "введите число от 0 до 19",
         [&page](TfrxReport *) { return PageSettings(&TfrxPageSettingsForm::MarginLeftE, &page); },
         {"", "-1", "19,5", "300"}, "0"},
        {"Нижнее", "введите число от 0 до 28",
         [&page](TfrxReport *) { return PageSettings(&TfrxPageSettingsForm::MarginBottomE, &page); },
         {"", "-0,5", "28,1"}, "2,5"},
    };
    for (const Field &field : fields) {
        SCOPED_TRACE(field.name ? field.name : "PDF quality");
        for (const QString &bad : field.bad) {
            SCOPED_TRACE(bad.toStdString());
            ScriptedUi ui;
            Opened o = field.open(report.get());
            ASSERT_TRUE(o.box && o.ok);
            o.dialog->show();
            // Letters never reach the box.
            o.box->clear();
            QTest::keyClicks(o.box, QStringLiteral("abc"));
            EXPECT_EQ(o.box->text(), QString());
            // What a paste or a typed number may leave there.
            o.box->setText(bad);
            ui.ExpectMessage(QString(), MsgButton::Ok);
            o.ok->click();
            ui.VerifyAndClear();
            ASSERT_EQ(ui.Prompts().size(), 1);
            const QString name = field.name ? QString::fromUtf8(field.name)
                                            : o.dialog->findChild<QLabel *>(QStringLiteral("Label2"))->text();
            EXPECT_EQ(ui.Prompts()[0].text,
                      name + QStringLiteral(": ") + QString::fromUtf8(field.accepts)
                          + (field.accepts == PagesAccepted ? QStringLiteral(", например 1,3,5-12.") : QStringLiteral(".")));
            EXPECT_NE(o.dialog->result(), 1);
            EXPECT_TRUE(o.dialog->isVisible());
            EXPECT_TRUE(PageAsSet(page));
        }
        ScriptedUi ui;
        Opened o = field.open(report.get());
        o.dialog->show();
        o.box->setText(QString::fromUtf8(field.good));
        o.ok->click();
        EXPECT_TRUE(ui.Prompts().isEmpty()) << ui.Prompts().value(0).text.toStdString();
        EXPECT_EQ(o.dialog->result(), 1);
    }
    // The last sound value, a bottom margin, was taken.
    EXPECT_EQ(page.BottomMargin, 25);
    frxSetPreviewPagesMaker(nullptr);
}

namespace {

template <class D>
std::pair<std::unique_ptr<QDialog>, QSpinBox *> SpinOf(std::unique_ptr<D> dialog, QSpinBox *D::*box)
{
    QSpinBox *spin = (*dialog).*box;
    return {std::move(dialog), spin};
}

} // namespace

// A spin box's value the user typed and the box cannot take is refused like every other number,
// whichever way the box is left: Return in it, Tab, or a click on OK, where Qt would have put the
// last value back first. The dialog stays open and shows the old value, the one in use; a sound
// value is taken.
TEST(NumberFields, SpinBoxesRefuseATypedValueWhicheverWayTheBoxIsLeft)
{
    support::ScopedTestEngine engine;
    auto report = support::NewSilentReport();
    TfrxTXTExport txt(nullptr);
    struct SpinField
    {
        const char *name;
        std::function<std::pair<std::unique_ptr<QDialog>, QSpinBox *>()> open;
        const char *bad;
        int good;
    };
    const SpinField fields[] = {
        {"copies of a text print", [&] { return SpinOf(std::make_unique<TfrxPrnInit>(&txt), &TfrxPrnInit::CopiesE); },
         "0", 3},
        {"text export width",
         [&] { return SpinOf(std::make_unique<TfrxTXTExportDialog>(report.get()), &TfrxTXTExportDialog::ScaleWidthE); },
         "0", 120},
        {"text export height",
         [&] { return SpinOf(std::make_unique<TfrxTXTExportDialog>(report.get()), &TfrxTXTExportDialog::ScaleHeightE); },
         "5", 300},
    };
    enum Leave { ByReturn, ByTab, ByClickOnOk };
    for (const SpinField &field : fields) {
        SCOPED_TRACE(field.name);
        for (const Leave leave : {ByReturn, ByTab, ByClickOnOk}) {
            SCOPED_TRACE(int(leave));
            ScriptedUi ui;
            auto [dialog, box] = field.open();
            auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("OkB"));
            ASSERT_TRUE(ok);
            dialog->show();
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            const int before = box->value();
            const auto type = [&](const QString &text) {
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, text);
                if (leave == ByReturn) {
                    QTest::keyClick(box, Qt::Key_Return);
                } else if (leave == ByTab) {
                    QTest::keyClick(box, Qt::Key_Tab);
                    ok->click();
                } else {
                    QTest::mouseClick(ok, Qt::LeftButton);
                }
            };
            ui.ExpectMessage(
                [&](const ScriptedUi::Prompt &p) {
                    return p.text.contains(QString::number(box->minimum()))
                           && p.text.contains(QString::number(box->maximum()));
                },
                MsgButton::Ok);
            type(QString::fromLatin1(field.bad));
            ui.VerifyAndClear();
            EXPECT_EQ(ui.Prompts().size(), 1);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_NE(dialog->result(), 1);
            EXPECT_EQ(box->value(), before);
            // The value in use is what the box shows.
            EXPECT_EQ(box->text(), QString::number(before));
            EXPECT_TRUE(box->hasFocus());

            ui.ClearPrompts();
            type(QString::number(field.good));
            EXPECT_TRUE(ui.Prompts().isEmpty()) << ui.Prompts().value(0).text.toStdString();
            EXPECT_EQ(dialog->result(), 1);
            EXPECT_EQ(box->value(), field.good);
        }
    }
}
