/*
 * Turns the objects of report pages into a grid of cells that exporters can read as a table.
 * Adding a view makes a record with a shared style and notes its edges; the edges, sorted and
 * merged, become the columns and rows. Prepare then maps records to cell ranges, paints their
 * indices into the grid in the order added, so that later ones cover earlier ones, and cuts partly
 * covered ones into rectangles. Objects and pages go in before Prepare; the grid is read after it.
 * Records and styles belong to the matrix and live until Clear.
 */
#include "report/export/ExportMatrix.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <map>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/FontEngine.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/List.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Bands.h"
#include "report/core/ProgressHook.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Report.h"
#include "report/core/WideStrings.h"

namespace {

// How many of the latest positions are searched for an equal one before a new one is stored. An
// equal value further back is stored again, so the raw lists may hold duplicates until
// OrderPosArray merges them. AddPos and RecentPositions must use the same window, or they would
// give different lists.
constexpr int PosLookBack = 100;

// One hook for the whole process, shared by all matrices. While it is null, ResolveHyperlink asks
// the report's preview pages instead.
TfrxAnchorPageLookup gAnchorPageLookup = nullptr;

// Puts values back when a scope ends, also by an exception.
template <class F>
class RestoreGuard
{
public:
    explicit RestoreGuard(F f) : f_(std::move(f)) {}
    // Runs during stack unwinding too, so the function must not throw: an exception leaving a
    // destructor ends the program.
    ~RestoreGuard() { f_(); }
    RestoreGuard(const RestoreGuard &) = delete;
    RestoreGuard &operator=(const RestoreGuard &) = delete;

private:
    F f_;
};

// Gives const getters a mutable element. The access after the check relies on TList::Error not
// returning.
template <class T>
T &CheckedAt(const std::vector<T> &list, int index)
{
    if (index < 0 || index >= int(list.size()))
        TList::Error(QStringLiteral("List index out of bounds (%d)"), index);
    return const_cast<T &>(list[size_t(index)]);
}

// Texts of other lengths, empty or shared are told apart or alike without comparing them.
bool SameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || a.data() == b.data() || a == b);
}

// The names AddObject asks of every view, with their lengths known here.
constexpr QStringView BackgroundName = u"_pagebackground";
constexpr QStringView RichViewClass = u"TfrxRichView";
constexpr QStringView GradientViewClass = u"TfrxGradientView";

// Styles made of stored ones by a change of one field (a key), each made and stored once. The
// last answer is tried before the map: neighbouring cells mostly ask the same.
template <class Key>
class DerivedStyles
{
public:
    // The answer is remembered by the source style's address and the key, so change must depend on
    // nothing but the key, and the source must not be altered while this object is in use.
    // Addresses stay good while styles are added, because the matrix holds each style through its
    // own pointer. Two sources may still end at one index, since AddStyleInternal joins equal
    // results.
    template <class Change>
    int Get(TfrxIEMatrix &matrix, const TfrxIEMStyle *style, Key key, Change change)
    {
        if (FLast >= 0 && style == FLastStyle && key == FLastKey)
            return FLast;
        // One lookup serves both cases: -1 only holds the place until the new style has its index.
        auto [known, fresh] = FMade.try_emplace({style, key}, -1);
        if (fresh) {
            auto copy = std::make_unique<TfrxIEMStyle>();
            copy->Assign(style);
            change(*copy);
            known->second = matrix.AddStyleInternal(std::move(copy));
        }
        FLastStyle = style;
        FLastKey = key;
        return FLast = known->second;
    }

private:
    std::map<std::pair<const TfrxIEMStyle *, Key>, int> FMade;
    const TfrxIEMStyle *FLastStyle = nullptr;
    Key FLastKey{};
    int FLast = -1;
};

// False without an application object, so a program that has none gets no progress window.
bool OnGuiThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void frxSetAnchorPageLookup(TfrxAnchorPageLookup lookup)
{
    gAnchorPageLookup = lookup;
}

// ---------------------------------------------------------------------------------------------
// records

TfrxIEMStyle::TfrxIEMStyle() : FFont(std::make_unique<TFont>()), FDisplayFormat(std::make_unique<TfrxFormat>()) {}

TfrxIEMStyle::~TfrxIEMStyle() = default;

// Font and format are copied into this style's own objects, so the two styles share nothing
// afterwards. A new field has to be added here, in SameAs, and in both AddViewStyle and
// MemoMakesStyle; left out of SameAs, it would let two different styles be stored as one.
void TfrxIEMStyle::Assign(const TfrxIEMStyle *s)
{
    FFont->Assign(s->FFont.get());
    FDisplayFormat->Assign(s->FDisplayFormat.get());
    LineSpacing = s->LineSpacing;
    VAlign = s->VAlign;
    HAlign = s->HAlign;
    BorderSides = s->BorderSides;
    BorderWidth = s->BorderWidth;
    BorderColor = s->BorderColor;
    BorderStyle = s->BorderStyle;
    Color = s->Color;
    Rotation = s->Rotation;
    BrushStyle = s->BrushStyle;
    ParagraphGap = s->ParagraphGap;
    GapX = s->GapX;
    GapY = s->GapY;
    CharSpacing = s->CharSpacing;
    WordBreak = s->WordBreak;
    Charset = s->Charset;
    WordWrap = s->WordWrap;
}

void TfrxIEMStyle::SetDisplayFormat(const TfrxFormat *format)
{
    FDisplayFormat->Assign(const_cast<TfrxFormat *>(format));
}

// Decides whether two styles share one index. Fonts are compared by size, colour, name and style,
// and formats by kind, decimal separator and format string; a difference in anything else does not
// keep styles apart.
bool TfrxIEMStyle::SameAs(const TfrxIEMStyle &o) const
{
    const TFont &f = *FFont, &g = *o.FFont;
    return f.Size() == g.Size() && HAlign == o.HAlign && VAlign == o.VAlign && f.Color() == g.Color()
           && f.Name() == g.Name() && f.Style() == g.Style() && BorderSides == o.BorderSides
           && BorderWidth == o.BorderWidth && BorderColor == o.BorderColor && BorderStyle == o.BorderStyle
           && Color == o.Color && FDisplayFormat->Kind == o.FDisplayFormat->Kind
           && FDisplayFormat->DecimalSeparator == o.FDisplayFormat->DecimalSeparator
           && FDisplayFormat->FormatStr == o.FDisplayFormat->FormatStr && LineSpacing == o.LineSpacing
           && GapX == o.GapX && GapY == o.GapY && ParagraphGap == o.ParagraphGap
           && CharSpacing == o.CharSpacing && Charset == o.Charset && WordBreak == o.WordBreak
           && Rotation == o.Rotation && WordWrap == o.WordWrap && BrushStyle == o.BrushStyle;
}

TfrxIEMObject::TfrxIEMObject() = default;

TfrxIEMObject::~TfrxIEMObject() = default;

// Gives the text as a list that may be edited. A text held as a single string is moved into the
// list first and the string form is given up, because otherwise Text() would go on answering from
// the string and miss the edits. The list stays owned by this object.
TWideStrings *TfrxIEMObject::Memo() const
{
    if (FOneLine) {
        FMemo.Clear();
        FMemo.Add(FLine);
        FLine = QString();
        FOneLine = false;
    }
    return &FMemo;
}

// A single line without an attached object is kept as a plain string, which spares filling a list
// for the usual cell. A line that carries an object needs the list, since the string has no room
// for it. Both paths empty the form they do not use.
void TfrxIEMObject::SetMemo(const TWideStrings *lines)
{
    if (lines->Count() == 1 && !lines->GetObject(0)) {
        FMemo.Clear();
        FLine = lines->Line(0);
        FOneLine = true;
        return;
    }
    FLine = QString();
    FOneLine = false;
    FMemo.Assign(const_cast<TWideStrings *>(lines));
}

QString TfrxIEMObject::Text() const
{
    // Most cells hold one line: it is the text as it stands, with nothing joined or cut.
    if (FOneLine)
        return FLine;
    if (FMemo.Count() == 1)
        return FMemo.Get(0);
    // The joined text may end in a line break after its last line; one break is cut, so that two
    // lines \"a\" and \"b\" give a, break, b.
    QString text = FMemo.GetTextStr();
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text;
}

// Hands the image held before back to the caller, who then owns it; ignoring the result deletes
// it.
std::unique_ptr<TBitmap> TfrxIEMObject::SetImage(std::unique_ptr<TBitmap> image)
{
    std::swap(FImage, image);
    return image;
}

