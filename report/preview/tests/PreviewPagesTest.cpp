// The prepared-page store on hand-built design pages: aliases and source objects, what a page
// element holds and how pages rebuild, the page cache, the swap file, passes, keep-together,
// editing, and the errors that reach the caller.

#include "report/preview/tests/PreviewPagesKit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/rtl/SysUtils.h"
#include "report/core/CheckBoxView.h"
#include "report/core/Serializer.h"

using namespace kit;

namespace {

class PreviewPages : public Store
{
};

} // namespace

TEST_F(PreviewPages, AliasesFollowTheWalkAndTheTableStaysUnique)
{
    TfrxReportPage *page1 = DesignPage(QStringLiteral("Page1"));
    auto *band1 = Make<TfrxMasterData>(page1, QStringLiteral("MasterData1"), 0, 20, 700, 40);
    auto *memo1 = Make<TfrxMemoView>(band1, QStringLiteral("Memo1"));
    auto *memo2 = Make<TfrxMemoView>(band1, QStringLiteral("Memo2"));
    auto *band2 = Make<TfrxPageFooter>(page1, QStringLiteral("PageFooter1"), 0, 900, 700, 40);
    auto *memo3 = Make<TfrxMemoView>(band2, QStringLiteral("Memo3"));
    auto *check = Make<TfrxCheckBoxView>(band2, QStringLiteral("CheckBox1"));
    memo1->SetDataField(QStringLiteral("Name"));
    TfrxReportPage *page2 = DesignPage(QStringLiteral("Page2"));
    auto *memo4 = Make<TfrxMemoView>(page2, QStringLiteral("Memo4"));

    pages()->AddSourcePage(page1);
    pages()->AddSourcePage(page2);

    const QList<std::pair<TfrxComponent *, const char *>> expected = {
        {band1, "b1"}, {memo1, "m1"}, {memo2, "m2"}, {band2, "b2"}, {memo3, "m3"}, {check, "c1"}, {memo4, "m4"}};
    for (const auto &[design, alias] : expected) {
        SCOPED_TRACE(design->Name().toStdString());
        EXPECT_EQ(design->SourceAlias(), QLatin1String(alias));
        TfrxComponent *clone = design->SourceObject();
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->SourceObject(), design);
        EXPECT_EQ(clone->SourceAlias(), QLatin1String(alias));
        EXPECT_EQ(pages()->Dictionary()->GetObject(QString::fromLatin1(alias).toUpper()), clone);
    }
    EXPECT_EQ(pages()->Dictionary()->GetSourceName(QStringLiteral("m4")), u"Page1.Memo4");
    EXPECT_EQ(pages()->Dictionary()->GetSourceName(QStringLiteral("b2")), u"Page0.PageFooter1");
    EXPECT_EQ(pages()->Dictionary()->GetObject(QStringLiteral("m9")), nullptr);
    EXPECT_EQ(pages()->Dictionary()->Names(),
              QStringList({QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("c1"), QStringLiteral("m1"),
                           QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m4")}));

    // A source object keeps its whole text, or only its class when it is always written whole;
    // a memo source loses its data binding, the design object keeps it.
    EXPECT_TRUE(memo2->SourceObject()->NameBase().startsWith(u"TfrxMemoView "));
    EXPECT_EQ(check->SourceObject()->NameBase(), u"TfrxCheckBoxView");
    EXPECT_EQ(static_cast<TfrxView *>(memo1->SourceObject())->DataField(), u"");
    EXPECT_EQ(memo1->DataField(), u"Name");
    EXPECT_EQ(pages()->SourcePage(1)->SourceObject(), page2);
    pages()->Finish();
    EXPECT_EQ(pages()->SourcePage(1)->SourceObject(), nullptr);
}

TEST(PreviewDictionary, UniqueNamesHalveFromTenThousandThenCountUp)
{
    struct Case
    {
        QList<int> taken;
        const char *next;
    };
    QList<int> first40;
    for (int i = 1; i <= 40; ++i)
        first40 << i;
    const QList<Case> cases = {{{}, "x1"}, {{1, 2, 3}, "x4"}, {{2}, "x3"}, {first40, "x41"}, {{10000}, "x10001"},
                               {{1, 2, 625, 626}, "x627"}};
    for (const Case &c : cases) {
        TfrxDictionary dictionary;
        for (int n : c.taken)
            dictionary.Add(QStringLiteral("x%1").arg(n), QString(), nullptr);
        EXPECT_EQ(dictionary.CreateUniqueName(QStringLiteral("x")), QLatin1String(c.next));
    }
}

TEST_F(PreviewPages, SourceClonesCarryNoPictureAndSkipHiddenKinds)
{
    TfrxReportPage *page = DesignPage(QStringLiteral("Page1"));
    auto *band = Make<TfrxMasterData>(page, QStringLiteral("MasterData1"), 0, 20, 700, 40);
    auto *picture = Make<TfrxPictureView>(band, QStringLiteral("Picture1"));
    LoadPicture(picture, PngBytes(4, 3));
    auto *control = Make<TfrxMemoView>(band, QStringLiteral("Control1"));
    control->SetObjectStyle(control->ObjectStyle() - TfrxComponentStyle{csPreviewVisible});
    auto *inner = Make<TfrxMemoView>(control, QStringLiteral("Inner1"));

    pages()->AddSourcePage(page);

    auto *clone = static_cast<TfrxPictureView *>(picture->SourceObject());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Picture()->Graphic(), nullptr);
    EXPECT_NE(picture->Picture()->Graphic(), nullptr);
    EXPECT_TRUE(picture->PictureStored);
    EXPECT_EQ(control->SourceObject(), nullptr);
    EXPECT_EQ(inner->SourceObject(), nullptr);
    EXPECT_EQ(band->SourceObject()->ChildCount(), 1);
}

// The element of a page: differences against the source, an invisible object and an object that
// is never shown with its child absent, a run-time object whole under its class name.
TEST_F(PreviewPages, PageElementHoldsDifferencesAndRebuilds)
{
    TfrxReportPage *page = DesignPage(QStringLiteral("Page1"));
    auto *band = Make<TfrxMasterData>(page, QStringLiteral("MasterData1"), 0, 20, 700, 40);
    auto *memo = Make<TfrxMemoView>(band, QStringLiteral("Memo1"), 10, 5, 200, 20);
    memo->SetText(QStringLiteral("Template"));
    auto *hidden = Make<TfrxMemoView>(band, QStringLiteral("Hidden1"), 300, 5);
    auto *control = Make<TfrxMemoView>(band, QStringLiteral("Control1"), 400, 5);
    control->SetObjectStyle(control->ObjectStyle() - TfrxComponentStyle{csPreviewVisible});
    Make<TfrxMemoView>(control, QStringLiteral("Inner1"));
    pages()->AddSourcePage(page);
    pages()->BeginPass();

    hidden->SetVisible(false);
    memo->SetText(QStringLiteral("Printed"));
    band->SetTop(60);
    auto *runtime = Make<TfrxMemoView>(band, QStringLiteral("Runtime1"), 500, 5, 50, 20);
    runtime->SetText(QStringLiteral("Made"));
    pages()->AddPage(page);
    pages()->AddObject(band);

    EXPECT_EQ(ElementText(element(0)),
              QStringLiteral("<page0><b1 t=\"60\"><m1 u=\"Printed\"/>"
                             "<TfrxMemoView Left=\"500\" Top=\"5\" Width=\"50\" Height=\"20\" Text=\"Made\"/>"
                             "</b1></page0>"));

    TfrxReportPage *rebuilt = pages()->GetPage(0);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->Name(), u"Page1");
    ASSERT_EQ(rebuilt->ChildCount(), 1);
    TfrxComponent *rebuiltBand = rebuilt->Child(0);
    EXPECT_EQ(rebuiltBand->ClassName(), u"TfrxMasterData");
    EXPECT_EQ(rebuiltBand->Name(), u"MasterData1");
    EXPECT_EQ(rebuiltBand->Top(), 60);
    ASSERT_EQ(rebuiltBand->ChildCount(), 2);
    EXPECT_EQ(rebuiltBand->Child(0)->Name(), u"Memo1");
    EXPECT_EQ(rebuiltBand->Child(0)->GetMemoText(), memo->GetMemoText());
    EXPECT_EQ(rebuiltBand->Child(0)->Left(), 10);
    EXPECT_EQ(rebuiltBand->Child(1)->ClassName(), u"TfrxMemoView");
    EXPECT_EQ(rebuiltBand->Child(1)->AllDiff(nullptr), runtime->AllDiff(nullptr));
    EXPECT_EQ(pages()->Dictionary()->GetObject(QStringLiteral("TfrxMemoView")), nullptr);
}
