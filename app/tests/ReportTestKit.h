#pragma once

// The main window with its report library started as the program starts it, a Data folder with
// processes of 3, 4 and 5 channels, the templates staged beside the program, a pinned wall clock
// and, unless a test installs the real one, a preview window that only lets the report prepare.

#include "AppTestKit.h"

#include "archive/ProcessFileWriter.h"
#include "platform/graphics/Graphic.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ClockTimer.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"
#include "report/preview/PreviewPages.h"

#include <QDateTime>

#include <vector>

namespace reportkit {

// One object of a prepared page: its band (name and place), name, text (memos), place on the page
// and picture size (pictures).
struct PrintedObject {
    QString band;
    double bandLeft = 0, bandTop = 0;
    QString name;
    QString text;
    double left = 0, top = 0;
    QSize picture;
};
using PrintedPage = std::vector<PrintedObject>;

// A preview window that runs nothing but the report's preparation in its modal loop.
class PreparingForm : public TfrxPreviewFormBase
{
public:
    PreparingForm(TfrxReport *report, QList<TfrxReport *> &shown) : report_(report)
    {
        shown.append(report);
    }
    TfrxCustomPreview *PreviewControl() override { return nullptr; }
    void Init() override {}
    void ShowModal() override { report_->PrepareTimer()->RunFor(100); }
    void Show(bool, bool) override {}
    void Close() override {}
    void SetMessageText(const QString &, bool) override {}

private:
    TfrxReport *report_;
};

// The process files of the fixture: 100 samples each, 3, 4 and 5 channels, started on three days.
struct FixtureProcess {
    const char *file;
    int channels;
    int day;
};
inline constexpr FixtureProcess Processes[] = {
    {"240311_0815.bin", 3, 11}, {"240312_0930.bin", 4, 12}, {"240313_1045.bin", 5, 13}};
inline constexpr int SampleCount = 100;

inline QList<Words> Samples(int count)
{
    QList<Words> samples;
    for (int i = 0; i < count; ++i)
        samples.append({quint16(5000 + 7 * i), quint16(1100 + 3 * i), quint16(4000 - i), quint16(0x1900 + 16 * i),
                        quint16(0x1400 + 8 * i)});
    return samples;
}

class ReportFixture : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        SetWallClockSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });
        frxReportCoreStart();
        frxInstallEngine();
        frxInstallPreviewPages();
        frxSetPreviewFormMaker([this](TfrxReport *r) { return std::make_unique<PreparingForm>(r, shown); });
        SetExecutableDirForTesting(QStringLiteral(KILNAR_BIN_DIR));
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Data")));
        Ini().WriteString("Config", "LangId", "Rus");
        for (const FixtureProcess &p : Processes)
            ASSERT_TRUE(WriteProcessFile(home.path() + QStringLiteral("/Data/") + QLatin1String(p.file),
                                         ProcessFileBytes(p.channels, 10, Samples(SampleCount), 2024, 3, p.day,
                                                          8 + p.day - 11, 15 * (p.day - 10), 0)));
    }

    void TearDown() override
    {
        AppFixture::TearDown();
        frxSetPreviewFormMaker(nullptr);
        frxSetEngineMaker(nullptr);
        SetExecutableDirForTesting(QString());
        SetWallClockSource(nullptr);
    }

    void Select(TestForm &f, const char *file)
    {
        f.SelectProcessByName(QLatin1String(file));
        ASSERT_EQ(f.StringGridProcessList->RowData(f.StringGridProcessList->Row()).toString(), QLatin1String(file));
    }

    // The report of the shown process as Print Report prepares it.
    TfrxReport *Print(TestForm &f)
    {
        shown.clear();
        f.APrintReportExecute();
        return shown.isEmpty() ? nullptr : shown.last();
    }

    // Every prepared page's objects, in the order the store gives them.
    static std::vector<PrintedPage> Pages(TfrxReport *report)
    {
        std::vector<PrintedPage> pages;
        TfrxCustomPreviewPages *store = report->PreviewPages();
        for (int i = 0; i < store->GetCount(); ++i) {
            PrintedPage page;
            TfrxReportPage *prepared = store->GetPage(i);
            TList *all = prepared->GetAllObjects();
            for (int k = 0; k < all->Count(); ++k) {
                auto *c = all->Item<TfrxComponent>(k);
                TfrxComponent *band = c->Parent();
                if (!band || !dynamic_cast<TfrxView *>(c))
                    continue;
                PrintedObject o{band->Name(), band->AbsLeft(), band->AbsTop(), c->Name(), QString(), c->AbsLeft(),
                                c->AbsTop(), QSize()};
                if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(c)) {
                    // The text without the line break that ends its last line.
                    o.text = memo->Text();
                    if (o.text.endsWith(QStringLiteral("\r\n")))
                        o.text.chop(2);
                }
                else if (auto *picture = dynamic_cast<TfrxPictureView *>(c); picture && picture->Picture()->Graphic())
                    o.picture = QSize(picture->Picture()->Graphic()->Width(), picture->Picture()->Graphic()->Height());
                page.push_back(o);
            }
            pages.push_back(std::move(page));
        }
        return pages;
    }

    // The printed rows of a band over all pages: page by page, column by column, each top to
    // bottom; a row is its texts from left to right (top to bottom at one left).
    static std::vector<QStringList> Rows(const std::vector<PrintedPage> &pages, const QString &band)
    {
        std::vector<QStringList> rows;
        for (const PrintedPage &page : pages) {
            std::vector<PrintedObject> objects;
            for (const PrintedObject &o : page)
                if (o.band == band)
                    objects.push_back(o);
            std::stable_sort(objects.begin(), objects.end(), [](const PrintedObject &a, const PrintedObject &b) {
                if (a.bandLeft != b.bandLeft)
                    return a.bandLeft < b.bandLeft;
                if (a.bandTop != b.bandTop)
                    return a.bandTop < b.bandTop;
                return a.left != b.left ? a.left < b.left : a.top < b.top;
            });
            for (size_t i = 0; i < objects.size(); ++i) {
                if (i == 0 || objects[i].bandTop != objects[i - 1].bandTop
                    || objects[i].bandLeft != objects[i - 1].bandLeft)
                    rows.emplace_back();
                rows.back() << objects[i].text;
            }
        }
        return rows;
    }

    QList<TfrxReport *> shown;
    VirtualClock clock;
    ScopedAppClock useClock{clock};
};

} // namespace reportkit