// Creates an empty metafile on the first call, even for a caller who only looks. For that reason
// HasVectorImage tests the size and not just the pointer.
TMetafile *TfrxIEMObject::VectorImage() const
{
    if (!FVectorImage)
        FVectorImage = std::make_unique<TMetafile>();
    return FVectorImage.get();
}

bool TfrxIEMObject::HasVectorImage() const
{
    return FVectorImage && FVectorImage->Width() != 0 && FVectorImage->Height() != 0;
}

// Moves both pictures, so this object has none afterwards and whatever the other one held is
// deleted.
void TfrxIEMObject::GivePicturesTo(TfrxIEMObject *other)
{
    other->FImage = std::move(FImage);
    other->FVectorImage = std::move(FVectorImage);
}


// ---------------------------------------------------------------------------------------------
// the matrix

TfrxIEMatrix::TfrxIEMatrix(bool useFileCache, const QString &tempDir) : FCharsetCache(std::make_unique<TStringList>())
{
    (void)useFileCache;
    (void)tempDir;
}

TfrxIEMatrix::~TfrxIEMatrix()
{
    Clear();
}

void TfrxIEMatrix::Clear()
{
    // Placements point at records in the blocks and records point at styles, so the three have to
    // go together; pointers and indices handed out earlier are dead after this.
    FPlacements.clear();
    FObjectBlocks.clear();
    FLastBlockUsed = 0;
    FStyles.clear();
    FLastStyle = 0;
    FXPositions.clear();
    FYPositions.clear();
    FXRecent.Forget();
    FYRecent.Forget();
    FPages.clear();
    FCharsetCache->Clear();
    FFontCharsets.clear();
    FCells.clear();
    // The grid goes with its cells, so that no reader indexes cells that are gone.
    FColumnCount = 0;
    FRowCount = 0;
    PageOffsetY = 0;
}

// ---- reading ----

TfrxIEMObject *TfrxIEMatrix::GetObject(int x, int y) const
{
    return GetObjectById(GetCell(x, y));
}

TfrxIEMStyle *TfrxIEMatrix::GetStyle(int x, int y) const
{
    TfrxIEMObject *obj = GetObject(x, y);
    return obj ? obj->StyleRef : nullptr;
}

// Unlike the getters built on CheckedAt, an index out of range gives null here. The pointer leads
// into a vector that grows with every added object or cut piece, so it must not be kept across
// such a call.
TfrxIEMObjectList *TfrxIEMatrix::GetPlacement(int index) const
{
    if (index < 0 || index >= int(FPlacements.size()))
        return nullptr;
    return const_cast<TfrxIEMObjectList *>(&FPlacements[size_t(index)]);
}

TfrxIEMObject *TfrxIEMatrix::GetObjectById(int index) const
{
    TfrxIEMObjectList *p = GetPlacement(index);
    return p ? p->Item() : nullptr;
}

// The place is given in columns and rows, not in coordinates; GetXPosById and GetYPosById turn it
// into those.
void TfrxIEMatrix::GetObjectPos(int index, int &x, int &y, int &dx, int &dy) const
{
    const TfrxIEMObjectList *p = &CheckedAt(FPlacements, index);
    x = p->Col;
    y = p->Row;
    dx = p->ColSpan;
    dy = p->RowSpan;
}

TfrxRect TfrxIEMatrix::GetObjectBounds(const TfrxIEMObject *obj)
{
    return TfrxRect{obj->Left, obj->Top, obj->Left + obj->Width, obj->Top + obj->Height};
}

TfrxIEMStyle *TfrxIEMatrix::GetStyleById(int index) const
{
    return CheckedAt(FStyles, index).get();
}

Extended TfrxIEMatrix::GetXPosById(int index) const
{
    return CheckedAt(FXPositions, index).Coord;
}

Extended TfrxIEMatrix::GetYPosById(int index) const
{
    return CheckedAt(FYPositions, index).Coord;
}

TfrxIEMPage *TfrxIEMatrix::GetIEPages(int index) const
{
    if (index < 0 || index >= int(FPages.size()))
        return nullptr;
    return FPages[size_t(index)].get();
}

// One bounds check for all the numeric page getters: a page that does not exist reads as 0.
Extended TfrxIEMatrix::PageField(int index, Extended TfrxIEMPage::*field) const
{
    const TfrxIEMPage *p = GetIEPages(index);
    return p ? p->*field : 0;
}

Extended TfrxIEMatrix::GetPageBreak(int index) const
{
    return PageField(index, &TfrxIEMPage::BreakY);
}

Extended TfrxIEMatrix::GetPageWidth(int index) const
{
    return PageField(index, &TfrxIEMPage::PageWidth);
}

Extended TfrxIEMatrix::GetPageHeight(int index) const
{
    return PageField(index, &TfrxIEMPage::PageHeight);
}

Extended TfrxIEMatrix::GetPageLMargin(int index) const
{
    return PageField(index, &TfrxIEMPage::LeftMargin);
}

Extended TfrxIEMatrix::GetPageTMargin(int index) const
{
    return PageField(index, &TfrxIEMPage::TopMargin);
}

Extended TfrxIEMatrix::GetPageRMargin(int index) const
{
    return PageField(index, &TfrxIEMPage::RightMargin);
}

Extended TfrxIEMatrix::GetPageBMargin(int index) const
{
    return PageField(index, &TfrxIEMPage::BottomMargin);
}

TPrinterOrientation TfrxIEMatrix::GetPageOrientation(int index) const
{
    const TfrxIEMPage *p = GetIEPages(index);
    return p ? p->Orientation : poPortrait;
}

bool TfrxIEMatrix::GetPageMirrorMargin(int index) const
{
    const TfrxIEMPage *p = GetIEPages(index);
    return p && p->Mirrored;
}

// A memo stays text unless it has a hatched brush or a rotation and the option for that case asks
// for a picture. A memo refused here gets no Memo in Classify and goes on to the picture branch of
// AddObject.
bool TfrxIEMatrix::MemoAsText(const TfrxCustomMemoView *memo) const
{
    if (memo->BrushStyle() > bsClear && PatternAsPicture)
        return false;
    return !(memo->Rotation() != 0 && RotatedAsPicture);
}

bool TfrxIEMatrix::IsMemo(TfrxComponent *view) const
{
    auto *memo = view ? view->As<TfrxCustomMemoView>() : nullptr;
    return memo && MemoAsText(memo);
}

bool TfrxIEMatrix::IsLine(TfrxComponent *view)
{
    // Only horizontal and vertical lines count, since these can be the border of a cell. A slanted
    // line has both extents and is drawn as a picture.
    return view && view->Is<TfrxCustomLineView>() && (view->Width() == 0 || view->Height() == 0);
}

bool TfrxIEMatrix::IsRect(TfrxComponent *view)
{
    auto *shape = view ? view->As<TfrxShapeView>() : nullptr;
    return shape && shape->Shape == skRectangle;
}

// Sorts a view once for both AddViewStyle and AddObject, so the style and the cell are made by the
// same decision. AnyMemo is set for memos of either sort, Memo only for one exported as text. Once
// Memo is set, the line and rectangle flags keep their defaults.
TfrxIEMatrix::ViewKind TfrxIEMatrix::Classify(TfrxView *view) const
{
    ViewKind kind;
    kind.AnyMemo = view->As<TfrxCustomMemoView>();
    if (kind.AnyMemo && MemoAsText(kind.AnyMemo)) {
        kind.Memo = kind.AnyMemo;
        return kind;
    }
    kind.LineView = view->Is<TfrxCustomLineView>();
    kind.Line = kind.LineView && (view->Width() == 0 || view->Height() == 0);
    kind.Rect = !kind.AnyMemo && !kind.LineView && IsRect(view);
    return kind;
}

int TfrxIEMatrix::GetFontCharset(TFont *font)
{
    const QString &name = font->Name();
    // A report's objects use a few fonts: their answers, by the exact name, are tried before the
    // list, whose names match in any letter case.
    for (const auto &[known, charset] : FFontCharsets)
        if (SameText(known, name))
            return charset;
    int charset;
    // The list gets two entries per font: the bare name, which IndexOf finds, and the
    // \"name=charset\" pair, which Values reads. Both are needed for a hit.
    if (FCharsetCache->IndexOf(name) >= 0) {
        charset = FCharsetCache->Values(name).toInt();
    } else {
        // The resolver always finds a face, so there is no fallback face to try.
        charset = ::GetFontCharset(*font);
        FCharsetCache->Add(name);
        FCharsetCache->Add(name + QLatin1Char('=') + QString::number(charset));
    }
    // Also done after a hit in the list, so that this exact spelling is found by the quick loop
    // next time.
    FFontCharsets.emplace_back(name, charset);
    return charset;
}

