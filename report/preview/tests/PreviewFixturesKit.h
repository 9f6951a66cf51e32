#pragma once

// The engine's fixture templates run by the real engine into a prepared-page store: the rows each
// template is fed, and a report that loads a fixture, answers its fields and gives the list's logo
// a picture while printing, with the engine tests' pinned wall clock.

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Clock.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PreviewPages.h"

namespace kit {

inline const char *CoreTestsDir()
{
    return KILNAR_SOURCE_DIR "/report/core/tests";
}

// A fixture with its rows: the dataset's user name, the row count, each field's value by row.
struct Fixture
{
    const char *name;
    const char *golden;
    const char *dataSet;
    int rows;
    std::function<Variant(int row, const QString &field)> value;
    QStringList checkOptions;
};

inline Variant ListValue(int r, const QString &name)
{
    if (name == u"No")
        return r + 1;
    if (name == u"At")
        return QStringLiteral("%1:%2").arg(r / 60, 2, 10, QChar(u'0')).arg(r % 60, 2, 10, QChar(u'0'));
    if (name == u"P")
        return 100 + r % 7;
    if (name.size() == 2 && name[0] == u'T')
        return 20 * name[1].digitValue() + r % 11;
    return Variant();
}

inline Variant GroupsValue(int r, const QString &name)
{
    static const struct
    {
        const char *area;
        int kiln;
        int temp;
    } rows[] = {{"A", 1, 10}, {"A", 1, 20}, {"A", 2, 30}, {"B", 3, 40}, {"B", 3, 50},
                {"B", 3, 60}, {"C", 4, 70}, {"C", 5, 80}, {"C", 5, 90}};
    if (r < 0 || r >= int(std::size(rows)))
        return Variant();
    if (name == u"No")
        return r + 1;
    if (name == u"Area")
        return QString::fromLatin1(rows[r].area);
    if (name == u"Kiln")
        return rows[r].kiln;
    if (name == u"Temp")
        return rows[r].temp;
    return Variant();
}

inline const QList<Fixture> &Fixtures()
{
    static const QList<Fixture> fixtures = {
        {"list", "list-100", "Rows", 100, ListValue,
         {"--rows-band", "MasterData1", "--row-cell", "Cell1", "--rows", "100"}},
        {"groups", "groups", "Furnace", 9, GroupsValue,
         {"--rows-band", "MasterData1", "--row-cell", "RowNo", "--rows", "9"}},
    };
    return fixtures;
}

// The report on the real engine and the store the maker makes (the plain store without one).
class FixtureRun
{
public:
    explicit FixtureRun(const Fixture &fixture, TfrxPreviewPagesMaker maker = nullptr)
    {
        SetWallClockSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });
        frxReportCoreStart();
        Rows = std::make_unique<support::FedRows>(QString::fromLatin1(fixture.dataSet), fixture.rows);
        RegisterPNGGraphic();
        frxInstallEngine();
        frxInstallPreviewPages();
        if (maker)
            frxSetPreviewPagesMaker(std::move(maker));
        Report = std::make_unique<TfrxReport>(nullptr);
        EXPECT_TRUE(Report->LoadFromFile(
            QStringLiteral("%1/fixtures/%2.xml").arg(QLatin1String(CoreTestsDir()), QLatin1String(fixture.name))));
        Report->EngineOptions()->NewSilentMode = simSilent;
        Report->ShowProgress = false;
        Report->OnGetValue = [this, value = fixture.value](const QString &name, Variant &result) {
            const Variant v = value(Rows->RecNo(), name);
            if (!VarIsClear(v))
                result = v;
        };
        // The list's logo: a picture set while printing, as the program's chart is.
        Report->OnBeforePrint = [](TfrxReportComponent *sender) {
            if (sender->Name() == u"Logo") {
                TBitmap bitmap;
                bitmap.SetSize(4, 4);
                static_cast<TfrxPictureView *>(sender)->Picture()->Assign(&bitmap);
            }
        };
    }
    ~FixtureRun()
    {
        Report.reset();
        frxSetEngineMaker(nullptr);
        frxInstallPreviewPages();
        SetWallClockSource(nullptr);
    }
    FixtureRun(const FixtureRun &) = delete;
    FixtureRun &operator=(const FixtureRun &) = delete;

    TfrxPreviewPages *Pages() const { return static_cast<TfrxPreviewPages *>(Report->PreviewPages()); }

    std::unique_ptr<support::FedRows> Rows;
    std::unique_ptr<TfrxReport> Report;
};

} // namespace kit
