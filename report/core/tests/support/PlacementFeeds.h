#pragma once

// The rows and field values the placement fixtures are prepared over, as their golden traces were
// recorded: shared by the engine tests and by the prepared pages' tests, which run the same
// fixtures through their store. A feed owns its datasets, which must exist before the fixture is
// loaded and outlive the report's run. The goldens were recorded with the fake measurer
// (characters 9.6 px wide, lines 16 px high) in the report's text layout.

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "report/core/DataSets.h"
#include "report/core/tests/support/EngineTestKit.h"

namespace support {

class PlacementFeed
{
public:
    const QString &Fixture() const { return FFixture; }
    int RecNo(size_t dataSet) const { return int(FRows[dataSet]->RecNo()); }
    // Values by field name for the current rows.
    Variant Value(const QString &name) const { return FValue(*this, name); }
    std::function<Variant(const QString &)> Answer() const
    {
        return [this](const QString &name) { return Value(name); };
    }
    // The memo lines of the tall-memo and split-below fixtures.
    QStringList Lines;

    // Five masters worth 10 x their number, of three details each.
    static std::unique_ptr<PlacementFeed> KeepTogether()
    {
        return Make("keep-together", {{"Masters", 5}, {"Details", 3}}, [](const PlacementFeed &f, const QString &name) {
            if (name == u"No")
                return Variant(f.RecNo(0) + 1);
            if (name == u"Amount")
                return Variant(10 * (f.RecNo(0) + 1));
            if (name == u"Line")
                return Variant(f.RecNo(1) + 1);
            return Variant();
        });
    }
    // One row whose grower holds three lines.
    static std::unique_ptr<PlacementFeed> GrowthShift()
    {
        return Make("growth-shift", {{"Rows", 1}}, [](const PlacementFeed &, const QString &name) {
            return name == u"Body" ? Variant(QStringLiteral("one\ntwo\nthree")) : Variant();
        });
    }
    // Two rows whose memo holds 40 numbered lines.
    static std::unique_ptr<PlacementFeed> TallMemo() { return NumberedMemo("tall-memo", 40); }
    // Two rows under a heading each: a memo of 30 numbered lines, then one of 50 (taller than a
    // whole page).
    static std::unique_ptr<PlacementFeed> SplitBelow() { return NumberedMemo("split-below", 50, {30}); }
    // 40 rows, the first five of area A, the rest of B.
    static std::unique_ptr<PlacementFeed> DataColumns()
    {
        return Make("data-columns", {{"Rows", 40}}, [](const PlacementFeed &f, const QString &name) {
            if (name == u"No")
                return Variant(f.RecNo(0) + 1);
            if (name == u"Area")
                return Variant(f.RecNo(0) < 5 ? QStringLiteral("A") : QStringLiteral("B"));
            return Variant();
        });
    }
    // Two masters with subreports of 2 and 5 rows side by side; 3 rows in the summary's subreport.
    static std::unique_ptr<PlacementFeed> Subreport()
    {
        return Make("subreport", {{"Masters", 2}, {"LeftRows", 2}, {"RightRows", 5}, {"ParentRows", 3}},
                    [](const PlacementFeed &f, const QString &name) {
                        if (name == u"No")
                            return Variant(f.RecNo(0) + 1);
                        if (name == u"Par")
                            return Variant(f.RecNo(3) + 1);
                        if (name == u"Sub")
                            return Variant(f.RecNo(1) + f.RecNo(2) + 1);
                        return Variant();
                    });
    }
    // 20 items by 7 months: an item's quantity in a month is 10 x item + month (both from 1); the
    // months fall into quarters.
    static std::unique_ptr<PlacementFeed> VerticalBand()
    {
        return Make("vertical-band", {{"Items", 20}, {"Months", 7}}, [](const PlacementFeed &f, const QString &name) {
            if (name == u"Item")
                return Variant(f.RecNo(0) + 1);
            if (name == u"Month")
                return Variant(f.RecNo(1) + 1);
            if (name == u"Quarter")
                return Variant(f.RecNo(1) / 3 + 1);
            if (name == u"Qty")
                return Variant(10 * (f.RecNo(0) + 1) + f.RecNo(1) + 1);
            return Variant();
        });
    }
    // 30 rows on an endless page.
    static std::unique_ptr<PlacementFeed> Endless()
    {
        return Make("endless", {{"Rows", 30}}, [](const PlacementFeed &f, const QString &name) {
            return name == u"No" ? Variant(f.RecNo(0) + 1) : Variant();
        });
    }

private:
    // Two rows whose memo (Body) holds numbered lines, the first ones for a row given in perRow,
    // all of them for the others; No is the row's number.
    static std::unique_ptr<PlacementFeed> NumberedMemo(const char *fixture, int lines, QList<int> perRow = {})
    {
        auto feed = Make(fixture, {{"Rows", 2}}, [](const PlacementFeed &f, const QString &name) {
            const int row = f.RecNo(0);
            if (name == u"Body")
                return Variant(f.Lines.mid(0, row < f.FLinesPerRow.size() ? f.FLinesPerRow[row] : -1).join(u'\n'));
            if (name == u"No")
                return Variant(row + 1);
            return Variant();
        });
        for (int i = 1; i <= lines; ++i)
            feed->Lines << QStringLiteral("line %1").arg(i);
        feed->FLinesPerRow = std::move(perRow);
        return feed;
    }
    using ValueFn = Variant (*)(const PlacementFeed &, const QString &);
    static std::unique_ptr<PlacementFeed> Make(const char *fixture, std::initializer_list<std::pair<const char *, int>> rows,
                                               ValueFn value)
    {
        auto feed = std::unique_ptr<PlacementFeed>(new PlacementFeed);
        feed->FFixture = QString::fromLatin1(fixture);
        feed->FValue = value;
        for (const auto &[name, count] : rows)
            feed->FRows.push_back(std::make_unique<FedRows>(QString::fromLatin1(name), count));
        return feed;
    }
    PlacementFeed() = default;

    QString FFixture;
    ValueFn FValue = nullptr;
    QList<int> FLinesPerRow;
    std::vector<std::unique_ptr<FedRows>> FRows;
};

}  // namespace support