// ---- input ----

void TfrxIEMatrix::AddPos(std::vector<TfrxIEMPos> &list, Extended value)
{
    const int count = int(list.size());
    const int stop = std::max(0, count - PosLookBack);
    for (int i = count - 1; i >= stop; --i)
        if (list[size_t(i)].Coord == value)
            return;
    list.push_back(TfrxIEMPos{value});
}

namespace {

// Equal values have equal keys: both zeros are one.
quint64 PosKey(Extended value)
{
    return value == 0 ? 0 : std::bit_cast<quint64>(value);
}

} // namespace

// Gives the slot that holds the key, or the empty one where it belongs. Collisions step to the
// next slot, wrapping at the end. The loop ends only because Add rebuilds the table once half of
// it is used, which leaves an empty slot to stop at.
inline TfrxIEMatrix::RecentPositions::Slot *TfrxIEMatrix::RecentPositions::Find(quint64 key)
{
    size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 54); // 10 bits: Slots
    while (FSlots[i].Index >= 0 && FSlots[i].Key != key)
        i = (i + 1) % Slots;
    return &FSlots[i];
}

// Fills the table from the last PosLookBack positions alone. Going upwards lets the latest of
// several equal positions win, and that one stays inside the window longest. FUsed counts slots
// taken, not positions, so an overwritten slot adds nothing.
void TfrxIEMatrix::RecentPositions::Rebuild(const std::vector<TfrxIEMPos> &list)
{
    FSlots.assign(Slots, Slot{});
    FUsed = 0;
    for (size_t i = list.size() > size_t(PosLookBack) ? list.size() - PosLookBack : 0; i < list.size(); ++i) {
        const Extended v = list[i].Coord;
        if (v != v)
            continue; // NaN equals nothing
        Slot *slot = Find(PosKey(v));
        FUsed += slot->Index < 0;
        *slot = Slot{PosKey(v), qint64(i)};
    }
    FSynced = list.size();
}

// Gives the same result as AddPos without the linear search, provided that the list is changed
// through this method.
inline void TfrxIEMatrix::RecentPositions::Add(std::vector<TfrxIEMPos> &list, Extended value)
{
    // A length other than the one last seen means that the list was changed elsewhere, so the
    // indices can no longer be trusted. A change that keeps the length goes unnoticed here;
    // Prepare calls Forget for that reason.
    if (FSynced != list.size() || FUsed >= Slots / 2)
        Rebuild(list);
    // NaN equals nothing, so it is appended each time and never entered in the table.
    if (value == value) {
        Slot *slot = Find(PosKey(value));
        // An index in the table may have fallen out of the window. With 250 positions, index 150
        // still counts as present, while 149 does not, and the value is stored again under its new
        // index.
        if (slot->Index >= 0 && slot->Index >= qint64(list.size()) - PosLookBack)
            return;
        FUsed += slot->Index < 0;
        *slot = Slot{PosKey(value), qint64(list.size())};
    }
    list.push_back(TfrxIEMPos{value});
    FSynced = list.size();
}

// A linear search by content over all stored styles, so its cost grows with their number; the
// shortcuts in front of it matter for large reports.
int TfrxIEMatrix::FindStyle(const TfrxIEMStyle &style)
{
    // Neighbouring objects mostly share a style: the last one found is tried first.
    if (FLastStyle < FStyles.size() && FStyles[FLastStyle]->SameAs(style))
        return int(FLastStyle);
    for (size_t i = 0; i < FStyles.size(); ++i)
        if (FStyles[i]->SameAs(style)) {
            FLastStyle = i;
            return int(i);
        }
    return -1;
}

// Takes ownership and gives the index of an equal stored style, or of this one if there is none.
// Styles are only appended until Clear, so an index once given keeps its meaning.
int TfrxIEMatrix::AddStyleInternal(std::unique_ptr<TfrxIEMStyle> style)
{
    if (const int found = FindStyle(*style); found >= 0)
        return found;
    FStyles.push_back(std::move(style));
    FLastStyle = FStyles.size() - 1;
    return int(FLastStyle);
}

// Gives -1 for anything that is not a view, and for a rectangle, which has no style of its own.
int TfrxIEMatrix::AddStyle(TfrxComponent *component)
{
    auto *view = component ? component->As<TfrxView>() : nullptr;
    return view ? AddViewStyle(view, Classify(view)) : -1;
}

int TfrxIEMatrix::AddViewStyle(TfrxView *view, const ViewKind &kind)
{
    // A rectangle is exported through the lines or the memo that AddRectangle builds, and those
    // bring their own styles.
    if (kind.Rect)
        return -1;
    // Neighbouring memos mostly make the style found last: it is tried before a style is made.
    if (kind.Memo && FLastStyle < FStyles.size() && MemoMakesStyle(*FStyles[FLastStyle], kind.Memo))
        return int(FLastStyle);
    // A memo sets every field of its style: its candidate is made in the one kept from the last
    // memo whose style was already there, so that a known style costs no new style.
    auto style = kind.Memo && FMemoStyleDraft ? std::move(FMemoStyleDraft) : std::make_unique<TfrxIEMStyle>();
    if (TfrxCustomMemoView *memo = kind.Memo) {
        TfrxHighlight *hl = memo->Highlight();
        // The highlight replaces font and colour together and needs a font of its own to count.
        // The charset below is still taken from the memo's own font.
        const bool highlighted = hl->Active && hl->Font();
        style->Font()->Assign(highlighted ? hl->Font() : memo->Font());
        if (DotMatrix)
            style->Font()->SetSize(9);
        style->LineSpacing = memo->LineSpacing;
        style->VAlign = memo->VAlign;
        style->HAlign = memo->HAlign;
        style->BorderSides = memo->Frame()->Typ();
        style->BorderWidth = float(memo->Frame()->Width());
        style->BorderColor = memo->Frame()->Color();
        style->BorderStyle = memo->Frame()->Style();
        style->Color = highlighted ? hl->Color : memo->Color();
        style->Rotation = memo->Rotation();
        style->BrushStyle = memo->BrushStyle();
        style->ParagraphGap = memo->ParagraphGap;
        style->GapX = memo->GapX;
        style->GapY = memo->GapY;
        style->CharSpacing = memo->CharSpacing;
        style->WordBreak = memo->WordBreak;
        style->Charset = memo->Font()->Charset() == DEFAULT_CHARSET ? GetFontCharset(memo->Font())
                                                                     : memo->Font()->Charset();
        style->SetDisplayFormat(memo->DisplayFormat());
        style->WordWrap = memo->WordWrap;
        // A style that is already stored leaves the candidate unused, so it is kept as the draft
        // for the next memo. A new one is moved into the list below and the draft stays empty.
        if (const int found = FindStyle(*style); found >= 0) {
            FMemoStyleDraft = std::move(style);
            return found;
        }
    } else if (kind.Line) {
        // A line becomes one border of a cell: the left one when vertical, the top one when
        // horizontal. Since a draft is taken for memos only, the fields not set here have the
        // values of a new style.
        style->Color = view->Color();
        if (view->Width() == 0)
            style->BorderSides = TfrxFrameTypes{ftLeft};
        else if (view->Height() == 0)
            style->BorderSides = TfrxFrameTypes{ftTop};
        style->BorderWidth = float(view->Frame()->Width());
        style->BorderColor = view->Frame()->Color();
        style->BorderStyle = view->Frame()->Style();
        // A fixed font in place of the line's own, so that lines alike in colour and frame share
        // one style.
        style->Font()->SetName(QStringLiteral("Arial"));
        style->Font()->SetSize(1);
    } else {
        style->Font()->Assign(view->Font());
        if (DotMatrix)
            style->Font()->SetSize(9);
        style->Color = view->Color();
        style->BorderWidth = float(view->Frame()->Width());
        style->BorderColor = view->Frame()->Color();
        style->BorderStyle = view->Frame()->Style();
        // A slanted line is drawn into its picture; frame sides would put a box around it.
        if (!kind.LineView)
            style->BorderSides = view->Frame()->Typ();
    }
    return AddStyleInternal(std::move(style));
}

