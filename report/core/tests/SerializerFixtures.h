/*
 * Gives the serializer tests a small object tree that goes through saving and loading like a real
 * report. Each class names its properties in PublishProperties as getter and setter pairs, often
 * member pointers, with a default or a stored condition that decides whether the value is written.
 * The report adds what isn't a plain property: its collection goes through DefineProperties, and
 * names met while reading are resolved by searching the report. Test code builds or loads such a
 * tree, then compares bytes, references or counters. Loading by class name needs
 * RegisterTestClasses first.
 */
#pragma once

// Test classes with every kind of published property, a sub-object (the font), a string list, a
// picture, references, a collection kept in form records and a memo text; the report answers the
// serializer's questions as the report component does.

#include <memory>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "report/core/ObjectTree.h"
#include "report/core/Serializer.h"
#include "report/core/WideStrings.h"

namespace sfixture {

// The order must match the name list in TestKindType, which pairs names with values by position.
enum TTestKind { tkPlain, tkFancy, tkOdd };

inline const TTypeInfo *TestKindType()
{
    return TTypeInfo::Enumeration(QStringLiteral("TTestKind"), {"tkPlain", "tkFancy", "tkOdd"});
}

// An item of the report's collection: a string, numbers and a reference.
class TTestItem : public TCollectionItem
{
    KILNAR_CLASS(TTestItem, TCollectionItem)
public:
    explicit TTestItem(TCollection *c) : TCollectionItem(c) {}
    // Where a plain member stands in for both getter and setter, the same pointer is given twice.
    // A declared default has to equal the member's initial value, or an omitted property would
    // load as something else.
    static void PublishProperties(TPublisher<TTestItem> &p)
    {
        p.String("Caption", &TTestItem::Caption, &TTestItem::Caption);
        p.Integer("Amount", &TTestItem::Amount, &TTestItem::Amount).Default(0);
        p.Float("Rate", &TTestItem::Rate, &TTestItem::Rate);
        p.Object("Target", &TTestItem::Target, &TTestItem::Target);
        p.Var("Value", &TTestItem::Value, &TTestItem::Value);
    }
    QString Caption;
    qint32 Amount = 0;
    double Rate = 0;
    // A reference to an object elsewhere in the tree; the item doesn't delete it.
    TfrxComponent *Target = nullptr;
    Variant Value;
};

// The root of the test trees. It holds what the serializer asks a report for: the error list, the
// serializer now reading and the thread mode, which a test can set directly.
class TTestReport : public TfrxComponent
{
    KILNAR_CLASS(TTestReport, TfrxComponent)
public:
    explicit TTestReport(TComponent *owner = nullptr) : TfrxComponent(owner) {}
    static void PublishProperties(TPublisher<TTestReport> &p)
    {
        p.String("ReportName", &TTestReport::ReportName, &TTestReport::ReportName);
    }
    bool IsReport() const override { return true; }
    TStrings *ErrorList() override { return &Errors; }
    TfrxXMLSerializer *CurrentReader() const override { return Reader; }
    void SetCurrentReader(TfrxXMLSerializer *reader) override { Reader = reader; }
    bool WorkerThreadMode() const override { return Worker; }
    // The collection isn't published, so it travels as a form record written and read by the two
    // callbacks. The last argument keeps an empty collection out of the output.
    void DefineProperties(TFiler *filer) override
    {
        filer->DefineProperty(
            QStringLiteral("Variables"), [this](TReader *r) { frxReadCollection(&Variables, r, this); },
            [this](TWriter *w) { frxWriteCollection(&Variables, w, this); }, Variables.Count() > 0);
        // The same method serves reading and writing, and only a reader has names to resolve. The
        // handler captures the report, so the report must outlive the reader's use of it.
        if (auto *reader = dynamic_cast<TReader *>(filer))
            reader->OnAncestorNotFound = [this](TReader *, const QString &name, TComponent *&c) {
                c = FindObject(name);
            };
    }
    QString ReportName;
    TStringList Errors;
    TfrxXMLSerializer *Reader = nullptr;
    bool Worker = false;
    // The item class given here lets the collection create its items while reading.
    TCollection Variables{TTestItem::StaticClass()};
};

// A printable object with every property kind.
class TTestView : public TfrxReportComponent
{
    KILNAR_CLASS(TTestView, TfrxReportComponent)
public:
    explicit TTestView(TComponent *owner) : TfrxReportComponent(owner) {}
    // The order here is the order of publishing. A new property belongs here with a default equal
    // to its member's initial value: Shadow starts as true and declares true, so only false needs
    // writing.
    static void PublishProperties(TPublisher<TTestView> &p)
    {
        using V = TTestView;
        p.Float("Left", &V::Left, &V::SetLeft);
        p.Float("Top", &V::Top, &V::SetTop);
        p.Float("Width", &V::Width, &V::SetWidth);
        p.Float("Height", &V::Height, &V::SetHeight);
        p.Enum("Kind", TestKindType(), &V::Kind, &V::Kind).Default(tkPlain);
        p.Set("Restrictions", RestrictionsType(), &V::Restrictions, &V::SetRestrictions)
            .Default(TfrxRestrictions{});
        p.Char("Letter", &V::Letter, &V::Letter).Default(QChar(u'A'));
        p.Integer("Color", &V::Color, &V::Color);
        p.Boolean("Shadow", &V::Shadow, &V::Shadow).Default(true);
        p.String("Description", &V::Description, &V::SetDescription);
        p.String("Hint", &V::Hint, &V::Hint);
        p.Var("Value", &V::Value, &V::Value);
        p.Object("DataSet", &V::DataSet, &V::DataSet);
        // Whether the font is written is asked at run time through the component's own
        // IsFontStored, as an object has no default to compare with.
        p.Object("Font", &V::Font, &V::SetFont).Stored(&V::IsFontStored);
        p.Boolean("ParentFont", &V::ParentFont, &V::SetParentFont).Default(true);
        p.Object("Lines", &V::GetLines, &V::SetLines).Stored(&V::LinesStored);
        // No setter: the picture object is created with the view and never replaced through this
        // property; its data is read into the existing object.
        p.Object("Picture", &V::GetPicture).Stored(&V::PictureStored);
        p.Boolean("Visible", &V::Visible, &V::SetVisible).Default(true);
        // A second name for Color with a getter only. Not being stored, it must not show up in the
        // output beside "Color".
        p.Integer("ReadOnly", &V::Color).Stored(false);
    }
    void Draw(TCanvas *, Extended, Extended, Extended, Extended) override {}
    void Loaded() override
    {
        TfrxReportComponent::Loaded();
        // Lets a test check how often loading finished for this object; the base method runs
        // first.
        ++LoadedCalls;
    }
    TStringList *GetLines() const { return Lines.get(); }
    // Copies the content into the view's own list, so the caller keeps its list and the pointer
    // from GetLines stays valid.
    void SetLines(TStringList *l) { Lines->Assign(l); }
    TPicture *GetPicture() const { return Picture.get(); }
    // WithLines forces the property out even when the list is empty, a case that the count alone
    // would leave out.
    bool LinesStored() const { return WithLines || Lines->Count() > 0; }
    // A picture object exists from the start, so its graphic, not the pointer, tells whether there
    // is something to store.
    bool PictureStored() const { return Picture->Graphic() != nullptr; }

