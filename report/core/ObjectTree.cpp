/*
 * Keeps the tree of report objects consistent while objects are made, moved, renamed, aligned and
 * destroyed, and writes how an object differs from its template as attribute text. Child lists
 * change in SetParent, which the constructor and the destructor go through as well. A font change
 * travels downwards: the font's notification reaches FontChanged, which hands the font to the
 * children that follow it, and their own notifications carry it further. Sizes and positions set
 * by AlignChildren and AfterPrint pass the same restriction check as a direct setter call.
 * BeforePrint has to run before AfterPrint, which puts back the bounds saved there.
 */
#include "report/core/ObjectTree.h"

#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Resources.h"
#include "report/core/XMLDocument.h"

// The names stand in the declaration order of TfrxRestriction; a change to the enum has to be made
// here too.
const TTypeInfo *RestrictionsType()
{
    return TTypeInfo::Set(
        "TfrxRestrictions",
        TTypeInfo::Enumeration("TfrxRestriction",
                               {"rfDontModify", "rfDontSize", "rfDontMove", "rfDontDelete", "rfDontEdit"}));
}

const TTypeInfo *AlignType()
{
    return TTypeInfo::Enumeration("TfrxAlign",
                                  {"baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom", "baClient"});
}

QString frxNameBaseOf(const QString &className)
{
    QString result = className;
    // Both searches respect letter case and match anywhere in the text, not just at its ends. The
    // second one works on the already shortened name: "TfrxViewerPage" becomes "ViewerPage" and
    // then "erPage".
    int i = result.indexOf(QLatin1String("Tfrx"));
    if (i >= 0)
        result.remove(i, 4);
    i = result.indexOf(QLatin1String("View"));
    if (i >= 0)
        result.remove(i, 4);
    return result;
}

