// Text objects made again for the next rebuilt page: a memo read into a used memo must be the
// memo read into a new one, whatever the used one went through before (other attributes, a
// highlight's font, macros, layout and drawing). Cases are generated from a seed.

#include <gtest/gtest.h>

#include <random>

#include "report/core/CoreUnit.h"
#include "report/core/MemoView.h"
#include "report/core/Serializer.h"
#include "report/core/tests/support/MemoStates.h"

namespace {

using support::Band;
using support::MemoState;
using support::RandomMemoAttributes;
using support::UseAsAWalkWould;

// Reads a memo of parent, then takes it out of the parent.
std::unique_ptr<TfrxMemoView> ReadOut(TfrxXMLSerializer &serializer, TfrxComponent *parent,
                                      TfrxAttributeText &source, const QString &diff, const QString &name)
{
    std::unique_ptr<TfrxMemoView> memo(static_cast<TfrxMemoView *>(serializer.ReadComponentStr(parent, source, diff)));
    memo->SetName(name);
    memo->SetParent(nullptr);
    return memo;
}

class MemoReuseTest : public ::testing::Test
{
protected:
    void SetUp() override { frxReportCoreStart(); }
};

// The rebuild's reuse: a used memo made like the memo read from its source's text alone (in a
// parent of the same font), put into its parent and given the stored difference. Mostly the
// used memo was read from the same source, sometimes from another one.
TEST_F(MemoReuseTest, AUsedMemoMadeLikeItsSourceAndGivenTheDifferenceIsTheMemoReadIntoANewOne)
{
    int reused = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TfrxAttributeText source(QStringLiteral("TfrxMemoView") + RandomMemoAttributes(rng, 3 + rng() % 12));
        const bool sameSource = rng() % 4 != 0;
        TfrxAttributeText otherSource(QStringLiteral("TfrxMemoView") + RandomMemoAttributes(rng, 3 + rng() % 12));
        const QString previousDiff = RandomMemoAttributes(rng, rng() % 6);
        const QString diff = RandomMemoAttributes(rng, rng() % 6);
        const int previousFont = int(rng() % 3);
        const int font = int(rng() % 3);

        TfrxXMLSerializer serializer(nullptr);
        Band old(previousFont), prototypeBand(font), expectedBand(font), band(font);
        std::unique_ptr<TfrxMemoView> used = ReadOut(serializer, &old.band, sameSource ? source : otherSource,
                                                     previousDiff, sameSource ? QStringLiteral("Memo1") : QStringLiteral("Other"));
        used->SetParent(&old.band);
        UseAsAWalkWould(used.get(), rng);
        used->SetParent(nullptr);
        if (!used->CanBeMadeFresh())
            continue;
        ++reused;
        const std::unique_ptr<TfrxMemoView> prototype = ReadOut(serializer, &prototypeBand.band, source, QString(), QStringLiteral("Memo1"));

        used->MakeLike(*prototype);
        TfrxMemoView *actual = used.release();
        actual->SetParent(&band.band);
        serializer.ReadDifference(&band.band, actual, source, diff);
        actual->SetName(QStringLiteral("Memo1"));
        auto *expected = static_cast<TfrxMemoView *>(serializer.ReadComponentStr(&expectedBand.band, source, diff));
        expected->SetName(QStringLiteral("Memo1"));

        EXPECT_EQ(MemoState(actual).replace(QString::number(quintptr(&band.band)), "parent").toStdString(),
                  MemoState(expected).replace(QString::number(quintptr(&expectedBand.band)), "parent").toStdString());
        EXPECT_EQ(band.band.ChildCount(), 1);
        EXPECT_EQ(prototypeBand.band.ChildCount(), 0);
    }
    // Most cases reach the comparison: only memos that refer to others are not reused.
    EXPECT_GT(reused, 300);
}

// The prepared pages store a memo as its source's text and the memo's difference from the memo
// read from that text: read back, the two make the memo again. The memos differ in what the
// difference holds (bounds, text, font, frame, colours, layout, format), often in nothing of
// the frame or the font.
TEST_F(MemoReuseTest, AMemoReadFromItsSourceAndItsDifferenceIsTheMemo)
{
    static const QStringList written = {
        "l", "t", "w", "h", "u", "Font.Name", "Font.Height", "Font.Color", "Font.Style", "Font.Charset",
        "ParentFont", "Frame.Typ", "Frame.Width", "Frame.Color", "Frame.Style", "Frame.LeftLine.Color",
        "Frame.BottomLine.Width", "Frame.DropShadow", "Frame.ShadowWidth", "Color", "HAlign", "VAlign",
        "Rotation", "WordWrap", "GapX", "GapY", "LineSpacing", "CharSpacing", "ParagraphGap", "Highlight.Active",
        "DisplayFormat.FormatStr", "DisplayFormat.Kind", "DisplayFormat.DecimalSeparator", "TagStr", "URL",
        "Visible", "Printable", "Tag", "Cursor", "Align", "BrushStyle", "Underlines", "RTLReading",
        "UseDefaultCharset"};
    std::vector<support::MemoAttribute> table;
    for (const support::MemoAttribute &a : support::MemoAttributes())
        if (written.contains(QString::fromLatin1(a.Name)))
            table.push_back(a);
    ASSERT_EQ(table.size(), size_t(written.size()));
    const auto attributes = [&](std::mt19937 &rng, int count) {
        QString text;
        for (int i = 0; i < count; ++i) {
            const support::MemoAttribute &a = table[rng() % table.size()];
            text += QStringLiteral(" %1=\"%2\"")
                        .arg(QString::fromLatin1(a.Name), QString::fromUtf8(a.Values[rng() % a.Values.size()]));
        }
        return text;
    };
    const auto state = [](TfrxComponent *memo) {
        TfrxXMLSerializer writer(nullptr);
        writer.WriteDefaultValues = true;
        return writer.ObjToXML(memo).toStdString();
    };
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        const QString source = QStringLiteral("TfrxMemoView") + attributes(rng, int(rng() % 8));
        const QString own = attributes(rng, int(rng() % 6));
        SCOPED_TRACE(QStringLiteral("seed %1: %2 |%3").arg(seed).arg(source, own).toStdString());
        TfrxXMLSerializer serializer(nullptr);
        Band band(int(rng() % 3));
        std::unique_ptr<TfrxComponent> templ(serializer.ReadComponentStr(&band.band, source));
        std::unique_ptr<TfrxComponent> memo(serializer.ReadComponentStr(&band.band, source + own));
        const QString diff = memo->Diff(templ.get());
        std::unique_ptr<TfrxComponent> read(serializer.ReadComponentStr(&band.band, source + diff));
        ASSERT_EQ(state(read.get()), state(memo.get())) << diff.toStdString();
    }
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

} // namespace