    TTestKind Kind = tkPlain;
    QChar Letter = u'A';
    qint32 Color = 0;
    bool Shadow = true;
    QString Hint;
    Variant Value;
    TfrxComponent *DataSet = nullptr;
    std::unique_ptr<TStringList> Lines = std::make_unique<TStringList>();
    std::unique_ptr<TPicture> Picture = std::make_unique<TPicture>();
    bool WithLines = false;
    int LoadedCalls = 0;
};

// A text object: its lines travel as the memo text.
class TTestMemo : public TTestView
{
    KILNAR_CLASS(TTestMemo, TTestView)
public:
    explicit TTestMemo(TComponent *owner) : TTestView(owner) {}
    bool IsMemo() const override { return true; }
    QString GetMemoText() const override { return Memo.GetTextStr(); }
    void SetMemoText(const QString &text) override { Memo.SetTextStr(text); }
    TWideStrings Memo;
};

// A container (a page or band) with geometry only.
class TTestBand : public TfrxComponent
{
    KILNAR_CLASS(TTestBand, TfrxComponent)
public:
    explicit TTestBand(TComponent *owner) : TfrxComponent(owner) {}
    static void PublishProperties(TPublisher<TTestBand> &p)
    {
        p.Float("Left", &TTestBand::Left, &TTestBand::SetLeft);
        p.Float("Top", &TTestBand::Top, &TTestBand::SetTop);
        p.Float("Width", &TTestBand::Width, &TTestBand::SetWidth);
        p.Float("Height", &TTestBand::Height, &TTestBand::SetHeight);
    }
    void Loaded() override
    {
        TfrxComponent::Loaded();
        ++LoadedCalls;
    }
    int LoadedCalls = 0;
};

// Registered, but no report object (as a frame or a style item is).
class TTestFrameLike : public TPersistent
{
    KILNAR_CLASS(TTestFrameLike, TPersistent)
public:
    TTestFrameLike() = default;
};

// A memory stream holding the bytes, positioned at their start.
inline void SetBytes(TMemoryStream &stream, const QByteArray &bytes)
{
    stream.Clear();
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
}

// TTestItem is left out, since its collection already holds the class. A new component class that
// a template names must be added here.
inline void RegisterTestClasses()
{
    RegisterClasses({TTestReport::StaticClass(), TTestView::StaticClass(), TTestMemo::StaticClass(),
                     TTestBand::StaticClass(), TTestFrameLike::StaticClass()});
}

}  // namespace sfixture