namespace {

// Geometry differs when the values are more than 1e-4 apart; a difference of exactly 1e-4 counts
// as equal. Doubles hold a decimal difference such as 20.0001 - 20 only to a few units in the last
// place of the operands, so that much slack goes with the limit.
bool Differs(Extended a, Extended b)
{
    if (a == b)
        return false;
    // The slack grows with the larger operand; the 1 in the maximum keeps it from vanishing for
    // values near zero. For 20.0001 against 20 it is about 3.6e-14, far below the limit itself.
    const Extended slack =
        8 * std::numeric_limits<Extended>::epsilon() * std::max({Extended(1), std::abs(a), std::abs(b)});
    return std::abs(a - b) > 1e-4 + slack;
}

// The value is copied as it stands, so text that may hold quotes or markup must be encoded by the
// caller.
void AppendItem(QString &text, QLatin1StringView name, const QString &value)
{
    // Room grows by doubling while an object's items are written; the prepared pages keep the
    // finished text squeezed to its size.
    const qsizetype at = text.size();
    // The 4 counts the space, the equals sign and the two quotes: name "l" with value "20" needs 1
    // + 2 + 4 = 7 characters.
    const qsizetype size = at + name.size() + value.size() + 4;
    if (at == 0) {
        text = QString(size, Qt::Uninitialized); // the first item: room for it alone
    } else {
        // With a capacity of 10 and 14 characters needed, room for 20 is reserved, so a run of
        // short items does not reallocate for each one.
        if (size > text.capacity())
            text.reserve(std::max(size, 2 * text.capacity()));
        // The resize has to come before the write pointer is taken, because growing may move the
        // buffer.
        text.resize(size);
    }
    // Written in place: the names are short and plain.
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + at;
    *out++ = u' ';
    // Going through uchar keeps a character above 127 from being sign-extended into a wrong UTF-16
    // unit.
    for (const char c : name)
        *out++ = char16_t(uchar(c));
    *out++ = u'=';
    *out++ = u'"';
    std::copy_n(reinterpret_cast<const char16_t *>(value.constData()), value.size(), out);
    // The pointer was not advanced by the copy, so this index is the last character of the resized
    // text.
    out[value.size()] = u'"';
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

TComponent *TfrxComponent::ClassLibraryOwner(TComponent *owner)
{
    // Called from the initializer list, before this object's base exists, so it can look at
    // nothing but the given owner.
    if (owner && owner->Is<TfrxComponent>())
        return static_cast<TfrxComponent *>(owner)->GetReport();
    return owner;
}

TfrxComponent::TfrxComponent(TComponent *owner)
    : TComponent(ClassLibraryOwner(owner))
{
    // The defaults are set before the notification is connected, so they do not count as a font of
    // the object's own.
    FFont.SetName(QStringLiteral("Arial"));
    FFont.SetSize(10);
    FFont.SetColor(clBlack);
    FFont.SetCharset(frxCharset);
    FFont.SetPixelsPerInch(96);
    FFont.OnChange = [this](TObject *) { FontChanged(); };
    // There is no parent yet, so this just records the wish to follow one; the SetParent call
    // below then copies the parent's font.
    SetParentFont(true);
    if (owner && owner->Is<TfrxComponent>())
        SetParent(static_cast<TfrxComponent *>(owner));
}

TfrxComponent::TfrxComponent(TComponent *owner, quint16)
    : TfrxComponent(owner)
{
    FInDesigner = true;
}

TfrxComponent::~TfrxComponent()
{
    // The notification captures this object and must not fire while it is being torn down.
    FFont.OnChange = nullptr;
    // Leaving the parent's list here is what FreeChildren relies on when it deletes a child.
    // Virtual calls made from this destructor run this class's versions, not a subclass's.
    SetParent(nullptr);
    Clear();
    // Children kept by Clear (from an ancestor template) go with their parent as well; left
    // behind they would point at a parent that no longer exists.
    FreeChildren(false);
}

void TfrxComponent::FreeChildren(bool keepAncestors)
{
    // The index moves only past kept children, since a deleted one leaves its place to the next.
    // With A, B (ancestor) and C: A goes, B moves to 0, is cleared and kept, then C is deleted at
    // 1. If a child's destructor did not remove it from the list, the loop would meet the freed
    // pointer again.
    int i = 0;
    while (i < FObjects.Count()) {
        TfrxComponent *c = Child(i);
        if (keepAncestors && c->ComponentState().Contains(csAncestor)) {
            c->Clear();
            ++i;
        } else {
            delete c;  // its destructor takes it out of the list
        }
    }
}

void TfrxComponent::Clear()
{
    FreeChildren(true);
}

bool frxSameFontValues(const TFont &a, const TFont &b)
{
    // Height and resolution are compared instead of the size that follows from them. The name
    // comes last, so strings are compared only when all the other values agree.
    return a.Height() == b.Height() && a.Color() == b.Color() && a.Style() == b.Style()
           && a.Charset() == b.Charset() && a.Pitch() == b.Pitch() && a.PixelsPerInch() == b.PixelsPerInch()
           && a.Orientation() == b.Orientation() && a.Name() == b.Name();
}

void frxCopyFontValues(TFont *to, const TFont &from)
{
    if (frxSameFontValues(*to, from))
        return;
    // A moved-from event is not guaranteed to be empty, hence the explicit reset. Without it the
    // setters below could call FontChanged, which clears ParentFont and pushes half-copied values
    // to the children.
    TNotifyEvent notify = std::move(to->OnChange);
    to->OnChange = nullptr;
    to->SetPixelsPerInch(from.PixelsPerInch());
    to->SetName(from.Name());
    to->SetHeight(from.Height());
    to->SetColor(from.Color());
    to->SetStyle(from.Style());
    to->SetCharset(from.Charset());
    to->SetPitch(from.Pitch());
    to->SetOrientation(from.Orientation());
    to->OnChange = std::move(notify);
}

// Fields are written directly, so neither design restrictions nor the checks of SetName apply.
// Parent and child list are left alone, and SourceObject and HomeBand are copied as plain
// pointers.
void TfrxComponent::TakeStateOf(const TfrxComponent &like)
{
    if (Name() != like.Name())
        ChangeName(like.Name());
    SetTag(like.Tag());
    // Copied without notification, so the children and the ParentFont flag are not touched here;
    // the flag is taken from the source further down.
    frxCopyFontValues(&FFont, like.FFont);
    if (FAllObjects.Count() > 0)
        FAllObjects.Clear();
    FLeft = like.FLeft;
    FTop = like.FTop;
    FWidth = like.FWidth;
    FHeight = like.FHeight;
    FParentFont = like.FParentFont;
    FGroupIndex = like.FGroupIndex;
    FInDesigner = like.FInDesigner;
    FLoading = like.FLoading;
    FPrintingPage = like.FPrintingPage;
    FWriting = like.FWriting;
    FRestrictions = like.FRestrictions;
    FVisible = like.FVisible;
    frxAssignString(FDescription, like.FDescription);
    FFromAncestor = like.FFromAncestor;
    FObjectStyle = like.FObjectStyle;
    frxAssignString(FSourceAlias, like.FSourceAlias);
    frxAssignString(FNameBase, like.FNameBase);
    FSourceObject = like.FSourceObject;
    FSavedBounds = like.FSavedBounds;
    FHomeBand = like.FHomeBand;
}

// ---- tree ------------------------------------------------------------------------------------

void TfrxComponent::SetParent(TfrxComponent *parent)
{
    if (FParent != parent) {
        // The whole chain above the new parent is checked before anything changes, so the
        // exception leaves both child lists intact. If A holds B, moving A into B walks from B up
        // to A and stops there.
        for (TfrxComponent *p = parent; p; p = p->FParent)
            if (p == this)
                throw EComponentError(
                    QStringLiteral("%1 cannot be placed inside itself or inside one of its children")
                        .arg(Name().isEmpty() ? ClassName() : Name()));
        if (FParent)
            FParent->FObjects.Remove(this);
        if (parent)
            parent->FObjects.Add(this);
    }
    FParent = parent;
    // A following object takes the new parent's font, while for one with its own font the flag is
    // merely stored again. This also runs when the parent is unchanged. An object taken out of the
    // tree keeps the font it had last.
    if (FParent)
        SetParentFont(FParentFont);
}

void TfrxComponent::CollectDescendants(TList *list) const
{
    for (int i = 0; i < FObjects.Count(); ++i) {
        TfrxComponent *c = Child(i);
        list->Add(c);
        c->CollectDescendants(list);
    }
}

TList *TfrxComponent::GetAllObjects()
{
    // The list is a member reused by every call on this object: a later GetAllObjects or
    // FindObject refills it under a caller still walking it. It holds plain pointers and does not
    // notice when a descendant is freed.
    FAllObjects.Clear();
    CollectDescendants(&FAllObjects);
    return &FAllObjects;
}

TfrxComponent *TfrxComponent::FindObject(const QString &name)
{
    // The search covers descendants, not the object itself. An empty name matches the first
    // unnamed descendant.
    TList *all = GetAllObjects();
    for (int i = 0; i < all->Count(); ++i) {
        auto *c = all->Item<TfrxComponent>(i);
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

const TfrxComponent *TfrxComponent::FindUp(bool (TfrxComponent::*test)() const) const
{
    // Calling through a pointer to a virtual member still reaches the override, so a later class's
    // answer counts.
    for (const TfrxComponent *p = this; p; p = p->FParent)
        if ((p->*test)())
            return p;
    return nullptr;
}

TfrxComponent *TfrxComponent::GetPage() const
{
    return const_cast<TfrxComponent *>(FindUp(&TfrxComponent::IsPage));
}

TfrxComponent *TfrxComponent::GetReport() const
{
    // Asked several times for every object printed: the question is put directly, not through
    // FindUp's member pointer.
    for (const TfrxComponent *p = this; p; p = p->FParent)
        if (p->IsReport())
            return const_cast<TfrxComponent *>(p);
    return nullptr;
}

void TfrxComponent::GetChildren(const std::function<void(TComponent *)> &proc, TComponent *)
{
    if (!StoresChildrenInForm())
        return;
    for (int i = 0; i < FObjects.Count(); ++i)
        proc(Child(i));
}

// ---- geometry --------------------------------------------------------------------------------

void TfrxComponent::SetRestricted(Extended &field, Extended value, TfrxRestriction restriction)
{
    // The refusal is silent: the field keeps its old value, and a caller who needs to know has to
    // read it back.
    if (!(FInDesigner && FRestrictions.Contains(restriction)))
        field = value;
}

void TfrxComponent::SetLeft(Extended value)
{
    SetRestricted(FLeft, value, rfDontMove);
}

void TfrxComponent::SetTop(Extended value)
{
    SetRestricted(FTop, value, rfDontMove);
}

void TfrxComponent::SetWidth(Extended value)
{
    SetRestricted(FWidth, value, rfDontSize);
}

void TfrxComponent::SetHeight(Extended value)
{
    SetRestricted(FHeight, value, rfDontSize);
}

void TfrxComponent::SetBounds(Extended left, Extended top, Extended width, Extended height)
{
    // The four setters decide separately: under rfDontMove in the designer the position stays
    // while the new size is still stored.
    SetLeft(left);
    SetTop(top);
    SetWidth(width);
    SetHeight(height);
}

Extended TfrxComponent::AbsLeft() const
{
    // Recursion ends below a dialog page, whose own position is not added. Elsewhere positions add
    // up: an object at 10 in a band at 5 on a page at 0 gives 15.
    if (!FParent || FParent->IsDialogPage())
        return FLeft;
    return FLeft + FParent->AbsLeft();
}

Extended TfrxComponent::AbsTop() const
{
    if (!FParent || FParent->IsDialogPage())
        return FTop;
    return FTop + FParent->AbsTop();
}

void TfrxComponent::AlignChildren()
{
    struct Entry
    {
        QString key;
        TfrxComponent *view;
    };
    // A fixed format keeps the sort keys independent of the system's decimal separator.
    static const TFormatSettings dot = TFormatSettings::English();
    std::vector<Entry> views;
    for (int i = 0; i < FObjects.Count(); ++i) {
        TfrxComponent *c = Child(i);
        if (!c->IsView())
            continue;
        // Negative positions first, by magnitude, then the others in ascending order.
        const QString key = (c->FLeft >= 0 ? QStringLiteral("1") : QStringLiteral("0")) +
                            Format(QStringLiteral("%9.2f"), {std::abs(c->FLeft)}, dot);
        // The keys are taken before any view moves, so the order stays the same through both
        // neighbour passes. Padding to nine characters makes text order follow numeric order: 5
        // gives "1     5.00", which sorts before "1    40.00" because a space precedes a digit.
        // Positions equal to two decimals keep their insertion order thanks to the stable sort.
        views.push_back({key, c});
    }
    std::stable_sort(views.begin(), views.end(), [](const Entry &a, const Entry &b) {
        return QString::compare(a.key, b.key, Qt::CaseSensitive) < 0;
    });

    // Neither lies wholly below the other; touching counts as apart.
    auto overlapsVertically = [](const TfrxComponent *a, const TfrxComponent *b) {
        // With a at top 0 and height 20, b at top 20 is apart, since 20 < 19.9999 fails; b at top
        // 19 overlaps. The 1e-4 absorbs rounding in stacked rows.
        const Extended at = a->AbsTop(), bt = b->AbsTop();
        return at < bt + b->FHeight - 1e-4 && bt < at + a->FHeight - 1e-4;
    };
    const int n = int(views.size());

    // Going from left to right means a left neighbour has already been placed. Views 50 and 30
    // wide in one row, both baLeft, end up at 0 and 50.
    for (int i = 0; i < n; ++i) {
        TfrxComponent *v = views[i].view;
        const TfrxAlign align = v->GetAlign();
        if (align != baLeft && align != baWidth)
            continue;
        TfrxComponent *neighbour = nullptr;
        for (int j = i - 1; j >= 0 && !neighbour; --j) {
            TfrxComponent *c = views[j].view;
            // Views may have moved since the sort, so the current position decides whether the
            // candidate still begins to the left.
            if (align == baWidth && c->FLeft > v->FLeft)
                continue;
            if (overlapsVertically(v, c))
                neighbour = c;
        }
        v->SetLeft(neighbour ? neighbour->FLeft + neighbour->FWidth : 0);
    }

    // Going from right to left settles right neighbours first. It has to follow the left pass,
    // because a baWidth view keeps its left edge from there and stretches to the right one: in a
    // parent 200 wide, a baRight view 40 wide goes to 160, and a baWidth view starting at 50
    // becomes 160 - 50 = 110 wide.
    for (int i = n - 1; i >= 0; --i) {
        TfrxComponent *v = views[i].view;
        const TfrxAlign align = v->GetAlign();
        if (align != baRight && align != baWidth)
            continue;
        TfrxComponent *neighbour = nullptr;
        for (int j = i + 1; j < n && !neighbour; ++j) {
            TfrxComponent *c = views[j].view;
            if (align == baWidth && c->FLeft + c->FWidth < v->FLeft + v->FWidth)
                continue;
            if (overlapsVertically(v, c))
                neighbour = c;
        }
        const Extended edge = neighbour ? neighbour->FLeft : FWidth;
        if (align == baRight)
            v->SetLeft(edge - v->FWidth);
        else
            v->SetWidth(edge - v->FLeft);
    }

    // These alignments depend on the parent's size alone, so neighbours and order play no part.
    for (int i = 0; i < FObjects.Count(); ++i) {
        TfrxComponent *v = Child(i);
        if (!v->IsView())
            continue;
        switch (v->GetAlign()) {
        case baCenter:
            // Centring is horizontal only. A view wider than its parent gets a negative left: (200
            // - 300) / 2 = -50.
            v->SetLeft((FWidth - v->FWidth) / 2);
            break;
        case baBottom:
            v->SetTop(FHeight - v->FHeight);
            break;
        case baClient:
            v->SetLeft(0);
            v->SetTop(0);
            v->SetWidth(FWidth);
            v->SetHeight(FHeight);
            break;
        default:
            break;
        }
    }
}

// ---- font ------------------------------------------------------------------------------------

void TfrxComponent::SetFont(TFont *font)
{
    FFont.Assign(font);
    FParentFont = false;
}

void TfrxComponent::SetParentFont(bool value)
{
    // SetFont clears ParentFont, so the flag has to be written after it. Without a parent the flag
    // is just kept until SetParent finds one.
    if (value && FParent)
        SetFont(&FParent->FFont);
    FParentFont = value;
}

void TfrxComponent::FontChanged()
{
    // Editing the font in place through Font() ends up here too, which is how such an edit
    // detaches the object from its parent's font.
    FParentFont = false;
    for (int i = 0; i < FObjects.Count(); ++i) {
        TfrxComponent *c = Child(i);
        // SetParentFont changes the child's font, whose own notification runs this method for the
        // child; that is how the font reaches deeper levels.
        if (c->FParentFont)
            c->SetParentFont(true);
    }
}

// ---- state -----------------------------------------------------------------------------------

void TfrxComponent::SetVisible(bool value)
{
    FVisible = value;
}

QString TfrxComponent::NameBase() const
{
    return FNameBase.isEmpty() ? frxNameBaseOf(ClassName()) : FNameBase;
}

bool TfrxComponent::IsLoading() const
{
    return FLoading || ComponentState().Contains(csLoading);
}

bool TfrxComponent::IsAncestor() const
{
    return ComponentState().Contains(csAncestor) || FFromAncestor;
}

// ---- names -----------------------------------------------------------------------------------

void TfrxComponent::SetName(const QString &name)
{
    if (name.compare(Name(), Qt::CaseInsensitive) == 0)
        return;
    // Clearing a name skips both report checks, so a report can hold several unnamed objects.
    if (!name.isEmpty()) {
        if (TfrxComponent *report = GetReport()) {
            // This rebuilds the report's full descendant list, so the cost of a rename grows with
            // the size of the report.
            TfrxComponent *other = report->FindObject(name);
            if (other && other != this)
                throw EDuplicateName(frxResources()->Get(QStringLiteral("prDupl")));
            if (IsAncestor())
                throw Exception(Format(frxResources()->Get(QStringLiteral("clCantRen")), {Name()}));
        }
    }
    TComponent::SetName(name);
}

void TfrxComponent::TakeName(const QString &name)
{
    if (Owner() || GetReport()) {
        SetName(name);
        return;
    }
    // A copy made like its source bears the name already: the same string, nothing to compare.
    const QString &current = Name();
    if (name.constData() == current.constData() && name.size() == current.size())
        return;
    // A change of letter case alone is dropped here as well, in line with SetName.
    if (name.compare(current, Qt::CaseInsensitive) != 0)
        ChangeName(name);
}

void TfrxComponent::CreateUniqueName()
{
    TStringList names;
    // Find needs a sorted list, and ignoring case matches the way SetName detects duplicates.
    names.SetSorted(true);
    names.SetDuplicates(dupIgnore);
    names.SetCaseSensitive(false);
    auto collect = [&names](TList *list) {
        for (int i = 0; i < list->Count(); ++i)
            names.Add(list->Item<TfrxComponent>(i)->Name());
    };
    // Without a report, only the direct parent's descendants are consulted, not the rest of the
    // tree. The object's own present name is collected too, so a lone Memo1 becomes Memo2.
    if (TfrxComponent *report = GetReport())
        collect(report->GetAllObjects());
    else if (FParent)
        collect(FParent->GetAllObjects());
    // Objects of the same owner outside the tree hold their names too.
    if (Owner())
        for (int i = 0; i < Owner()->ComponentCount(); ++i)
            names.Add(Owner()->Components(i)->Name());

    const QString base = NameBase();
    // The first gap is taken: with Memo1, memo2 and Memo4 in use the result is Memo3. The list is
    // finite, so a free number turns up.
    for (int n = 1;; ++n) {
        const QString candidate = base + QString::number(n);
        int index;
        if (!names.Find(candidate, index)) {
            SetName(candidate);
            return;
        }
    }
}

// ---- attribute text --------------------------------------------------------------------------

QString TfrxComponent::InternalDiff(TfrxComponent *templ)
{
    // Each item brings its own leading space, so the text can follow other attributes directly. An
    // object at left 30 whose template is at 20, all else equal, gives l="30" after one space; one
    // equal to its template normally gives empty text.
    QString result;
    if (Differs(FLeft, templ->FLeft))
        AppendItem(result, QLatin1String("l"), FloatToStr(FLeft));
    if (DiffAlwaysWritesTop() || Differs(FTop, templ->FTop))
        AppendItem(result, QLatin1String("t"), FloatToStr(FTop));
    if (DiffWritesWidth() && Differs(FWidth, templ->FWidth))
        AppendItem(result, QLatin1String("w"), FloatToStr(FWidth));
    if (Differs(FHeight, templ->FHeight))
        AppendItem(result, QLatin1String("h"), FloatToStr(FHeight));
    if (FVisible != templ->FVisible)
        AppendItem(result, QLatin1String("Visible"), BoolText(FVisible));
    // The comparison looks at more than DiffFont writes, so the added text may be empty, for
    // instance when only the pitch differs.
    if (!FParentFont && !frxSameFontValues(FFont, templ->FFont))
        result += DiffFont(&FFont, &templ->FFont, QStringLiteral(" "));
    if (FParentFont != templ->FParentFont)
        AppendItem(result, QLatin1String("ParentFont"), BoolText(FParentFont));
    if (Tag() != templ->Tag())
        AppendItem(result, QLatin1String("Tag"), QString::number(Tag()));
    return result;
}

QString TfrxComponent::DiffFont(TFont *font, TFont *templFont, const QString &prefix)
{
    QString result;
    auto add = [&](const char *name, const QString &value) {
        result += prefix % QLatin1String(name) % QLatin1String("=\"") % value % QLatin1Char('"');
    };
    if (font->Name() != templFont->Name())
        add("Font.Name", frxStrToXML(font->Name()));
    // A size is worked out from the height and the resolution: where both are equal, so is it.
    if ((font->Height() != templFont->Height() || font->PixelsPerInch() != templFont->PixelsPerInch())
        && font->Size() != templFont->Size())
        add("Font.Size", QString::number(font->Size()));
    if (font->Color() != templFont->Color())
        add("Font.Color", QString::number(font->Color()));
    if (font->Style() != templFont->Style())
        add("Font.Style", QString::number(font->Style().Bits()));
    if (font->Charset() != templFont->Charset())
        add("Font.Charset", QString::number(font->Charset()));
    return result;
}

QString TfrxComponent::Diff(TfrxComponent *templ)
{
    return InternalDiff(templ);
}

// ---- TfrxReportComponent ---------------------------------------------------------------------

TfrxReportComponent::TfrxReportComponent(TComponent *owner)
    : TfrxComponent(owner)
{
}

TfrxReportComponent::TfrxReportComponent(TComponent *owner, quint16 flags)
    : TfrxComponent(owner, flags)
{
}

TfrxReportComponent::~TfrxReportComponent() = default;

void TfrxReportComponent::TakeStateOf(const TfrxReportComponent &like)
{
    // This hides the base function instead of overriding it, so the base part has to be called by
    // name.
    TfrxComponent::TakeStateOf(like);
    frxAssignString(OnAfterData, like.OnAfterData);
    frxAssignString(OnAfterPrint, like.OnAfterPrint);
    frxAssignString(OnBeforePrint, like.OnBeforePrint);
    frxAssignString(OnPreviewClick, like.OnPreviewClick);
    frxAssignString(OnPreviewDblClick, like.OnPreviewDblClick);
    GrowBy = like.GrowBy;
    // The entries are not owned; clearing forgets the pointers and frees no object.
    if (FShiftedObjects->Count() > 0)
        FShiftedObjects->Clear();
}

void TfrxReportComponent::BeforePrint()
{
    // Width and Height go into the Right and Bottom fields, so this rectangle must not be read as
    // edges.
    SetSavedBounds({Left(), Top(), Width(), Height()});
}

void TfrxReportComponent::AfterPrint()
{
    const TfrxRect &b = SavedBounds();
    // For an object saved at left 10 and width 100, Right holds 100, not 110, which is what
    // SetBounds expects. Bounds changed in between, such as by stretching, are undone.
    SetBounds(b.Left, b.Top, b.Right, b.Bottom);
}

TfrxRect TfrxReportComponent::GetRealBounds()
{
    const Extended left = AbsLeft(), top = AbsTop();
    // Here the last two values are true edges: absolute left 15 and width 100 give a right edge of
    // 115.
    return frxRect(left, top, left + Width(), top + Height());
}

// ---- utilities that take a report object -----------------------------------------------------

TfrxRectArea::TfrxRectArea(const TfrxComponent *component)
    : X(component->AbsLeft()),
      Y(component->AbsTop()),
      X1(component->AbsLeft() + component->Width()),
      Y1(component->AbsTop() + component->Height())
{
}

bool frxDiffers(Extended a, Extended b)
{
    return Differs(a, b);
}

QString frxDiffItem(const QString &name, const QString &value)
{
    QString item;
    // Room for the whole item is reserved at once, the 4 being the space, the equals sign and two
    // quotes. As in AppendItem, the value is not encoded here.
    item.reserve(name.size() + value.size() + 4);
    item += u' ';
    item += name;
    item += QLatin1String("=\"");
    item += value;
    item += u'"';
    return item;
}

void frxAppendDiffItem(QString &text, QLatin1StringView name, const QString &value)
{
    AppendItem(text, name, value);
}

QString frxDiffBool(bool value)
{
    return BoolText(value);
}