// Answers whether the style AddViewStyle would make for this memo equals s, without making it. A
// false answer costs only the longer path, but a wrong true one would give the memo a foreign
// style, so any field added to the memo branch has to be compared here too.
bool TfrxIEMatrix::MemoMakesStyle(const TfrxIEMStyle &s, TfrxCustomMemoView *memo)
{
    // The fields as the memo branch of AddViewStyle fills them, compared as SameAs compares them.
    TfrxHighlight *hl = memo->Highlight();
    const bool highlighted = hl->Active && hl->Font();
    const TFont &font = highlighted ? *hl->Font() : *memo->Font();
    const TFont &own = *s.Font();
    // The made font takes the height as it stands only at the same resolution; with DotMatrix
    // the size is set.
    if (DotMatrix || font.PixelsPerInch() != own.PixelsPerInch())
        return false;
    const TfrxFrame *frame = memo->Frame();
    const TfrxFormat *format = memo->DisplayFormat();
    const TfrxFormat *ownFormat = s.DisplayFormat();
    if (!((font.Height() == own.Height() || font.Size() == own.Size()) && s.HAlign == memo->HAlign
          && s.VAlign == memo->VAlign && font.Color() == own.Color() && font.Style() == own.Style()
          && s.BorderSides == frame->Typ() && s.BorderWidth == float(frame->Width())
          && s.BorderColor == frame->Color() && s.BorderStyle == frame->Style()
          && s.Color == (highlighted ? hl->Color : memo->Color()) && ownFormat->Kind == format->Kind
          && s.LineSpacing == memo->LineSpacing && s.GapX == memo->GapX && s.GapY == memo->GapY
          && s.ParagraphGap == memo->ParagraphGap && s.CharSpacing == memo->CharSpacing
          && s.WordBreak == memo->WordBreak && s.Rotation == memo->Rotation() && s.WordWrap == memo->WordWrap
          && s.BrushStyle == memo->BrushStyle() && SameText(font.Name(), own.Name())
          && SameText(ownFormat->DecimalSeparator, format->DecimalSeparator)
          && SameText(ownFormat->FormatStr, format->FormatStr)))
        return false;
    const auto charset = memo->Font()->Charset();
    // Left to the end because it may have to ask the font engine, which is wasted when another
    // field already differs.
    return s.Charset == (charset == DEFAULT_CHARSET ? GetFontCharset(memo->Font()) : charset);
}

// Records are cut from blocks of 256 and are never freed singly. A block does not move when more
// are added, so pointers to records, such as SourceObject in a cut piece, stay good until Clear.
TfrxIEMObject *TfrxIEMatrix::NewObject()
{
    constexpr size_t BlockObjects = 256;
    if (FObjectBlocks.empty() || FLastBlockUsed == BlockObjects) {
        FObjectBlocks.push_back(std::make_unique<TfrxIEMObject[]>(BlockObjects));
        FLastBlockUsed = 0;
    }
    return &FObjectBlocks.back()[FLastBlockUsed++];
}

// The returned index is what the grid cells store. Adding may move the placements in memory, so
// pointers to them obtained earlier are no longer usable, while pointers to the records are.
int TfrxIEMatrix::AddInternalObject(TfrxIEMObject *obj, int x, int y, int dx, int dy)
{
    TfrxIEMObjectList &p = FPlacements.emplace_back(obj);
    p.Col = x;
    p.Row = y;
    p.ColSpan = dx;
    p.RowSpan = dy;
    return int(FPlacements.size()) - 1;
}

// Turns a link to an anchor into a link to its page: \"#Totals\", with the anchor on page 4, gives
// \"@4\". Other links pass unchanged, as does any link when there is no report. With neither a
// lookup nor preview pages the answer is page 1.
QString TfrxIEMatrix::ResolveHyperlink(const QString &url) const
{
    if (!Report || !url.startsWith(QLatin1Char('#')))
        return url;
    const QString anchor = url.mid(1);
    TfrxCustomPreviewPages *pages = Report->PreviewPages();
    const int page = gAnchorPageLookup ? gAnchorPageLookup(Report, anchor) : pages ? pages->GetAnchorPage(anchor) : 1;
    return QLatin1Char('@') + QString::number(page);
}

void TfrxIEMatrix::UpdateExtentsAndPositions(const TfrxIEMObject *obj)
{
    BottomEdge = std::max(BottomEdge, obj->Top + obj->Height);
    RightEdge = std::max(RightEdge, obj->Left + obj->Width);
    LeftEdge = std::min(LeftEdge, obj->Left);
    TopEdge = std::min(TopEdge, obj->Top);
    if (obj->Left < OriginLeft || OriginLeft == 0)
        OriginLeft = obj->Left;
    if (obj->Top < OriginTop || OriginTop == 0)
        OriginTop = obj->Top;
    // Both edges of the object become grid lines, so that after sorting the object covers whole
    // cells. A record's bounds must be final by now: moving it later would leave it without lines
    // of its own.
    FXRecent.Add(FXPositions, obj->Left);
    FXRecent.Add(FXPositions, obj->Left + obj->Width);
    FYRecent.Add(FYPositions, obj->Top);
    FYRecent.Add(FYPositions, obj->Top + obj->Height);
}

// Splits a memo with a shadow into three objects: the memo reduced by the shadow's width, a strip
// on its right and one below it. For a memo of 100 by 50 at (10, 10) with a shadow of 4, the body
// is 96 by 46, the right strip is 4 by 46 at (106, 14), and the lower one is 96 by 4 at (14, 56).
void TfrxIEMatrix::AddShadow(TfrxCustomMemoView *memo)
{
    TfrxFrame *frame = memo->Frame();
    const Extended w = memo->Width(), h = memo->Height(), sw = frame->ShadowWidth();
    const Extended absLeft = memo->AbsLeft(), absTop = memo->AbsTop();
    {
        // The inner scope ends before the strips are added, so the memo is whole again by then,
        // and also when AddObject throws.
        RestoreGuard restore([&] {
            memo->SetWidth(w);
            memo->SetHeight(h);
            frame->SetDropShadow(true);
        });
        memo->SetWidth(w - sw);
        memo->SetHeight(h - sw);
        // Without this AddObject would see the shadow again and come straight back here without
        // end.
        frame->SetDropShadow(false);
        AddObject(memo);
    }
    TfrxMemoView shadow(nullptr);
    shadow.SetName(QStringLiteral("Shadow"));
    shadow.Font()->SetSize(1);
    shadow.SetColor(frame->ShadowColor());
    // The strips overlap in the lower right corner. They have the same colour, so it does not
    // matter which of them gets that cell.
    shadow.SetBounds(absLeft + w - sw, absTop + sw, sw, h - sw);
    AddObject(&shadow);
    shadow.SetBounds(absLeft + sw, absTop + h - sw, w - sw, sw);
    AddObject(&shadow);
}

void TfrxIEMatrix::AddRichAsMemo(TfrxView *view)
{
    // The text is asked for with PlainTextRequest set and goes into a temporary memo that takes
    // the view's name and place. The guard puts back the value found on entry, whatever it was,
    // even if reading the text throws.
    RestoreGuard restore([view, was = view->PlainTextRequest] { view->PlainTextRequest = was; });
    view->PlainTextRequest = true;
    TfrxMemoView memo(nullptr);
    // Component texts are Unicode already; there is no code page to pass through.
    memo.SetText(view->GetComponentText());
    memo.SetName(view->Name());
    // The memo has no parent, so the absolute position serves as its own.
    memo.SetBounds(view->AbsLeft(), view->AbsTop(), view->Width(), view->Height());
    view->PlainTextRequest = false;
    AddObject(&memo);
}

void TfrxIEMatrix::AddRectangle(TfrxView *view)
{
    const Extended l = view->AbsLeft(), t = view->AbsTop(), w = view->Width(), h = view->Height();
    // Without a fill only the outline matters, and four separate lines leave the inside free for
    // other objects. A filled cell there would cover everything added before it.
    if (view->Color() == clTransparent) {
        TfrxLineView line(nullptr);
        line.SetName(QStringLiteral("Line"));
        line.Frame()->Assign(view->Frame());
        // Left, top, width and height of the top, left, bottom and right edge. The zero extent
        // makes Classify take each as a straight line.
        const Extended edges[4][4] = {{l, t, w, 0}, {l, t, 0, h}, {l, t + h, w, 0}, {l + w, t, 0, h}};
        for (const auto &e : edges) {
            // One line object serves all four edges, because AddObject copies what it needs and
            // keeps no pointer to the view.
            line.SetBounds(e[0], e[1], e[2], e[3]);
            AddObject(&line);
        }
        return;
    }
    TfrxMemoView rect(nullptr);
    rect.SetName(QStringLiteral("Rect"));
    rect.Frame()->Assign(view->Frame());
    rect.Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    rect.SetColor(view->Color());
    rect.Font()->SetSize(1);
    rect.SetBounds(l, t, w, h);
    AddObject(&rect);
}

