// Text objects made fresh again for the next rebuilt page: a memo read into a used memo made
// fresh must be the memo read into a new one, whatever the used one went through before (other
// attributes, a highlight's font, macros, layout and drawing). Cases are generated from a seed.

#include <gtest/gtest.h>

#include <random>

#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Variant.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/MemoView.h"
#include "report/core/Serializer.h"
#include "report/core/tests/support/MemoStates.h"

namespace {

using support::RandomMemoAttributes;
using support::MemoState;

// What exporting and drawing do to a memo of a page: the walk's highlight font, macros and
// measuring, and the drawing and layout state any output may leave.
void UseAsAWalkWould(TfrxCustomMemoView *memo, std::mt19937 &rng)
{
    RecordingCanvas canvas;
    if (memo->Highlight()->Active)
        memo->Font()->Assign(memo->Highlight()->Font());
    memo->MacroTotalPages = int(rng() % 300);
    memo->MacroCopyNo = int(rng() % 3);
    memo->ExtractMacros();
    if (memo->AutoWidth || rng() % 2)
        memo->Draw(&canvas, 1, 1, 0, 0);
    if (rng() % 2)
        memo->Draw(&canvas, 1.5, 2, 10, 20);
    if (rng() % 2) {
        memo->InitPart();
        memo->DrawPart();
    }
    if (rng() % 2)
        memo->CalcHeight();
    if (rng() % 3 == 0) {
        memo->CurrentValue = Variant(42);
        memo->PreviousText = QStringLiteral("before");
        memo->GrowBy = 5;
        memo->FullHeight = 80;
        memo->PartTop = 3;
        memo->SetSavedBounds({1, 2, 3, 4});
        memo->PrintZoom = 2;
        memo->SetSourceAlias(QStringLiteral("alias"));
        memo->SetNameBase(QStringLiteral("Base"));
        memo->SetPrintingPage(true);
        memo->SetWriting(true);
        memo->ShiftedObjects()->Add(memo);
    }
}

struct Band
{
    Band()
    {
        // A band whose font is not a memo's own: memos that follow their parent's font take it.
        band.Font()->SetName(QStringLiteral("Verdana"));
        band.Font()->SetHeight(-15);
        band.Font()->SetColor(128);
    }
    TfrxMasterData band{nullptr};
};

class MemoReuseTest : public ::testing::Test
{
protected:
    void SetUp() override { frxReportCoreStart(); }
};

TEST_F(MemoReuseTest, AMemoReadIntoAUsedMemoMadeFreshIsTheMemoReadIntoANewOne)
{
    const TfrxMemoView fresh(nullptr);
    int reused = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TfrxAttributeText previousSource(QStringLiteral("TfrxMemoView") + RandomMemoAttributes(rng, 3 + rng() % 12));
        TfrxAttributeText source(QStringLiteral("TfrxMemoView") + RandomMemoAttributes(rng, 3 + rng() % 12));
        const QString previousDiff = RandomMemoAttributes(rng, rng() % 6);
        const QString diff = RandomMemoAttributes(rng, rng() % 6);

        Band old, expectedBand, band;
        TfrxXMLSerializer serializer(nullptr);
        auto *used = static_cast<TfrxMemoView *>(serializer.ReadComponentStr(&old.band, previousSource, previousDiff));
        UseAsAWalkWould(used, rng);
        used->SetParent(nullptr);
        std::unique_ptr<TfrxMemoView> recycled(used);
        if (!recycled->CanBeMadeFresh())
            continue;
        ++reused;
        recycled->MakeFresh(fresh);

        TfrxComponent *expected = serializer.ReadComponentStr(&expectedBand.band, source, diff);
        TfrxComponent *actual = serializer.ReadComponentStr(&band.band, source, diff, std::move(recycled));
        ASSERT_EQ(actual, used);
        EXPECT_EQ(MemoState(static_cast<TfrxMemoView *>(actual)).replace(QString::number(quintptr(&band.band)), "parent"),
                  MemoState(static_cast<TfrxMemoView *>(expected))
                      .replace(QString::number(quintptr(&expectedBand.band)), "parent"));
        EXPECT_EQ(band.band.ChildCount(), 1);
    }
    // Most cases reach the comparison: only memos that refer to others are not reused.
    EXPECT_GT(reused, 250);
}

TEST_F(MemoReuseTest, AMemoLinkedToAnotherOrHoldingChildrenIsNotMadeFresh)
{
    TfrxMemoView first(nullptr);
    TfrxMemoView second(nullptr);
    EXPECT_TRUE(first.CanBeMadeFresh());
    first.SetFlowTo(&second);
    EXPECT_FALSE(first.CanBeMadeFresh());
    EXPECT_FALSE(second.CanBeMadeFresh()); // told when first goes
    TfrxMemoView parent(nullptr);
    auto *child = new TfrxMemoView(&parent);
    EXPECT_FALSE(parent.CanBeMadeFresh());
    delete child;
    EXPECT_TRUE(parent.CanBeMadeFresh());
}

// A used memo offered to a reading that cannot take it (another class, an owner with a report)
// is freed, and a new object read.
TEST_F(MemoReuseTest, AMemoTheReadingCannotTakeIsReplacedByANewOne)
{
    Band band;
    TfrxXMLSerializer serializer(nullptr);
    TfrxAttributeText sysText(QStringLiteral("TfrxSysMemoView u=\"x\""));
    auto offered = std::make_unique<TfrxMemoView>(nullptr);
    TfrxComponent *read = serializer.ReadComponentStr(&band.band, sysText, QString(), std::move(offered));
    EXPECT_TRUE(read->Is<TfrxSysMemoView>());
    ASSERT_EQ(static_cast<TfrxCustomMemoView *>(read)->Memo()->Count(), 1);
    EXPECT_EQ(static_cast<TfrxCustomMemoView *>(read)->Memo()->Get(0), QStringLiteral("x"));
}

} // namespace
