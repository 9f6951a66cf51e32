#pragma once

// Small stand-ins for the report, its pages, bands and views: each answers the base's questions
// the way the real class does, and the view classes bear real class names so that their NameBase
// is the one the report's objects get.

#include "platform/rtl/TypeInfo.h"
#include "report/core/ObjectTree.h"

namespace fixture {

class TestReport : public TfrxComponent
{
    KILNAR_CLASS(TestReport, TfrxComponent)
public:
    using TfrxComponent::TfrxComponent;
    bool IsReport() const override { return true; }
    bool StoresChildrenInForm() const override { return StoreInDFM; }
    bool StoreInDFM = true;
};

class TestPage : public TfrxComponent
{
    KILNAR_CLASS(TestPage, TfrxComponent)
public:
    using TfrxComponent::TfrxComponent;
    bool IsPage() const override { return true; }
};

class TestDialogPage : public TestPage
{
    KILNAR_CLASS(TestDialogPage, TestPage)
public:
    using TestPage::TestPage;
    bool IsDialogPage() const override { return true; }
};

// A data band: always writes its top.
class TfrxMasterData : public TfrxComponent
{
    KILNAR_CLASS(TfrxMasterData, TfrxComponent)
public:
    using TfrxComponent::TfrxComponent;
    bool DiffAlwaysWritesTop() const override { return true; }
};

// A view with an Align, publishing its geometry and font as views do.
class TfrxCheckBoxView : public TfrxReportComponent
{
    KILNAR_CLASS(TfrxCheckBoxView, TfrxReportComponent)
public:
    using TfrxReportComponent::TfrxReportComponent;
    static void PublishProperties(TPublisher<TfrxCheckBoxView> &p)
    {
        using V = TfrxCheckBoxView;
        p.Float("Left", &V::Left, &V::SetLeft);
        p.Float("Top", &V::Top, &V::SetTop);
        p.Float("Width", &V::Width, &V::SetWidth);
        p.Float("Height", &V::Height, &V::SetHeight);
        p.Object("Font", &V::Font, &V::SetFont).Stored(&V::IsFontStored);
        p.Boolean("ParentFont", &V::ParentFont, &V::SetParentFont).Default(true);
    }
    bool IsView() const override { return true; }
    TfrxAlign GetAlign() const override { return Align; }
    void Draw(TCanvas *, Extended, Extended, Extended, Extended) override {}
    TfrxAlign Align = baNone;
};

// A memo: sizing its own width, it never writes " w=".
class TfrxMemoView : public TfrxCheckBoxView
{
    KILNAR_CLASS(TfrxMemoView, TfrxCheckBoxView)
public:
    using TfrxCheckBoxView::TfrxCheckBoxView;
    bool DiffWritesWidth() const override { return !AutoWidth; }
    bool AutoWidth = false;
};

}  // namespace fixture