// Draws the view into a metafile or bitmap and sets the record's bounds to the area really drawn,
// which can be larger than the view itself. It runs after the style was made, since the frame's
// width is changed here for a while.
void TfrxIEMatrix::MakePicture(TfrxIEMObject *obj, TfrxView *view, Extended absLeft, Extended absTop)
{
    TfrxFrame savedFrame;
    savedFrame.Assign(view->Frame());
    RestoreGuard restore([&] { view->Frame()->Assign(&savedFrame); });
    // The frame is already in the style as cell borders, so drawing it as well would show it
    // twice. Lines are left out because their frame is the line itself.
    if (!savedFrame.Typ().IsEmpty() && savedFrame.Width() > 0 && !view->Is<TfrxCustomLineView>())
        view->Frame()->SetWidth(0);
    obj->TextCell = false;
    obj->RichCell = false;

    const TfrxRect r = view->GetRealBounds();
    Extended w = r.Right - r.Left, h = r.Bottom - r.Top;
    // Tells how far the drawing reaches out before the view's start. For a view of width 100 at
    // 50, a drawing from 40 to 150 gives 10, since the end matches and all the excess lies in
    // front. From 45 to 155 it gives 5, half the excess on each side. With equal sizes or equal
    // starts it is 0.
    auto shift = [](Extended size, Extended own, Extended realStart, Extended realEnd, Extended start) -> Extended {
        if (size == own || realStart == start)
            return 0;
        if (realEnd == start + own)
            return size - own;
        return (size - own) / 2;
    };
    const Extended dx = shift(w, view->Width(), r.Left, r.Right, absLeft);
    const Extended dy = shift(h, view->Height(), r.Top, r.Bottom, absTop);
    // The origin stays in the view's own coordinates, while obj->Left and obj->Top may already be
    // clamped and moved down by the page offset. Drawing has to undo the former, not the latter.
    Extended originX = absLeft - dx, originY = absTop - dy;
    obj->Left -= dx;
    obj->Top -= dy;
    // An extent that rounds to nothing would give a picture without pixels, so it becomes 1.
    if (Round(w) == 0)
        w = 1;
    // A negative width means that the drawing runs to the left: a width of -30 at 100 becomes a
    // width of 30 at 70. Record and origin have to move together, or the drawing would miss its
    // picture.
    if (w < 0) {
        w = -w;
        obj->Left -= w;
        originX -= w;
    }
    if (Round(h) == 0)
        h = 1;
    if (h < 0) {
        h = -h;
        obj->Top -= h;
        originY -= h;
    }
    obj->Width = w;
    obj->Height = h;

    if (MetafilePictures) {
        TMetafile *mf = obj->VectorImage();
        mf->SetWidth(int(Round(w)));
        mf->SetHeight(int(Round(h)));
        TMetafileCanvas canvas(mf, 0);
        try {
            view->Draw(&canvas, 1, 1, -originX, -originY);
        } catch (const std::exception &) {
            // A metafile keeps what was drawn before the error.
        }
    } else {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetPixelFormat(pf24bit);
        // One pixel more in each direction, because a line drawn at the far edge lies at pixel w
        // or h, just beyond a bitmap of exactly that size.
        bmp->SetSize(int(Round(w)) + 1, int(Round(h)) + 1);
        view->Draw(bmp->Canvas(), 1, 1, -originX, -originY);
        obj->SetImage(std::move(bmp));
    }
}

// The entry point for a view. Shadows, rich text taken as plain text, rectangles and gradients are
// replaced by simpler views that come through here again; any other view becomes one record. What
// is not a view is ignored.
void TfrxIEMatrix::AddObject(TfrxComponent *component)
{
    auto *view = component ? component->As<TfrxView>() : nullptr;
    if (!view)
        return;
    const bool isBackground = SameText(view->Name(), BackgroundName);
    if (isBackground && !(Background || (!ExportNotPrintable && !view->Printable)))
        return;

    const ViewKind kind = Classify(view);
    if (kind.AnyMemo && view->Frame()->DropShadow()) {
        AddShadow(kind.AnyMemo);
        return;
    }
    const QString &className = view->ClassType()->ClassName;
    const bool rich = SameText(className, RichViewClass);
    if (rich && RichTextCells && RichTextPlain) {
        AddRichAsMemo(view);
        return;
    }

    if (kind.Rect || SameText(className, GradientViewClass)) {
        // Drawn as lines or a filled cell; a gradient's own style is still made, as for any view.
        AddViewStyle(view, kind);
        AddRectangle(view);
        return;
    }

    const Extended absLeft = view->AbsLeft(), absTop = view->AbsTop();
    TfrxIEMObject *obj = NewObject();
    obj->ObjectName = view->Name();
    obj->StyleId = AddViewStyle(view, kind);
    obj->StyleRef = obj->StyleId >= 0 ? FStyles[size_t(obj->StyleId)].get() : nullptr;
    obj->Hyperlink = ResolveHyperlink(view->URL);
    // A negative top is moved to the start of its page, so that it does not reach into the page
    // before. With an offset of 1000, a top of -5 gives 1000 and one of 20 gives 1020.
    obj->Left = absLeft < 0 ? 0 : absLeft;
    obj->Top = absTop < 0 ? PageOffsetY : absTop + PageOffsetY;
    obj->Width = view->Width();
    obj->Height = view->Height();

    if (TfrxCustomMemoView *memo = kind.Memo) {
        const bool asPrinted = (StripHTMLTags && memo->AllowHTMLTags) || WrapText;
        if (asPrinted)
            obj->Memo()->SetTextStr(memo->WrapText(true));
        else
            obj->SetMemo(memo->Memo());
        if (MarkWrapped && memo->WordWrap && memo->Memo()->Count() > 0) {
            // The lines as printed, laid out once: the ones just set when the cell holds them.
            TWideStrings printed;
            if (!asPrinted)
                printed.SetTextStr(memo->WrapText(true));
            // More lines printed than stored means that the layout broke at least one of them: two
            // stored lines printed as three set the flag.
            obj->Wrapped = (asPrinted ? obj->Memo()->Count() : printed.Count()) > memo->Memo()->Count();
        }
        if (!StripHTMLTags)
            obj->HTMLTagsAllowed = memo->AllowHTMLTags;
        // Text in an OEM font is passed through the OEM code page and back, line by line. Memo()
        // turns a single string into a list first, so the lines changed here are those that Text()
        // reads later.
        if (memo->Font()->Charset() == OEM_CHARSET) {
            TWideStrings *lines = obj->Memo();
            for (int i = 0; i < lines->Count(); ++i)
                lines->Put(i, ::AnsiToUnicode(OemToStr(UnicodeToOem(lines->Get(i)))));
        }
        obj->TextCell = true;
        obj->RichCell = false;
        obj->RightToLeft = memo->RTLReading;
    } else if (rich && RichTextCells) {
        obj->TextCell = true;
        obj->RichCell = true;
        obj->Memo()->SetTextStr(view->GetComponentText());
    } else if (kind.Line) {
        obj->TextCell = true;
        // A line drawn backwards gets its start at the smaller coordinate, with a positive length.
        if (obj->Width < 0) {
            obj->Left += obj->Width;
            obj->Width = -obj->Width;
        }
        if (obj->Height < 0) {
            obj->Top += obj->Height;
            obj->Height = -obj->Height;
        }
        // With no thickness both edges would be the same grid line and the line would cover no
        // cell; a thickness of 1 gives it one to carry its border.
        if (obj->Width == 0)
            obj->Width = 1;
        if (obj->Height == 0)
            obj->Height = 1;
    } else if (Pictures && (!isBackground || BackgroundPicture)) {
        MakePicture(obj, view, absLeft, absTop);
    }

    // The flags are set only if a header or footer band is known for the page. The temporary views
    // for shadows, rectangles and plain rich text have no parent and so are never marked.
    if (view->Parent() && (FPageHeader || FPageFooter)) {
        obj->InPageHeader = view->Parent() == FPageHeader;
        obj->InPageFooter = view->Parent() == FPageFooter;
    }
    UpdateExtentsAndPositions(obj);
    // The place is provisional; OrderByCells sets the real one when all positions are known.
    AddInternalObject(obj, 0, 0, 1, 1);
}

