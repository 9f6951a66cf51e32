// Bands made again for the next rebuilt page: a band read into a used band must be the band read
// into a new one, whatever the used one went through before (other attributes, the engine's
// working fields, a row-count dataset). Cases of every band class are generated from a seed.

#include <gtest/gtest.h>

#include <random>

#include "report/core/CoreUnit.h"
#include "report/core/DMPObjects.h"
#include "report/core/Serializer.h"
#include "report/core/tests/support/BandStates.h"

namespace {

using support::BandState;
using support::Page;

// Reads a band of parent, then takes it out of the parent.
std::unique_ptr<TfrxBand> ReadOut(TfrxXMLSerializer &serializer, TfrxComponent *parent, TfrxAttributeText &source,
                                  const QString &diff, const QString &name)
{
    std::unique_ptr<TfrxBand> band(static_cast<TfrxBand *>(serializer.ReadComponentStr(parent, source, diff)));
    band->SetName(name);
    band->SetParent(nullptr);
    return band;
}

class BandReuseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frxReportCoreStart();
        frxDMPUnitStart();
    }
};

// The rebuild's reuse: a used band made like the band read from its source's text alone (in a
// page of the same kind and font), put into its page and given the stored difference. Mostly the
// used band was read from the same source, sometimes from another text of its class.
TEST_F(BandReuseTest, AUsedBandMadeLikeItsSourceAndGivenTheDifferenceIsTheBandReadIntoANewOne)
{
    int reused = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const QString className = support::BandClasses()[rng() % support::BandClasses().size()]->ClassName;
        SCOPED_TRACE(className.toStdString());
        TfrxAttributeText source(className + support::RandomBandAttributes(rng, 3 + int(rng() % 12)));
        const bool sameSource = rng() % 4 != 0;
        TfrxAttributeText otherSource(className + support::RandomBandAttributes(rng, 3 + int(rng() % 12)));
        const QString previousDiff = support::RandomBandAttributes(rng, int(rng() % 6));
        const QString diff = support::RandomBandAttributes(rng, int(rng() % 6));
        const int kind = int(rng() % 2);
        const int previousFont = int(rng() % 3);
        const int font = int(rng() % 3);

        TfrxXMLSerializer serializer(nullptr);
        const std::unique_ptr<TfrxReportPage> old = Page(kind, previousFont), prototypePage = Page(kind, font),
                                              expectedPage = Page(kind, font), page = Page(kind, font);
        std::unique_ptr<TfrxBand> used = ReadOut(serializer, old.get(), sameSource ? source : otherSource,
                                                 previousDiff, sameSource ? QStringLiteral("Band1") : QStringLiteral("Other"));
        used->SetParent(old.get());
        support::UseBandAsARunWould(used.get(), rng);
        used->SetParent(nullptr);
        if (!used->CanBeMadeFresh())
            continue;
        ++reused;
        const std::unique_ptr<TfrxBand> prototype = ReadOut(serializer, prototypePage.get(), source, QString(), QStringLiteral("Band1"));

        used->MakeLike(*prototype);
        TfrxBand *actual = used.release();
        actual->SetParent(page.get());
        serializer.ReadDifference(page.get(), actual, source, diff);
        actual->SetName(QStringLiteral("Band1"));
        auto *expected = static_cast<TfrxBand *>(serializer.ReadComponentStr(expectedPage.get(), source, diff));
        expected->SetName(QStringLiteral("Band1"));

        EXPECT_EQ(BandState(actual).replace(QString::number(quintptr(page.get())), "parent").toStdString(),
                  BandState(expected).replace(QString::number(quintptr(expectedPage.get())), "parent").toStdString());
        EXPECT_EQ(page->ChildCount(), 1);
        EXPECT_EQ(prototypePage->ChildCount(), 0);
    }
    EXPECT_GT(reused, 500);
}

TEST_F(BandReuseTest, ABandLinkedToAnotherOrHoldingObjectsIsNotMadeFresh)
{
    TfrxMasterData band(nullptr);
    EXPECT_TRUE(band.CanBeMadeFresh());
    {
        TfrxChild child(nullptr);
        band.SetChild(&child);
        EXPECT_FALSE(band.CanBeMadeFresh());
        EXPECT_FALSE(child.CanBeMadeFresh());
    }
    // Told when its child went, but once linked it stays out.
    EXPECT_EQ(band.Child(), nullptr);
    EXPECT_FALSE(band.CanBeMadeFresh());

    TfrxHeader header(nullptr);
    auto *memo = new TfrxMemoView(&header);
    EXPECT_FALSE(header.CanBeMadeFresh());
    delete memo;
    EXPECT_TRUE(header.CanBeMadeFresh());

    TfrxDetailData detail(nullptr);
    TfrxUserDataSet rows(nullptr);
    detail.SetDataSet(&rows);
    EXPECT_FALSE(detail.CanBeMadeFresh());
}

} // namespace