// Adds a dialog control and gives its placement index, or -1 for any other component. The null
// StyleRef makes the steps of Prepare that work on styles pass it by. The record holds only a
// pointer to the control, which has to outlive its use.
int TfrxIEMatrix::AddDialogObject(TfrxComponent *component)
{
    if (!component || !component->Is<TfrxDialogControl>())
        return -1;
    TfrxIEMObject *obj = NewObject();
    obj->StyleId = 0;
    obj->StyleRef = nullptr;
    obj->TextCell = false;
    obj->RichCell = false;
    obj->Control = component;
    obj->Left = component->AbsLeft();
    obj->Top = component->AbsTop();
    obj->Width = component->Width();
    obj->Height = component->Height();
    UpdateExtentsAndPositions(obj);
    return AddInternalObject(obj, 0, 0, 1, 1);
}

int TfrxIEMatrix::AddPage(TPrinterOrientation orientation, Extended width, Extended height, Extended leftMargin,
                          Extended topMargin, Extended rightMargin, Extended bottomMargin, bool mirrorMargins,
                          int pageIndex)
{
    // Pages are stacked in one tall grid: what is added after this call is moved down by the
    // lowest edge reached so far. If that is 1000, an object at 20 lands at 1020, and the same
    // 1000 is stored as this entry's break.
    PageOffsetY = BottomEdge;
    FPageHeader = nullptr;
    FPageFooter = nullptr;
    auto page = std::make_unique<TfrxIEMPage>();
    page->BreakY = BottomEdge;
    page->Orientation = orientation;
    page->PageWidth = width;
    page->PageHeight = height;
    page->TopMargin = topMargin;
    page->BottomMargin = bottomMargin;
    // For an odd page index the left and right margins change places, as on facing pages.
    if (mirrorMargins && pageIndex % 2 != 0) {
        page->LeftMargin = rightMargin;
        page->RightMargin = leftMargin;
        page->Mirrored = true;
    } else {
        page->LeftMargin = leftMargin;
        page->RightMargin = rightMargin;
    }
    FPages.push_back(std::move(page));
    return int(FPages.size()) - 1;
}

// ---- Prepare ----

void TfrxIEMatrix::Tick()
{
    if (FProgress)
        FProgress->Tick();
}

// Turns the records into the finished grid. The order is fixed: positions are sorted before
// objects can be placed, the grid is painted from the places, empty rows go before Analyse settles
// each placement's final row, and frames are compared only once covered objects have been cut.
void TfrxIEMatrix::Prepare()
{
    // Closes the progress window on every way out, also when Render throws because the grid is too
    // large.
    struct ProgressEnd
    {
        TfrxIEMatrix *m;
        ~ProgressEnd() { m->FProgress.reset(); }
    } progressEnd{this};
    // Prepare changes the position lists.
    FXRecent.Forget();
    FYRecent.Forget();
    if (ShowProgress && OnGuiThread()) {
        // 11 is the number of ticks to come: four from OrderPosArray for each of the two lists,
        // and one each from OrderByCells, Render and Analyse. A step added or removed there has to
        // be counted here.
        FProgress = frxCreateProgressWindow();
        if (FProgress)
            FProgress->Execute(11, frxResources()->Get(QStringLiteral("ProgressWait")), false, true);
    }
    if (FillBackground) {
        auto style = std::make_unique<TfrxIEMStyle>();
        style->Color = TColor(0xFFFFFF);
        const int id = AddStyleInternal(std::move(style));
        TfrxIEMObject *obj = NewObject();
        obj->StyleId = id;
        obj->StyleRef = FStyles[size_t(id)].get();
        obj->Left = CropFillBackground ? LeftEdge : 0;
        obj->Top = CropFillBackground ? TopEdge : 0;
        obj->Width = RightEdge;
        obj->Height = BottomEdge;
        obj->TextCell = true;
        AddPos(FXPositions, 0);
        AddPos(FYPositions, 0);
        // Put first so that Render paints it before everything else and the objects cover it. This
        // shifts all placement indices, so it has to happen before any cell stores one.
        FPlacements.insert(FPlacements.begin(), TfrxIEMObjectList(obj));
    }
    OrderByCells();
    // As many columns as positions: the last one begins at the rightmost edge, where place() lets
    // no object reach in. It only closes the column before it, and likewise the last row.
    FColumnCount = int(FXPositions.size());
    FRowCount = int(FYPositions.size());
    Render();
    if (!EmptyLines)
        DeleteEmptyRows();
    QElapsedTimer t;
    t.start();
    Analyse();
    if (RemoveDoubleFrames)
        OptimizeFrames();
    FTimes.Analyse = t.nsecsElapsed() / 1e6;
}

void TfrxIEMatrix::OrderPosArray(std::vector<TfrxIEMPos> &list, bool isY)
{
    auto byCoord = [](const TfrxIEMPos &a, const TfrxIEMPos &b) { return a.Coord < b.Coord; };
    std::sort(list.begin(), list.end(), byCoord);
    Tick();
    // Close positions merge into the largest of them: walking down from the top, a position closer
    // than Inaccuracy below the last one kept goes. A chain of positions each close to the next (two
    // page columns whose rows lie a little apart make one) keeps a position every Inaccuracy of its
    // length; merged into its last position alone, it would put rows far apart into one cell, and
    // every object but one of them would be lost.
    if (list.size() >= 2) {
        // The survivors are gathered at the end of the same list; out never falls below i, so
        // nothing is overwritten unread. With an Inaccuracy of 1, the positions 10, 10.6, 11.2 and
        // 20 become 10, 11.2 and 20: 10.6 is too close to 11.2, but 10 is 1.2 away from it and
        // stays.
        size_t out = list.size();
        for (size_t i = list.size(); i-- > 0;)
            if (out == list.size() || !(Inaccuracy > list[out].Coord - list[i].Coord))
                list[--out] = list[i];
        list.erase(list.begin(), list.begin() + qsizetype(out));
    }
    Tick();
    bool split = false;
    // Divides wide gaps by extra positions. A gap of 250 with a limit of 100 gets two, at 100 and
    // 200 from its start. For an exact multiple the last one falls on the next position, and
    // AddPos drops it if that lies within its window.
    auto splitGaps = [&](Extended limit) {
        const int count = int(list.size());
        for (int i = 0; i <= count - 2; ++i) {
            // Taken by value, because AddPos may move the list in memory. New positions go to the
            // end, beyond count, so the loop sees only the old ones, and the list needs sorting
            // again afterwards.
            const Extended from = list[size_t(i)].Coord;
            const Extended gap = list[size_t(i) + 1].Coord - from;
            if (gap > limit) {
                const qint64 n = Trunc(gap / limit);
                for (qint64 k = 1; k <= n; ++k)
                    AddPos(list, from + Extended(k) * limit);
                split = true;
            }
        }
    };
    if (isY && CellHeightLimit > 0)
        splitGaps(CellHeightLimit);
    Tick();
    if (!isY && CellWidthLimit > 0)
        splitGaps(CellWidthLimit);
    Tick();
    if (split)
        std::sort(list.begin(), list.end(), byCoord);
}

// Gives the place of the value, or of the first larger position when it is missing, which is the
// list's size if there is none. On a match lo is set to mid and hi below it, which ends the loop;
// among equal positions it is the one the halving meets first.
bool TfrxIEMatrix::QuickFind(const std::vector<TfrxIEMPos> &list, Extended value, int &index)
{
    int lo = 0, hi = int(list.size()) - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const Extended d = list[size_t(mid)].Coord - value;
        if (d >= 0) {
            hi = mid - 1;
            if (d == 0) {
                lo = mid;
                found = true;
            }
        } else {
            lo = mid + 1;
        }
    }
    index = lo;
    return found;
}

void TfrxIEMatrix::OrderByCells()
{
    QElapsedTimer t;
    t.start();
    OrderPosArray(FXPositions, false);
    OrderPosArray(FYPositions, true);
    FTimes.Sorting = t.nsecsElapsed() / 1e6;
    t.restart();
    // The objects come mostly in the order of their places: each search starts where the last one
    // of its list ended. It answers what QuickFind answers; where that depends on the halving (equal
    // positions, values that are not finite) QuickFind is asked.
    const auto finite = [](const std::vector<TfrxIEMPos> &list) {
        return std::all_of(list.begin(), list.end(), [](const TfrxIEMPos &p) { return std::isfinite(p.Coord); });
    };
    const bool finiteX = finite(FXPositions), finiteY = finite(FYPositions);
    auto find = [](const std::vector<TfrxIEMPos> &list, bool finiteList, Extended value, int &hint) {
        const int count = int(list.size());
        if (!finiteList || !std::isfinite(value)) {
            QuickFind(list, value, hint);
            return hint;
        }
        const auto below = [&](int i) { return list[size_t(i)].Coord < value; };
        // The search widens from the hint in steps of 1, 2, 4 and so on until it has passed the
        // value, then halves the range. With the hint at 10 and the answer at 17 it tests 10, 11,
        // 13 and 17 and is left with 14 to 17. Near neighbours cost only a few comparisons.
        int from, to; // the first position at or above the value lies in [from, to]
        const int h = std::clamp(hint, 0, count);
        if (h < count && below(h)) {
            int last = h, step = 1, next = h + 1;
            while (next < count && below(next)) {
                last = next;
                step *= 2;
                next = last + step;
            }
            from = last + 1;
            to = std::min(next, count);
        } else {
            int first = h, step = 1, next = h - 1;
            while (next >= 0 && !below(next)) {
                first = next;
                step *= 2;
                next = first - step;
            }
            // The last step may have jumped to before the list, which counts as -1, so that the
            // range starts at 0.
            from = std::max(next, -1) + 1;
            to = first;
        }
        while (from < to) {
            const int mid = from + (to - from) / 2;
            if (below(mid))
                from = mid + 1;
            else
                to = mid;
        }
        if (from + 1 < count && list[size_t(from)].Coord == value && list[size_t(from) + 1].Coord == value)
            QuickFind(list, value, from);
        hint = from;
        return from;
    };
    int hintX = 0, hintY = 0;
    auto place = [&](const std::vector<TfrxIEMPos> &list, bool finiteList, int &hint, Extended start, Extended size,
                     qint32 &pos, qint32 &span) {
        const int i = find(list, finiteList, start, hint);
        const int count = int(list.size());
        if (i >= count)
            return;
        // The span counts positions up to the object's end: with positions 0, 50 and 120, an
        // object from 0 to 120 starts at 0 and spans 2.
        pos = i;
        span = 0;
        // Starts from the object's own edge, not from the position found. So an object whose two
        // edges were merged into one position still gets a cell, as long as another position
        // follows.
        Extended last = start;
        for (int k = i + 1; last < start + size && k <= count - 1; ++k) {
            last = list[size_t(k)].Coord;
            ++span;
        }
    };
    for (TfrxIEMObjectList &p : FPlacements) {
        const TfrxIEMObject *o = p.Item();
        place(FXPositions, finiteX, hintX, o->Left, o->Width, p.Col, p.ColSpan);
        place(FYPositions, finiteY, hintY, o->Top, o->Height, p.Row, p.RowSpan);
    }
    Tick();
    FTimes.OrderByCells = t.nsecsElapsed() / 1e6;
}

// The sums are made in 64 bits, so a large span cannot overflow before it is cut to the grid.
void TfrxIEMatrix::FillArea(int x, int y, int dx, int dy, int value)
{
    // The part inside the grid, row by row.
    const qint64 left = std::max(x, 0), right = std::min(qint64(x) + dx, qint64(FColumnCount));
    const qint64 top = std::max(y, 0), bottom = std::min(qint64(y) + dy, qint64(FRowCount));
    if (left >= right)
        return;
    for (qint64 j = top; j < bottom; ++j) {
        const auto row = FCells.begin() + j * FColumnCount;
        std::fill(row + left, row + right, value);
    }
}

void TfrxIEMatrix::Render()
{
    QElapsedTimer t;
    t.start();
    // Counted in 64 bits and checked before the memory is asked for. 50,000 columns by 50,000 rows
    // would be 2.5 billion cells, beyond what an int can count.
    const qint64 cells = qint64(FColumnCount) * qint64(FRowCount);
    if (cells > qint64(INT_MAX))
        throw EExportMatrixTooLarge(
            QStringLiteral("The export grid of %1 columns and %2 rows is too large").arg(FColumnCount).arg(FRowCount));
    FCells.assign(size_t(cells), -1);
    // A style that takes the same colour from under it again becomes the same stored style: it
    // is looked up once.
    DerivedStyles<TColor> filled;
    for (size_t i = 0; i < FPlacements.size(); ++i) {
        TfrxIEMObjectList *p = &FPlacements[i];
        TfrxIEMObject *obj = p->Item();
        TfrxIEMStyle *style = obj->StyleRef;
        if (style && style->Color == clTransparent) {
            // Read before the object paints its own cells, which would otherwise hide what lies
            // below. Only the top left cell is asked. What lies there was handled earlier in this
            // loop, so its colour is already the one it took over itself.
            const TfrxIEMObject *under = GetObject(p->Col, p->Row);
            // A colour equal to the font's is not taken over, since the text would vanish in it;
            // the style then stays transparent.
            if (under && under->StyleRef && under->StyleRef->Color != style->Color
                && under->StyleRef->Color != style->Font()->Color()) {
                const TColor color = under->StyleRef->Color;
                SetStyle(obj, filled.Get(*this, style, color, [color](TfrxIEMStyle &s) { s.Color = color; }));
            }
        }
        FillArea(p->Col, p->Row, p->ColSpan, p->RowSpan, int(i));
    }
    Tick();
    FTimes.Render = t.nsecsElapsed() / 1e6;
}

void TfrxIEMatrix::ReplaceStyle(TfrxIEMObject *obj, std::unique_ptr<TfrxIEMStyle> style)
{
    SetStyle(obj, AddStyleInternal(std::move(style)));
}

// Index and pointer always change together, and the stored style itself is left alone, because
// other objects may share it.
void TfrxIEMatrix::SetStyle(TfrxIEMObject *obj, int styleId)
{
    obj->StyleId = styleId;
    obj->StyleRef = FStyles[size_t(styleId)].get();
}

// Takes out one row and moves everything below it up by its height. With positions 0, 20, 50 and
// 80, removing row 1 leaves 0, 20 and 50. The placements' rows are not changed here.
void TfrxIEMatrix::DeleteMatrixLine(int y)
{
    if (y < 0 || y >= FRowCount)
        return;
    const Extended h = y + 1 < int(FYPositions.size()) ? FYPositions[size_t(y) + 1].Coord - FYPositions[size_t(y)].Coord : 0;
    for (size_t i = size_t(y) + 1; i < FYPositions.size(); ++i)
        FYPositions[i].Coord -= h;
    FYPositions.erase(FYPositions.begin() + y);
    const size_t cols = size_t(FColumnCount);
    FCells.erase(FCells.begin() + qint64(size_t(y) * cols), FCells.begin() + qint64(size_t(y + 1) * cols));
    --FRowCount;
}

// Every row but the last whose cells are all empty goes, as DeleteMatrixLine would take them
// one by one, in one pass over the grid.
void TfrxIEMatrix::DeleteEmptyRows()
{
    const size_t cols = size_t(FColumnCount);
    std::vector<TfrxIEMPos> positions;
    positions.reserve(FYPositions.size());
    size_t outRow = 0;
    Extended shift = 0;
    for (int y = 0; y < FRowCount; ++y) {
        const auto row = FCells.begin() + qint64(size_t(y) * cols);
        // The last row is kept even if empty, since its position is the lower edge of the row
        // above it.
        const bool empty = y < FRowCount - 1 && std::all_of(row, row + qint64(cols), [](qint32 v) { return v == -1; });
        if (empty) {
            shift += FYPositions[size_t(y) + 1].Coord - FYPositions[size_t(y)].Coord;
            continue;
        }
        positions.push_back(TfrxIEMPos{FYPositions[size_t(y)].Coord - shift});
        // Rows are only ever moved up, onto places already read, so one pass within the same grid
        // is enough.
        if (outRow != size_t(y))
            std::copy(row, row + qint64(cols), FCells.begin() + qint64(outRow * cols));
        ++outRow;
    }
    // Positions beyond the rows (none unless rows and positions differ) move up too.
    for (size_t i = size_t(FRowCount); i < FYPositions.size(); ++i)
        positions.push_back(TfrxIEMPos{FYPositions[i].Coord - shift});
    FYPositions = std::move(positions);
    FRowCount = int(outRow);
    FCells.resize(outRow * cols);
}

// Measures the rectangle of equal cells that starts at (x, y). The first row sets the width, and
// further rows are added while they are at least that wide. If a cell covers the top right corner
// of an object of 3 by 2, this gives 2 by 2, and the one cell left over forms an area of its own.
void TfrxIEMatrix::FindRectArea(int x, int y, int &dx, int &dy) const
{
    const int v = GetCell(x, y);
    dx = 0;
    if (v >= 0) {
        // Inside the grid the cells are read in place: every cell outside it reads as -1.
        const qint32 *cells = FCells.data();
        const int columns = FColumnCount;
        int r = y;
        for (; r < FRowCount && cells[size_t(r) * size_t(columns) + size_t(x)] == v; ++r) {
            const qint32 *row = cells + size_t(r) * size_t(columns);
            int w = x;
            while (w < columns && row[w] == v)
                ++w;
            w -= x;
            if (r == y)
                dx = w;
            else if (w < dx)
                break;
        }
        dy = r - y;
        return;
    }
    // An empty cell's area ends at the edge of the grid; a cell outside the grid has none.
    dy = 0;
    if (x < 0 || y < 0 || x >= FColumnCount || y >= FRowCount)
        return;
    int r = y;
    for (; r < FRowCount && GetCell(x, r) == v; ++r) {
        int w = 0;
        while (x + w < FColumnCount && GetCell(x + w, r) == v)
            ++w;
        if (r == y)
            dx = w;
        else if (w < dx)
            break;
    }
    dy = r - y;
}

// Settles which cells each object really keeps. An object whose free area still has its full span
// is placed as it is. Otherwise its visible cells are cut into rectangles, each with its own
// placement, and the object itself stays unplaced with no cells left. Going row by row, the first
// cell met of an area is its top left one.
void TfrxIEMatrix::Analyse()
{
    int placed = -1; // an object known to be placed: the cells of one mostly follow each other
    for (int y = 0; y < FRowCount; ++y)
        for (int x = 0; x < FColumnCount; ++x) {
            const int index = GetCell(x, y);
            if (index < 0 || index == placed)
                continue;
            TfrxIEMObjectList *p = &FPlacements[size_t(index)];
            if (p->Placed) {
                placed = index;
                continue;
            }
            int dx = 0, dy = 0;
            FindRectArea(x, y, dx, dy);
            // Removing empty rows moves objects up without touching their placements, so a whole
            // object takes its place from the grid here.
            if (dx == p->ColSpan && dy == p->RowSpan) {
                p->Col = x;
                p->Row = y;
            }
            if (x == p->Col && y == p->Row && dx == p->ColSpan && dy == p->RowSpan)
                p->Placed = true;
            else
                CutObject(index, x, y, dx, dy);
        }
    Tick();
}

// Makes a record of its own for one visible rectangle of a covered object, with bounds from the
// grid and the style and text flags of the source. SourceObject leads back to the object it came
// from.
void TfrxIEMatrix::CutObject(int index, int x, int y, int dx, int dy)
{
    TfrxIEMObject *s = FPlacements[size_t(index)].Item();
    TfrxIEMObject *f = NewObject();
    f->StyleId = s->StyleId;
    f->StyleRef = s->StyleRef;
    f->Left = GetXPosById(x);
    f->Top = GetYPosById(y);
    // The position after the last column exists, because no object reaches into the last column of
    // the grid; the same holds for rows.
    f->Width = GetXPosById(x + dx) - f->Left;
    f->Height = GetYPosById(y + dy) - f->Top;
    f->SourceObject = s;
    f->TextCell = s->TextCell;
    f->RichCell = s->RichCell;
    f->HTMLTagsAllowed = s->HTMLTagsAllowed;
    f->Wrapped = s->Wrapped;
    // The content goes to the first piece that starts within the first two thirds of the source
    // both ways. For a source 90 high at 100, a piece at 150 has 40 left, more than 30, and
    // qualifies; one at 170 has 20 and does not. The source is emptied, so later pieces stay blank
    // and the content appears once.
    if (s->Top + s->Height - f->Top > s->Height / 3 && s->Left + s->Width - f->Left > s->Width / 3) {
        s->GivePicturesTo(f);
        f->Control = s->Control;
        f->TextCell = s->TextCell;
        f->SetMemo(s->Memo());
        s->Memo()->Clear();
        s->TextCell = true;
        s->Control = nullptr;
    }
    const int newIndex = AddInternalObject(f, x, y, dx, dy);
    // The cells have to point at the piece before the scan goes on, or the rows below would offer
    // the same area again. Being marked as placed, the piece is not examined a second time.
    ReplaceArea(index, x, y, dx, dy, newIndex);
    CloneFrames(index, newIndex);
    FPlacements[size_t(newIndex)].Placed = true;
}

void TfrxIEMatrix::ReplaceArea(int index, int x, int y, int dx, int dy, int newIndex)
{
    for (int j = y; j < y + dy; ++j)
        for (int i = x; i < x + dx; ++i)
            if (GetCell(i, j) == index)
                SetCell(i, j, newIndex);
}

// A piece keeps a frame side only where its edge is also the source's edge, so no borders appear
// along the cuts. Objects without a style, such as dialog controls, are passed by.
void TfrxIEMatrix::CloneFrames(int index, int newIndex)
{
    TfrxIEMObject *s = GetObjectById(index);
    TfrxIEMObject *f = GetObjectById(newIndex);
    if (!s || !f || !s->StyleRef || !f->StyleRef)
        return;
    const TfrxFrameTypes src = s->StyleRef->BorderSides;
    TfrxFrameTypes sides;
    if (src.Contains(ftTop) && f->Top == s->Top)
        sides.Include(ftTop);
    if (src.Contains(ftLeft) && f->Left == s->Left)
        sides.Include(ftLeft);
    if (src.Contains(ftBottom) && f->Top + f->Height == s->Top + s->Height)
        sides.Include(ftBottom);
    if (src.Contains(ftRight) && f->Left + f->Width == s->Left + s->Width)
        sides.Include(ftRight);
    if (sides == f->StyleRef->BorderSides)
        return;
    auto copy = std::make_unique<TfrxIEMStyle>();
    copy->Assign(s->StyleRef);
    copy->BorderSides = sides;
    ReplaceStyle(f, std::move(copy));
}

// Where two neighbours would both draw their common edge with the same width and colour, the lower
// or right one gives up its side. Since only top and left sides are removed, the neighbour's
// bottom or right side is there to draw the edge.
void TfrxIEMatrix::OptimizeFrames()
{
    // Every placement's style read once, in the placements' order: the walk asks it of each cell
    // and of the cells above and to the left of it.
    std::vector<const TfrxIEMStyle *> styles(FPlacements.size());
    for (size_t i = 0; i < FPlacements.size(); ++i)
        styles[i] = FPlacements[i].Item()->StyleRef;
    // A style that loses the same sides again becomes the same stored style: it is looked up once.
    DerivedStyles<quint32> trimmed;
    const size_t columns = size_t(FColumnCount);
    // The cells are read in place: the walk stays inside the grid.
    auto styleAt = [this, &styles, columns](int x, int y, int self) -> const TfrxIEMStyle * {
        const int index = FCells[size_t(x) + size_t(y) * columns];
        return index >= 0 && index != self ? styles[size_t(index)] : nullptr;
    };
    for (int y = 0; y < FRowCount; ++y)
        for (int x = 0; x < FColumnCount; ++x) {
            const int index = FCells[size_t(x) + size_t(y) * columns];
            if (index < 0)
                continue;
            const TfrxIEMStyle *st = styles[size_t(index)];
            if (!st)
                continue;
            TfrxFrameTypes s = st->BorderSides;
            if (s.Contains(ftTop) && y > 0) {
                const TfrxIEMStyle *above = styleAt(x, y - 1, index);
                if (above && above->BorderSides.Contains(ftBottom) && above->BorderWidth == st->BorderWidth
                    && above->BorderColor == st->BorderColor)
                    s.Exclude(ftTop);
            }
            if (s.Contains(ftLeft) && x > 0) {
                const TfrxIEMStyle *left = styleAt(x - 1, y, index);
                if (left && left->BorderSides.Contains(ftRight) && left->BorderWidth == st->BorderWidth
                    && left->BorderColor == st->BorderColor)
                    s.Exclude(ftLeft);
            }
            if (s == st->BorderSides)
                continue;
            TfrxIEMObject *o = FPlacements[size_t(index)].Item();
            // The bits of the remaining sides identify the change completely, as the key of
            // DerivedStyles requires.
            SetStyle(o, trimmed.Get(*this, st, s.Bits(), [s](TfrxIEMStyle &copy) { copy.BorderSides = s; }));
            // Kept up to date, so that later cells compare with the trimmed style and the same
            // object is not trimmed anew at each of its cells.
            styles[size_t(index)] = o->StyleRef;
        }
}
