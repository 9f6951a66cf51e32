/*
 * Implements the report's text object: its lines are filled with data, laid out by a shared text
 * engine, drawn, split over parts and written as differences from a template. GetData puts the
 * evaluated expressions or the data field into FMemo; BeforePrint and AfterPrint save and restore
 * the lines of a memo without a data field. The measuring and drawing methods lock the engine,
 * then set font and options, dimensions and text, in that order. SetLayoutParams may swap in the
 * highlight's colour, which the drawing methods put back from FSavedColor. InitPart loads
 * PartText, and DrawPart takes one part from it per call.
 */
#include "report/core/MemoView.h"

#include <climits>
#include <cmath>
#include <utility>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/RecycledBlocks.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Styles.h"
#include "report/core/Utils.h"
#include "report/core/Variables.h"
#include "report/core/XMLDocument.h"

namespace {

int Rnd(Extended v)
{
    return int(Round(v));
}

QString Num(qint64 v)
{
    return QString::number(v);
}

// Strings are refused, so with HideZeros a text value "0" is still shown and only a real number
// equal to 0 is hidden. Null and cleared values answer false as well; FormatData makes an empty
// text of them itself.
bool IsZeroNumber(const Variant &value)
{
    if (VarIsNull(value) || VarIsClear(value) || VarIsStr(value) || !VarIsNumeric(value))
        return false;
    return value.AsDouble() == 0;
}

// Replaces every occurrence of the macro (letter case ignored) by the value; true when any was.
bool ReplaceMacro(QString &text, const QString &macro, const QString &value)
{
    bool replaced = false;
    qsizetype at = 0;
    while ((at = text.indexOf(macro, at, Qt::CaseInsensitive)) >= 0) {
        text.replace(at, macro.size(), value);
        // Going on behind the inserted value keeps a value that itself contains the macro from
        // being replaced again without end.
        at += value.size();
        replaced = true;
    }
    return replaced;
}

// The numeric kind's picture: the last of ',', '-', '.' is the decimal separator and becomes '.';
// an earlier ',' or '.' is grouping and becomes ',' (the first one as written is the thousand
// separator); an earlier '-' stays.
void ReadNumericFormat(const QString &text, TfrxFormat &format)
{
    // Example: "#.##0,00" has its last separator at the ','. The '.' before it becomes the
    // thousand separator and is rewritten as ',', the ',' becomes the decimal separator and is
    // rewritten as '.', and FormatStr ends as "#,##0.00".
    QString picture = text;
    qsizetype last = -1;
    for (qsizetype k = 0; k < picture.size(); ++k)
        if (picture[k] == u',' || picture[k] == u'-' || picture[k] == u'.')
            last = k;
    // Without any of the three characters both separators stay empty, and FormatData then keeps
    // those of the process.
    if (last < 0) {
        format.FormatStr = picture;
        return;
    }
    for (qsizetype k = 0; k < last; ++k) {
        const QChar c = picture[k];
        if (c == u',' || c == u'.') {
            if (format.ThousandSeparator.isEmpty())
                format.ThousandSeparator = QString(c);
            picture[k] = u',';
        }
    }
    format.DecimalSeparator = QString(picture[last]);
    picture[last] = u'.';
    format.FormatStr = picture;
}

}  // namespace

const TTypeInfo *HAlignType()
{
    return TTypeInfo::Enumeration("TfrxHAlign", {"haLeft", "haRight", "haCenter", "haBlock"});
}

const TTypeInfo *VAlignType()
{
    return TTypeInfo::Enumeration("TfrxVAlign", {"vaTop", "vaBottom", "vaCenter"});
}

const TTypeInfo *FormatKindType()
{
    return TTypeInfo::Enumeration("TfrxFormatKind", {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"});
}

// ---- TfrxHighlight ----

TfrxHighlight::TfrxHighlight()
{
    FFont.SetName(QStringLiteral("Arial"));
    FFont.SetSize(10);
    FFont.SetColor(clRed);
    FFont.SetCharset(frxCharset);
}

TfrxHighlight::~TfrxHighlight() = default;

void TfrxHighlight::PublishProperties(TPublisher<TfrxHighlight> &p)
{
    using H = TfrxHighlight;
    p.Boolean("Active", &H::Active, &H::Active).Default(false);
    p.Object("Font", &H::Font, &H::SetFont);
    p.Integer("Color", ColorType(), &H::Color, &H::Color).Default(clTransparent);
    p.String("Condition", &H::Condition, &H::Condition);
}

void TfrxHighlight::Assign(TPersistent *source)
{
    auto *h = dynamic_cast<TfrxHighlight *>(source);
    if (!h) {
        TPersistent::Assign(source);
        return;
    }
    // Active is not copied: GetData works it out from Condition on each call. MakeLike, which
    // takes over the state as well as the settings, copies it itself.
    FFont.Assign(&h->FFont);
    Color = h->Color;
    Condition = h->Condition;
}

// ---- TfrxFormat ----

void TfrxFormat::PublishProperties(TPublisher<TfrxFormat> &p)
{
    using F = TfrxFormat;
    p.String("DecimalSeparator", &F::DecimalSeparator, &F::DecimalSeparator);
    p.String("ThousandSeparator", &F::ThousandSeparator, &F::ThousandSeparator);
    p.String("FormatStr", &F::FormatStr, &F::FormatStr);
    p.Enum("Kind", FormatKindType(), &F::Kind, &F::Kind).Default(fkText);
}

void TfrxFormat::Assign(TPersistent *source)
{
    // As is a member call and needs an object, so a null source is sorted out first; it then goes
    // to the base class like a source of another type.
    auto *f = source ? source->As<TfrxFormat>() : nullptr;
    if (!f) {
        TPersistent::Assign(source);
        return;
    }
    DecimalSeparator = f->DecimalSeparator;
    ThousandSeparator = f->ThousandSeparator;
    FormatStr = f->FormatStr;
    Kind = f->Kind;
}

// ---- the text left for later parts ----

namespace {

// A source line and its break as the layout's text holds them: an empty line is a blank there, and
// the text a part leaves over comes from it.
QString SourceLine(const QString &line)
{
    // The break follows the last line too: the lines "a", "" and "b" give "a", a blank and "b",
    // each with its own break behind it.
    return (line.isEmpty() ? QStringLiteral(" ") : line) + QStringLiteral("\r\n");
}

}  // namespace

void TfrxMemoPartText::Reset()
{
    // Start is called only when text or a grown window is left behind, so resetting an unused
    // object costs a few comparisons. The positions are cleared in either case.
    if (!FHead.isEmpty() || FLines.Count() > 0 || FWindow != FirstWindow)
        Start(QString());
    FNext = 0;
    FOffset = 0;
    FCut = false;
}

// Splits the text into source lines, to be taken from the front. FNext is the first line not yet
// taken whole, FOffset the number of its characters already taken, FCut whether the last TakeLines
// ended inside a line. FHead holds text that was handed back and comes before all of these.
void TfrxMemoPartText::Start(const QString &text)
{
    FHead.clear();
    FLines.SetTextStr(text);
    FNext = 0;
    FOffset = 0;
    FCut = false;
    FWindow = FirstWindow;
}

TfrxMemoPartText &TfrxMemoPartText::operator=(const QString &text)
{
    // The whole text becomes the head, unsplit, so Text() answers it as it was given. Unlike
    // Start, this leaves the window at the size it has.
    FHead = text;
    FLines.Clear();
    FNext = 0;
    FOffset = 0;
    FCut = false;
    return *this;
}

QString TfrxMemoPartText::Text() const
{
    // A head without a break at its end runs on into the next line, as the joined text would.
    QString text = FHead;
    // Only the line at FNext can be partly taken, hence the offset for it alone. What is left of
    // it is not empty, because TakeLines cuts a line only when more than the room remains.
    for (int i = FNext; i < FLines.Count(); ++i)
        text += SourceLine(i == FNext ? FLines.Get(i).mid(FOffset) : FLines.Get(i));
    return text;
}

namespace {

// The text must not be empty, since back() needs a character; TakeLines tests that first. U+2028
// is the Unicode line separator.
bool EndsWithBreak(const QString &text)
{
    const QChar last = text.back();
    return last == u'\r' || last == u'\n' || last == QChar(0x2028);
}

}  // namespace

// Fills lines with the head and then with source lines until there are count lines or about chars
// characters, and answers whether the last source line was cut. What is taken is gone from this
// object, so the caller must hand back whatever it does not use through PutBack before it calls
// again.
bool TfrxMemoPartText::TakeLines(TWideStrings &lines, int count, qsizetype chars)
{
    qsizetype taken = FHead.size();
    // A head that ends without a break goes on in the next source line. One piece is therefore
    // taken for it even when count or chars is already reached; otherwise the layout would see the
    // end of the head as the end of the line.
    bool joined = !FHead.isEmpty() && !EndsWithBreak(FHead);
    lines.SetTextStr(FHead);
    FHead.clear();
    FCut = false;
    while (FNext < FLines.Count() && (joined || (lines.Count() < count && taken < chars))) {
        const QString line = FLines.Get(FNext);
        // With chars at 1000 and 990 already taken the room is 64, not 10. The lower bound also
        // keeps the room positive when the head alone is longer than chars, so each call makes
        // progress.
        const qsizetype room = std::max<qsizetype>(chars - taken, 64);
        QString piece;
        if (line.size() - FOffset > room) {
            piece = line.mid(FOffset, room);
            // FNext stays on the line and only the offset moves. A line of 1000 characters with
            // room for 300 gives its first 300 now, and the next call goes on at offset 300.
            FOffset += room;
            FCut = true;
        } else {
            // An empty line is a blank in the text, as the layout takes it.
            piece = FOffset > 0 ? line.mid(FOffset) : line.isEmpty() && joined ? QStringLiteral(" ") : line;
            // The text of a line taken whole is let go at once, but its place in the list stays,
            // so the indexes of the lines behind it still hold.
            FLines.Put(FNext++, QString());
            FOffset = 0;
        }
        // Two more for the break that follows the line in the joined text. A cut piece has none,
        // but the loop ends after it anyway.
        taken += piece.size() + 2;
        if (joined && lines.Count() > 0)
            lines.Put(lines.Count() - 1, lines.Get(lines.Count() - 1) + piece);
        else
            lines.Add(piece);
        joined = false;
        if (FCut)
            break;
    }
    return FCut;
}

void TfrxMemoPartText::PutBack(const QString &rest)
{
    // The rest goes ahead of the lines not yet taken. DrawPart passes the whole window when it was
    // too small or the layout failed, and otherwise only what did not fit.
    FHead = rest;
    // The cut line's break is the layout's, not the text's: the rest runs on into the line.
    if (FCut && FHead.endsWith(QLatin1StringView("\r\n")))
        FHead.chop(2);
    FCut = false;
}

// ---- TfrxCustomMemoView ----

TfrxCustomMemoView::TfrxCustomMemoView(TComponent *owner)
    : TfrxStretcheable(owner)
{
    Init();
}

TfrxCustomMemoView::TfrxCustomMemoView(TComponent *owner, quint16 flags)
    : TfrxStretcheable(owner, flags)
{
    Init();
}

TfrxCustomMemoView::~TfrxCustomMemoView() = default;

namespace {

// A page holds some 800 text objects; a thread keeps the memory of as many as a few pages free
// at once.
using MemoBlocks = TRecycledBlocks<sizeof(TfrxMemoView), 4096>;

} // namespace

// The size is passed on here and in delete because derived classes use these operators too, and
// their objects may be larger than the TfrxMemoView the blocks are measured for.
void *TfrxCustomMemoView::operator new(std::size_t size)
{
    return MemoBlocks::Allocate(size);
}

void TfrxCustomMemoView::operator delete(void *block, std::size_t size) noexcept
{
    MemoBlocks::Release(block, size);
}

void TfrxCustomMemoView::Init()
{
    SetObjectStyle(ObjectStyle() - TfrxComponentStyle{csDefaultDiff});
}

bool TfrxCustomMemoView::CanBeMadeFresh() const
{
    // A memo qualifies only when nothing else is tied to it: no children, owner, components,
    // notifications, flow target or data set. MakeLike copies values and does not touch FFlowTo,
    // so such a tie would outlive it.
    return ChildCount() == 0 && !Owner() && ComponentCount() == 0 && !HasFreeNotifications()
           && ComponentState().IsEmpty() && !FFlowTo && !DataSet();
}

// Turns a used memo into the likeness of another without building a new object. A field added to
// the class must be added here as well, or a reused memo keeps the value from its former use. The
// lines are compared first, so an equal text is not assigned again.
void TfrxCustomMemoView::MakeLike(const TfrxCustomMemoView &like)
{
    TfrxStretcheable::TakeStateOf(like);
    if (!FMemo.SameAs(like.FMemo))
        FMemo.Assign(&like.FMemo);
    // An unused memo has saved no lines.
    if (FSavedMemo.Count() > 0)
        FSavedMemo.Clear();
    frxAssignString(FDisplayFormat.DecimalSeparator, like.FDisplayFormat.DecimalSeparator);
    frxAssignString(FDisplayFormat.ThousandSeparator, like.FDisplayFormat.ThousandSeparator);
    frxAssignString(FDisplayFormat.FormatStr, like.FDisplayFormat.FormatStr);
    FDisplayFormat.Kind = like.FDisplayFormat.Kind;
    frxCopyFontValues(FHighlight.Font(), *like.FHighlight.Font());
    FHighlight.Active = like.FHighlight.Active;
    FHighlight.Color = like.FHighlight.Color;
    frxAssignString(FHighlight.Condition, like.FHighlight.Condition);
    FRotation = like.FRotation;
    frxAssignString(FStyle, like.FStyle);
    FSavedColor = like.FSavedColor;
    // The cut is shared, not copied, which works because it is not changed once stored. The
    // comparison spares the reference count an update when both memos hold the same one already.
    if (FExpressionCut != like.FExpressionCut)
        FExpressionCut = like.FExpressionCut;
    AllowExpressions = like.AllowExpressions;
    AllowHTMLTags = like.AllowHTMLTags;
    AutoWidth = like.AutoWidth;
    CharSpacing = like.CharSpacing;
    Clipped = like.Clipped;
    frxAssignString(ExpressionDelimiters, like.ExpressionDelimiters);
    FirstParaBreak = like.FirstParaBreak;
    GapX = like.GapX;
    GapY = like.GapY;
    HAlign = like.HAlign;
    HideZeros = like.HideZeros;
    LastParaBreak = like.LastParaBreak;
    LineSpacing = like.LineSpacing;
    ParagraphGap = like.ParagraphGap;
    // An unused memo has no part text: no lines, nothing taken, the first window.
    PartText.Reset();
    RTLReading = like.RTLReading;
    SuppressRepeated = like.SuppressRepeated;
    Underlines = like.Underlines;
    VAlign = like.VAlign;
    CurrentValue = like.CurrentValue;
    WordBreak = like.WordBreak;
    WordWrap = like.WordWrap;
    Wysiwyg = like.Wysiwyg;
    UseDefaultCharset = like.UseDefaultCharset;
    PreviousText = like.PreviousText;
    MacroTotalPages = like.MacroTotalPages;
    MacroCopyNo = like.MacroCopyNo;
    TextArea = like.TextArea;
    PrintZoom = like.PrintZoom;
}

void TfrxCustomMemoView::Notification(TComponent *component, TOperation operation)
{
    TfrxStretcheable::Notification(component, operation);
    // The target is not owned here. SetFlowTo asks it for a notice of its removal, and clearing
    // the pointer keeps GetData from writing into an object that is gone.
    if (operation == opRemove && component == FFlowTo)
        FFlowTo = nullptr;
}

QString TfrxCustomMemoView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obText"));
}

void TfrxCustomMemoView::SetFlowTo(TfrxCustomMemoView *value)
{
    if (FFlowTo == value)
        return;
    // The old target's notice is given up before the new one is asked for, so that exactly the
    // present target is watched.
    if (FFlowTo)
        FFlowTo->RemoveFreeNotification(this);
    FFlowTo = value;
    if (FFlowTo)
        FFlowTo->FreeNotification(this);
}

void TfrxCustomMemoView::SetStyle(const QString &value)
{
    // The name is kept even without a report or a style of that name; the look then stays as it
    // is. Otherwise colour, font and frame are taken over at this moment, so a later change of the
    // style needs another call.
    FStyle = value;
    auto *report = frxReportOf(this);
    if (!report || !report->Styles())
        return;
    if (TfrxStyleItem *item = report->Styles()->Find(value)) {
        SetColor(item->Color());
        SetFont(item->Font());
        SetFrame(item->Frame());
    }
}

bool TfrxCustomMemoView::Converting() const
{
    // True when the font names a charset of its own and the default one is not forced. GetData
    // then reads the bytes of a blob field in that charset.
    return Font()->Charset() != DEFAULT_CHARSET && !UseDefaultCharset;
}

QByteArray TfrxCustomMemoView::AnsiText() const
{
    // This and SetAnsiText go by the font's charset alone, without regard to UseDefaultCharset.
    // The font must therefore be set before the bytes are, or they are read in the wrong code
    // page.
    return _UnicodeToAnsi(Text(), Font()->Charset());
}

void TfrxCustomMemoView::SetAnsiText(const QByteArray &value)
{
    SetText(AnsiToUnicode(value, Font()->Charset()));
}

TfrxDrawText *TfrxCustomMemoView::LayoutEngine() const
{
    // The report's engine is used when there is one, the common one otherwise. Either is shared
    // with other memos, so a method that sets it up holds a TfrxDrawTextLock until it has read its
    // results.
    auto *report = frxReportOf(this);
    return report && report->DrawText() ? report->DrawText() : frxDrawText();
}

// ---- printing cycle ----

void TfrxCustomMemoView::BeforePrint()
{
    TfrxStretcheable::BeforePrint();
    // GetData overwrites the lines with the evaluated text, and AfterPrint has to bring the
    // expressions back for the next round. A data field is read anew each time and needs no copy.
    // IsDataField must answer the same in both methods, or lines are restored that were not saved.
    if (!IsDataField())
        FSavedMemo.Assign(&FMemo);
}

void TfrxCustomMemoView::AfterPrint()
{
    if (!IsDataField())
        FMemo.Assign(&FSavedMemo);
    TfrxStretcheable::AfterPrint();
}

void TfrxCustomMemoView::GetData()
{
    TfrxStretcheable::GetData();
    auto *report = frxReportOf(this);

    // A data field takes precedence: the memo's own lines are replaced, and expressions in them
    // are not evaluated.
    if (IsDataField()) {
        TfrxDataSet *ds = DataSet();
        if (ds->IsBlobField(DataField())) {
            TMemoryStream stream;
            ds->AssignBlobTo(DataField(), &stream);
            const QByteArray bytes(static_cast<const char *>(stream.Memory()), int(stream.Size()));
            // The blob's narrow text is read in the code page of the font's charset.
            SetText(Converting() ? AnsiToUnicode(bytes, Font()->Charset()) : AnsiToUnicode(bytes, DEFAULT_CHARSET));
        } else {
            CurrentValue = ds->GetValue(DataField());
            // Texts are Unicode throughout: the display text is taken as it is.
            QString text = DisplayFormat()->Kind != fkText ? FormatData(CurrentValue) : ds->GetDisplayText(DataField());
            // The value is tested, not the text, so a zero formatted as "0.00" is hidden too.
            if (HideZeros && IsZeroNumber(CurrentValue))
                text.clear();
            SetText(text);
        }
    } else if (AllowExpressions) {
        // Views into a copy (shared, not copied): an expression may change the memo's delimiters.
        const QString delimitersText = ExpressionDelimiters;
        const QStringView delimiters(delimitersText);
        // The opening delimiter stands before the first comma and the closing one after it: "[,]"
        // gives "[" and "]", "<%,%>" gives "<%" and "%>". Without a comma the closing one is empty
        // and nothing is evaluated.
        const qsizetype comma = delimiters.indexOf(u',');
        const QStringView open = comma < 0 ? delimiters.left(255) : delimiters.left(comma).left(255);
        const QStringView close = comma < 0 ? QStringView() : delimiters.mid(comma + 1).left(255);
        // An empty delimiter would match everywhere: such a memo has no expressions.
        if (!open.isEmpty() && !close.isEmpty()) {
            // Held here: an expression may change the memo's text, and so its cut.
            const std::shared_ptr<const ExpressionCut> cut = CutAtExpressions(delimitersText, open, close);
            if (cut->HasOpening) {
                // A piece that starts the text is taken as it is, shared: a memo of one
                // expression and nothing else costs no copy.
                QString s;
                const auto append = [&s](const QString &piece) {
                    if (s.isEmpty())
                        s = piece;
                    else
                        s += piece;
                };
                // Evaluated from left to right, so CurrentValue ends as the value of the last
                // expression calculated. That is the value handed to the report below.
                for (const auto &[before, expression] : cut->Pieces) {
                    append(before);
                    append(CalcAndFormat(expression, report));
                }
                append(cut->Tail);
                // The break after the last line only ends it where the text ends with another
                // character: the lines are the same without it, and the text is kept whole.
                const QChar last = s.isEmpty() ? QChar() : std::as_const(s).back();
                if (cut->TailBreak && (s.isEmpty() || last == u'\r' || last == u'\n' || last == QChar(0x2028)))
                    s += QStringLiteral("\r\n");
                SetText(s);
            }
        }
    }

    // The report gets the value before the highlight's condition is calculated, which matters to a
    // condition that refers to it.
    if (report)
        report->SetLocalValue(CurrentValue);

    // Cleared first, so that a missing condition, or one whose calculation raises an error, does
    // not leave the highlight of the record before.
    FHighlight.Active = false;
    if (!FHighlight.Condition.isEmpty() && report)
        FHighlight.Active = report->Calc(FHighlight.Condition).AsBoolean();

    // PreviousText keeps the full text when the memo is blanked, so a whole run of repeats is
    // suppressed: the texts A, A, A, B are shown as A, blank, blank, B.
    if (SuppressRepeated) {
        const QString text = Text();
        if (VarIsClear(PreviousText) || VarIsNull(PreviousText) || VarToStr(PreviousText) != text)
            PreviousText = text;
        else
            SetText(QString());
    }

    // What fits this memo's box stays here and the rest goes to the target. The rest has been
    // evaluated already, so expressions are switched off there; otherwise brackets that came from
    // the data would be taken for expressions.
    if (FFlowTo) {
        InitPart();
        DrawPart();
        FFlowTo->SetText(PartText);
        FFlowTo->AllowExpressions = false;
    }
}

// Cuts the text at its expressions: "Sum [a] of [b]." gives the pieces "Sum " with "a" and " of "
// with "b", and the tail ".". The result is kept for the next record, which normally has the same
// lines again. It is constant once stored, so a caller may hold it while the memo's text changes.
std::shared_ptr<const TfrxCustomMemoView::ExpressionCut>
TfrxCustomMemoView::CutAtExpressions(const QString &delimiters, QStringView open, QStringView close)
{
    // Delimiters and lines together are the key of the stored cut. Any change to either leads to a
    // new one, so nobody has to discard it by hand.
    if (FExpressionCut && FExpressionCut->Delimiters == delimiters && FExpressionCut->Lines.SameLines(FMemo))
        return FExpressionCut;
    auto cut = std::make_shared<ExpressionCut>();
    cut->Lines.Assign(&FMemo);
    cut->Delimiters = delimiters;
    const QString s = Text();
    cut->HasOpening = s.contains(open);
    // Each expression from its opening delimiter to the matching closing one; an opening one
    // without its closing one leaves the rest of the text as it is.
    qsizetype from = 0;
    if (cut->HasOpening) {
        // i and j count from 1 and QString positions from 0. In "a[b]c" the opening delimiter is
        // found at i = 2 and j comes back as 4, the closing one: the text before is mid(0, 1),
        // "a", from becomes 4, and the tail "c" starts there.
        int i = 1;
        while (i <= s.size()) {
            if (!QStringView(s).mid(i - 1).startsWith(open)) {
                ++i;
                continue;
            }
            int j = 0;
            QString expression = frxGetBrackedVariableW(s, open, close, i, j);
            if (i == j || !QStringView(s).left(j).endsWith(close))
                break;
            cut->Pieces.emplace_back(s.mid(from, i - 1 - from), std::move(expression));
            from = j;
            i = j + 1;
        }
    }
    cut->Tail = s.mid(from);
    cut->TailBreak = cut->Tail.endsWith(QStringLiteral("\r\n"));
    if (cut->TailBreak)
        cut->Tail.chop(2);
    FExpressionCut = cut;
    return cut;
}

QString TfrxCustomMemoView::CalcAndFormat(const QString &expression)
{
    return CalcAndFormat(expression, frxReportOf(this));
}

QString TfrxCustomMemoView::CalcAndFormat(const QString &expression, TfrxReport *report)
{
    // An expression may carry its own format behind " #". For "a #n%2,2f" only "a" is calculated;
    // the letter n selects the numeric kind, and "%2,2f" is read as the picture "%2.2f" with ','
    // as decimal separator, so 12.5 comes out as "12,50".
    QString expr = expression;
    TfrxFormat own;
    TfrxFormat *format = nullptr;
    // Most expressions have no '#': the character search is much cheaper than the text search.
    const qsizetype hash = expr.contains(u'#') ? expr.indexOf(QStringLiteral(" #")) : -1;
    // A ')' behind the mark means that it stands inside a call's arguments, as in f(' #1'), and
    // not at the end of the expression. The whole text is then calculated and the memo's own
    // format applies.
    if (hash >= 0 && !expr.mid(hash + 2).contains(u')')) {
        const QString spec = expr.mid(hash + 2);
        expr = expr.left(hash);
        // From here on the memo's DisplayFormat is out of play, even when nothing follows the
        // mark.
        format = &own;
        if (!spec.isEmpty()) {
            const QChar kind = spec[0].toUpper();
            const QString rest = spec.mid(1).left(255);
            if (kind == u'B') {
                own.Kind = fkBoolean;
                own.FormatStr = rest;
            } else if (kind == u'D' || kind == u'T') {
                own.Kind = fkDateTime;
                own.FormatStr = rest;
            } else if (kind == u'N') {
                own.Kind = fkNumeric;
                ReadNumericFormat(rest, own);
            } else {
                own.FormatStr = rest;
            }
        }
    }

    // These two get no value yet. They leave a placeholder in square brackets, whatever the memo's
    // delimiters are, because ExtractMacros looks for exactly that form later. CurrentValue stays
    // as it was.
    if (expr.endsWith(u'#')) {
        if (expr.compare(QStringLiteral("TOTALPAGES#"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("[TotalPages#]");
        if (expr.compare(QStringLiteral("COPYNAME#"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("[CopyName#]");
    }

    // The expression goes to the evaluator as the Unicode text it is.
    CurrentValue = report ? report->Calc(expr) : Variant::MakeNull();
    if (HideZeros && IsZeroNumber(CurrentValue))
        return QString();
    return FormatData(CurrentValue, format);
}

QString TfrxCustomMemoView::FormatData(const Variant &value, TfrxFormat *format)
{
    if (!format)
        format = &FDisplayFormat;
    if (VarIsNull(value) || VarIsClear(value))
        return QString();
    // Any exception raised while formatting ends in the plain VarToStr at the bottom, so a value
    // that does not suit its format is shown unformatted instead of stopping the report.
    try {
        switch (format->Kind) {
        case fkText:
            return VarToStr(value);
        case fkNumeric: {
            // The format's own one-character separators replace the process's while formatting.
            TFormatSettings fs = FormatSettings;
            // An empty separator, or one of several characters, leaves the process's own in force.
            // fs is a copy, so nothing has to be put back afterwards.
            if (format->DecimalSeparator.size() == 1)
                fs.DecimalSeparator = format->DecimalSeparator[0];
            if (format->ThousandSeparator.size() == 1)
                fs.ThousandSeparator = format->ThousandSeparator[0];
            const QString &f = format->FormatStr;
            // The string itself decides which formatter is used: "#,##0.00" goes to FormatFloat,
            // "%2.2n" to Format with a floating value, and "%d" to Format with an integer, since
            // Format does not accept a floating argument for d or u.
            if (f.contains(u'#') || f.startsWith(u'0'))
                return FormatFloat(f, value.AsDouble(), fs);
            if (f.contains(u'd') || f.contains(u'u'))
                return Format(f, {FormatArg(qint64(value.AsInt64()))}, fs);
            return Format(f, {FormatArg(value.AsDouble())}, fs);
        }
        case fkDateTime:
            return FormatDateTime(format->FormatStr, value.AsDate());
        case fkBoolean: {
            const QString &f = format->FormatStr;
            // The text for false comes first: "No,Yes" gives "Yes" for true and "No" for false.
            // Without a comma the whole string stands for true, and false is empty.
            const qsizetype comma = f.indexOf(u',');
            bool isTrue = false;
            // Caught here and not by the outer handler, so a value that cannot be read as a
            // Boolean counts as false instead of being shown raw.
            try {
                isTrue = value.AsBoolean();
            } catch (...) {
                isTrue = false;
            }
            if (isTrue)
                return comma < 0 ? f : f.mid(comma + 1);
            return comma < 0 ? QString() : f.left(comma);
        }
        }
    } catch (...) {
    }
    return VarToStr(value);
}

void TfrxCustomMemoView::ExtractMacros()
{
    if (!AllowExpressions)
        return;
    // Both macros are bracketed and neither holds a line break: a text without '[' in any line has
    // none, and is not joined and searched (an export asks this of every memo).
    bool bracket = false;
    for (int i = 0; i < FMemo.Count() && !bracket; ++i)
        bracket = FMemo.Line(i).contains(u'[');
    if (!bracket)
        return;
    QString s = Text();
    // Letter case is ignored, so the "[TotalPages#]" left by CalcAndFormat is found.
    // MacroTotalPages and MacroCopyNo must have their values before this runs, because the
    // placeholder is gone from the lines afterwards.
    bool changed = ReplaceMacro(s, QStringLiteral("[TOTALPAGES#]"), Num(MacroTotalPages));
    if (s.contains(QStringLiteral("[COPYNAME#]"), Qt::CaseInsensitive)) {
        TfrxVariables *globals = frxGlobalVariables();
        const QString name = QStringLiteral("CopyName") + Num(MacroCopyNo);
        // For copy 2 the variable is CopyName2. Its index is looked up first, and a name that is
        // not defined gives an empty text.
        const QString value = globals->IndexOf(name) >= 0 ? VarToStr(globals->GetVariable(name)) : QString();
        changed |= ReplaceMacro(s, QStringLiteral("[COPYNAME#]"), value);
    }
    if (changed)
        SetText(s);
}

QString TfrxCustomMemoView::GetComponentText()
{
    QString s = Text();
    if (AllowExpressions) {
        // This macro has no '#' and is 12 characters long, brackets included. Its first occurrence
        // is replaced in the answered text alone; the memo's lines do not change.
        const qsizetype at = s.indexOf(QStringLiteral("[TOTALPAGES]"), 0, Qt::CaseInsensitive);
        if (at >= 0)
            s.replace(at, 12, Num(MacroTotalPages));
    }
    return s;
}

// ---- layout ----

Extended TfrxCustomMemoView::VerticalAllowance() const
{
    // The height needed beside the text: both gaps, the frame's share inside the box, and the
    // shadow. It must match what LayoutArea takes away, or a memo sized by CalcHeight has too
    // little or too much room for its lines.
    const TfrxFrame *f = Frame();
    Extended result = 2 * GapY;
    if (f->Typ().Contains(ftTop))
        result += (f->Width() - 1) / 2;
    if (f->Typ().Contains(ftBottom))
        result += f->Width() / 2;
    if (f->DropShadow())
        result += f->ShadowWidth();
    return result;
}

Extended TfrxCustomMemoView::HorizontalAllowance() const
{
    // The same for the width. CalcWidth and the AutoWidth branch of SetLayoutParams add it to the
    // width of the text.
    const TfrxFrame *f = Frame();
    Extended result = 2 * GapX;
    if (f->Typ().Contains(ftLeft))
        result += (f->Width() - 1) / 2;
    if (f->Typ().Contains(ftRight))
        result += f->Width() / 2;
    if (f->DropShadow())
        result += f->ShadowWidth();
    return result;
}

void TfrxCustomMemoView::BeginDraw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                                   Extended offsetY)
{
    // The base class has to run first: the text area is worked out from the DrawLeft to DrawBottom
    // that it leaves.
    TfrxStretcheable::BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    TextArea = InnerArea(DrawLeft, DrawTop, DrawRight, DrawBottom, scaleX, scaleY);
}

TfrxIntRect TfrxCustomMemoView::InnerArea(int left, int top, int right, int bottom, Extended scaleX,
                                          Extended scaleY) const
{
    // Example at scale 1 with a frame 3 wide on the left and right, GapX 2 and a box from 0 to
    // 100: the left side moves by 1 and by the gap to 3, the right side by 2 and by the gap, plus
    // 1, to 97. Each amount is rounded by itself.
    const TfrxFrame *f = Frame();
    const Extended fx = scaleX * f->Width();
    const Extended fy = scaleY * f->Width();
    if (f->Typ().Contains(ftLeft))
        left += Rnd((fx - 1) / 2);
    if (f->Typ().Contains(ftRight))
        right -= Rnd(fx / 2);
    if (f->Typ().Contains(ftTop))
        top += Rnd((fy - 1) / 2);
    if (f->Typ().Contains(ftBottom))
        bottom -= Rnd(fy / 2);
    const int gx = Rnd(scaleX * GapX);
    const int gy = Rnd(scaleY * GapY);
    return {left + gx, top + gy, right - gx + 1, bottom - gy + 1};
}

TfrxIntRect TfrxCustomMemoView::LayoutArea() const
{
    // Rounded where it stands, its box would be a pixel wider or narrower at some places than at
    // others (449.5 px at x 0 against x 18.9, a page's margin).
    const int shadow = Frame()->DropShadow() ? Rnd(Frame()->ShadowWidth()) : 0;
    // A box of 100 by 20 without frame or shadow, with GapX 2 and GapY 1, gives left 2, top 1,
    // right 99 and bottom 20; the step below brings the bottom to 18.
    TfrxIntRect area = InnerArea(0, 0, Rnd(Width()) - shadow, Rnd(Height()) - shadow, 1, 1);
    // The layout counts its box's bottom row in; the text area of drawing reaches a row past the
    // gap. Lines are taken only as far as they fit above the gap, whole (a part of a split text).
    area.Bottom -= 2;
    return area;
}

void TfrxCustomMemoView::ApplyFontAndOptions(TfrxDrawText *dt)
{
    dt->UseDefaultCharset = UseDefaultCharset;
    // The highlight's font is handed to the engine in place of the memo's own, which is not
    // changed. Unlike the colour, it needs no restoring.
    dt->SetFont(FHighlight.Active ? FHighlight.Font() : Font());
    dt->SetOptions(WordWrap, AllowHTMLTags, RTLReading, WordBreak, Clipped, Wysiwyg, FRotation);
    dt->SetGaps(ParagraphGap, CharSpacing, LineSpacing);
}

void TfrxCustomMemoView::SetDrawParams(TfrxDrawText *dt, TCanvas *canvas, Extended scaleX, Extended scaleY,
                                       Extended offsetX, Extended offsetY)
{
    // The engine gets its text after the dimensions, and the paragraph breaks after the text.
    // DrawPart keeps the same order but calls SetLayoutParams directly, because it supplies the
    // text in windows.
    SetLayoutParams(dt, canvas, scaleX, scaleY, offsetX, offsetY);
    dt->SetText(&FMemo);
    dt->SetParaBreaks(FirstParaBreak, LastParaBreak);
}

void TfrxCustomMemoView::SetLayoutParams(TfrxDrawText *dt, TCanvas *canvas, Extended scaleX, Extended scaleY,
                                         Extended offsetX, Extended offsetY)
{
    ApplyFontAndOptions(dt);
    // Saved whether or not the highlight is active, so a caller can put the colour back without
    // asking. A second call before that would save the highlight's colour as the memo's own.
    FSavedColor = Color();
    if (FHighlight.Active)
        SetColor(FHighlight.Color);

    // The text is measured in a box of 10000 pixels, where the memo's present width cannot wrap
    // it. The new width must be set before LayoutArea and BeginDraw below read the box. In the
    // designer the memo keeps the size it was given.
    if (AutoWidth && !InDesigner()) {
        const TfrxIntRect area{0, 0, 10000, 10000};
        dt->SetDimensions(1, 1, 1, area, area);
        dt->SetText(&FMemo);
        const Extended oldWidth = Width();
        const Extended newWidth = dt->CalcWidth() + HorizontalAllowance();
        SetWidth(newWidth);
        // The aligned edge stays in place. With Left 100 and a width going from 80 to 50, right
        // alignment moves Left to 130 and keeps the right edge at 180; centring moves it to 115.
        if (HAlign == haRight)
            SetLeft(Left() + oldWidth - newWidth);
        else if (HAlign == haCenter)
            SetLeft(Left() + (oldWidth - newWidth) / 2);
        if (auto *parent = Parent())
            parent->AlignChildren();
    }

    // Unless the page is being printed, a zoom left from earlier use or copied by MakeLike must
    // not reach the layout.
    if (!PrintingPage())
        PrintZoom = 1;
    // The layout box depends on neither scale nor position, while TextArea follows both. The
    // engine is given the two together, so BeginDraw, which sets TextArea, has to come before
    // SetDimensions.
    const TfrxIntRect layout = LayoutArea();
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    dt->SetDimensions(scaleX, scaleY, PrintZoom, layout, TextArea);
}

Extended TfrxCustomMemoView::CalcHeight()
{
    TfrxDrawText *dt = LayoutEngine();
    TfrxDrawTextLock lock(dt);
    // SetLayoutParams is avoided here because this only measures: it must not change the memo's
    // width, position or colour.
    ApplyFontAndOptions(dt);
    const TfrxIntRect area = AutoWidth ? TfrxIntRect{0, 0, 10000, 10000} : LayoutArea();
    dt->SetDimensions(1, 1, 1, area, area);
    dt->SetTextForHeight(&FMemo);
    return Extended(Round(dt->CalcHeight() + VerticalAllowance()));
}

Extended TfrxCustomMemoView::CalcWidth()
{
    TfrxDrawText *dt = LayoutEngine();
    TfrxDrawTextLock lock(dt);
    ApplyFontAndOptions(dt);
    // The large box is used whatever AutoWidth says, so the memo's present width plays no part in
    // the result.
    const TfrxIntRect area{0, 0, 10000, 10000};
    dt->SetDimensions(1, 1, 1, area, area);
    dt->SetText(&FMemo);
    return Extended(Round(dt->CalcWidth() + HorizontalAllowance()));
}

void TfrxCustomMemoView::InitPart()
{
    // Must run once before the first DrawPart of a text, after its expressions are evaluated. The
    // paragraph flags are cleared because the first part does not continue an earlier one.
    PartText.Start(Text());
    FirstParaBreak = false;
    LastParaBreak = false;
}

// Takes the next part of the text: the lines that fit the box go into the memo, the others back to
// PartText, and the height left over is the result. A further call, perhaps with another height,
// goes on where this one ended.
Extended TfrxCustomMemoView::DrawPart()
{
    TfrxDrawText *dt = LayoutEngine();
    TfrxDrawTextLock lock(dt);
    bool paraBreak = false;
    if (AutoWidth) {
        // The width follows the widest of all the lines left.
        SetText(PartText);
        SetDrawParams(dt, nullptr, 1, 1, 0, 0);
        PartText = dt->GetOutBoundsText(paraBreak);
    } else {
        // The lines after the first one that does not fit change nothing in this part. The part
        // lays out source lines only until they give more lines than fit, from a window of the
        // text that grows until it holds them (each source line gives a line at least).
        SetLayoutParams(dt, nullptr, 1, 1, 0, 0);
        const int fitting = dt->FittingLines();
        // One line more than fits is wanted, because only that line shows that the text goes on
        // and where. INT_MAX is kept as it is, since adding 1 would overflow.
        const int count = fitting == INT_MAX ? INT_MAX : fitting + 1;
        // Each round lays the window out from its beginning again, but doubling keeps that cheap:
        // with windows of 1000, 2000 and 4000 characters, the first two together cost less than
        // the last.
        for (qsizetype chars = PartText.Window();; chars *= 2) {
            const bool cut = PartText.TakeLines(FMemo, count, chars);
            try {
                dt->SetText(&FMemo, fitting, cut);
            } catch (...) {
                // FMemo still holds just what was taken, so handing it back leaves PartText
                // complete before the error goes on to the caller.
                PartText.PutBack(Text());
                throw;
            }
            // The lines that fit, and where the next one begins, must be those of the whole text.
            if ((dt->WrappedLines.Count() > fitting && dt->CertainLines >= fitting) || PartText.AllTaken())
                break;
            // Too few lines, or a last break that more text could still move: the window goes back
            // whole and a larger one is taken.
            PartText.PutBack(Text());
        }
        dt->SetParaBreaks(FirstParaBreak, LastParaBreak);
        QString rest = dt->GetOutBoundsText(paraBreak);
        // The engine may stop before the end of the window once it has lines enough. The source
        // lines it did not reach are in FMemo only and would be lost without this.
        for (int i = dt->LaidOutLines; i < FMemo.Count(); ++i)
            rest += SourceLine(FMemo.Get(i));
        PartText.PutBack(rest);
        PartText.SetShown(dt->GetInBoundsText().size());
    }
    LastParaBreak = paraBreak;
    // Replaces the window in FMemo by the part itself, so it must come after the loop above has
    // read the lines that were not laid out.
    SetText(dt->GetInBoundsText());
    // The height the part's lines leave, from the part's own height: the layout's, rounded to whole
    // pixels, would lose a fraction of a pixel a part, and a text over many parts its last lines.
    Extended result = dt->UnusedSpace();
    // When the engine reports nothing unused, the full height is answered. Otherwise, with a
    // height of 100.5 and six fitting lines of 15, the result is 10.5, fraction included.
    if (result == 0)
        result = Height();
    else
        result = Height() - dt->FittingLines() * dt->LineHeight();
    SetColor(FSavedColor);
    return result;
}

QString TfrxCustomMemoView::WrapText(bool wrapped)
{
    TfrxDrawText *dt = LayoutEngine();
    TfrxDrawTextLock lock(dt);
    // Nothing is drawn on this bitmap; it is there to give the setup a canvas. With AutoWidth that
    // setup may also resize and move the memo, as it does for drawing.
    TBitmap scratch;
    scratch.SetSize(1, 1);
    SetDrawParams(dt, scratch.Canvas(), 1, 1, 0, 0);
    SetColor(FSavedColor);
    return wrapped ? dt->GetWrappedText() : dt->DeleteTags(Text());
}

void TfrxCustomMemoView::DrawUnderlines(TfrxDrawText *dt)
{
    // The line height belongs to the font and gaps last set in the engine, so Draw calls this
    // after SetDrawParams. A step of 0 or less would keep the loop below from reaching the bottom.
    const Extended step = dt->LineHeight() * DrawScaleY;
    if (step <= 0)
        return;
    TPen *pen = DrawCanvas->Pen();
    pen->SetColor(Frame()->Color());
    pen->SetStyle(psSolid);
    pen->SetWidth(DrawFrameWidth);
    Extended y = DrawTop + step + (GapY - LineSpacing + 1) * DrawScaleY;
    while (y < DrawBottom) {
        DrawCanvas->MoveTo(DrawLeft, Rnd(y));
        DrawCanvas->LineTo(DrawRight, Rnd(y));
        // y keeps its fraction and is rounded only for drawing, so the error does not grow down
        // the memo: from 15.4 with a step of 15.4 the lines lie at 15, 31 and 46, not at 15, 30
        // and 45.
        y += step;
    }
}

void TfrxCustomMemoView::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                              Extended offsetY)
{
    // The designer's field placeholder is shown for this draw only; the memo keeps its lines.
    std::unique_ptr<TWideStrings> kept;
    // The engine receives the text in SetDrawParams, so macros and the placeholder must be in the
    // lines before that.
    if (!InDesigner()) {
        ExtractMacros();
    } else if (IsDataField()) {
        kept = std::make_unique<TWideStrings>();
        kept->Assign(&FMemo);
        SetText(u'[' + DataSet()->UserName() + QStringLiteral(".\"") + DataField() + QStringLiteral("\"]"));
    }

    TfrxDrawText *dt = LayoutEngine();
    TfrxDrawTextLock lock(dt);
    SetDrawParams(dt, canvas, scaleX, scaleY, offsetX, offsetY);
    // The base class draws first, with the highlight's colour still set, and the underlines and
    // the text go over it. The memo's colour is therefore put back only after the last of them.
    TfrxStretcheable::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    // The lines are drawn level across the box and would not follow rotated text.
    if (Underlines && FRotation == 0)
        DrawUnderlines(dt);
    dt->DrawText(canvas, HAlign, VAlign);
    SetColor(FSavedColor);
    if (kept)
        FMemo.Assign(kept.get());
}

// ---- attribute text ----

QString TfrxCustomMemoView::Diff(TfrxComponent *templ)
{
    // templ must be a memo, since static_cast checks nothing. Most items appear only when they
    // differ from the template's, but the text is written in any case, and the paragraph flags
    // whenever they are set. The call also changes those flags; see the end.
    auto *t = static_cast<TfrxCustomMemoView *>(templ);
    QString result = TfrxStretcheable::Diff(templ);
    auto item = [&](const char *name, const QString &value) { frxAppendDiffItem(result, QLatin1String(name), value); };
    if (AutoWidth != t->AutoWidth)
        item("AutoWidth", frxDiffBool(AutoWidth));
    if (frxDiffers(CharSpacing, t->CharSpacing))
        item("CharSpacing", FloatToStr(CharSpacing));
    if (frxDiffers(GapX, t->GapX))
        item("GapX", FloatToStr(GapX));
    if (frxDiffers(GapY, t->GapY))
        item("GapY", FloatToStr(GapY));
    // Enumerations go out as numbers, so a change in the order of their constants changes the
    // meaning of texts already written.
    if (HAlign != t->HAlign)
        item("HAlign", Num(HAlign));
    // Only the outcome of the condition is written here, not the condition itself.
    if (FHighlight.Active != t->FHighlight.Active)
        item("Highlight.Active", frxDiffBool(FHighlight.Active));
    if (frxDiffers(LineSpacing, t->LineSpacing))
        item("LineSpacing", FloatToStr(LineSpacing));
    if (UseDefaultCharset != t->UseDefaultCharset)
        item("UseDefaultCharset", frxDiffBool(UseDefaultCharset));

    // A single line is written bare, and several are joined without the closing break, so the
    // lines "a" and "b" have one break between them and none at the end.
    QString text;
    if (FMemo.Count() == 1)
        text = FMemo.Get(0);
    else if (FMemo.Count() > 1) {
        text = FMemo.GetTextStr();
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        else if (text.endsWith(u'\n'))
            text.chop(1);
    }
    item("u", frxStrToXML(text));

    if (frxDiffers(ParagraphGap, t->ParagraphGap))
        item("ParagraphGap", FloatToStr(ParagraphGap));
    if (FRotation != t->FRotation)
        item("Rotation", Num(FRotation));
    if (RTLReading != t->RTLReading)
        item("RTLReading", frxDiffBool(RTLReading));
    if (Underlines != t->Underlines)
        item("Underlines", frxDiffBool(Underlines));
    if (VAlign != t->VAlign)
        item("VAlign", Num(VAlign));
    if (WordWrap != t->WordWrap)
        item("WordWrap", frxDiffBool(WordWrap));
    const TfrxFormat *f = &FDisplayFormat;
    const TfrxFormat *tf = &t->FDisplayFormat;
    if (f->Kind != tf->Kind)
        item("DisplayFormat.Kind", Num(f->Kind));
    if (f->DecimalSeparator != tf->DecimalSeparator)
        item("DisplayFormat.DecimalSeparator", frxStrToXML(f->DecimalSeparator));
    if (f->ThousandSeparator != tf->ThousandSeparator)
        item("DisplayFormat.ThousandSeparator", frxStrToXML(f->ThousandSeparator));
    if (f->FormatStr != tf->FormatStr)
        item("DisplayFormat.FormatStr", frxStrToXML(f->FormatStr));
    if (FirstParaBreak)
        item("FirstParaBreak", QStringLiteral("1"));
    if (LastParaBreak)
        item("LastParaBreak", QStringLiteral("1"));
    // Moves the flags on for the next part, which begins the way this one ended. Diff must
    // therefore be called once for each part, between two calls of DrawPart; a second call for the
    // same part would write other flags.
    FirstParaBreak = LastParaBreak;
    LastParaBreak = false;
    return result;
}

// ---- published classes ----

namespace {

// Publishes one memo property; false for a property of the view.
template <class T>
bool PublishMemo(TPublisher<T> &p, const char *n)
{
    using M = TfrxCustomMemoView;
    {
        // The name only selects the registration. The order of publishing is that of the caller's
        // list, not of this chain.
        const QString name = QString::fromLatin1(n);
        if (name == u"StretchMode")
            p.Enum(name, StretchModeType(), &M::StretchMode, &M::StretchMode).Default(smDontStretch);
        else if (name == u"FirstParaBreak")
            p.Boolean(name, &M::FirstParaBreak, &M::FirstParaBreak).Default(false);
        else if (name == u"LastParaBreak")
            p.Boolean(name, &M::LastParaBreak, &M::LastParaBreak).Default(false);
        else if (name == u"AutoWidth")
            p.Boolean(name, &M::AutoWidth, &M::AutoWidth).Default(false);
        else if (name == u"AllowExpressions")
            p.Boolean(name, &M::AllowExpressions, &M::AllowExpressions).Default(true);
        else if (name == u"AllowHTMLTags")
            p.Boolean(name, &M::AllowHTMLTags, &M::AllowHTMLTags).Default(false);
        else if (name == u"CharSpacing")
            p.Float(name, &M::CharSpacing, &M::CharSpacing).Stored([](const M &m) { return m.CharSpacing != 0; });
        else if (name == u"Clipped")
            p.Boolean(name, &M::Clipped, &M::Clipped).Default(true);
        else if (name == u"DisplayFormat")
            p.Object(name, &M::DisplayFormat, &M::SetDisplayFormat);
        else if (name == u"ExpressionDelimiters")
            p.String(name, &M::ExpressionDelimiters, &M::ExpressionDelimiters).Stored([](const M &m) {
                // The value compared here, like those for the gaps and spacings, must equal what a
                // new memo starts with. Otherwise a memo that has it is not stored and comes back
                // with another.
                return m.ExpressionDelimiters != u"[,]";
            });
        else if (name == u"FlowTo")
            p.Object(name, &M::FlowTo, &M::SetFlowTo);
        else if (name == u"Font")
            p.Object(name, &M::Font, &M::SetFont).Stored(&M::IsFontStored);
        else if (name == u"GapX")
            p.Float(name, &M::GapX, &M::GapX).Stored([](const M &m) { return m.GapX != 2; });
        else if (name == u"GapY")
            p.Float(name, &M::GapY, &M::GapY).Stored([](const M &m) { return m.GapY != 1; });
        else if (name == u"HAlign")
            p.Enum(name, HAlignType(), &M::HAlign, &M::HAlign).Default(haLeft);
        else if (name == u"HideZeros")
            p.Boolean(name, &M::HideZeros, &M::HideZeros).Default(false);
        else if (name == u"Highlight")
            p.Object(name, &M::Highlight, &M::SetHighlight).Stored([](const M &m) {
                // GetData does not switch on a highlight that has no condition, so its font and
                // colour are not worth storing alone.
                return !m.Highlight()->Condition.trimmed().isEmpty();
            });
        else if (name == u"LineSpacing")
            p.Float(name, &M::LineSpacing, &M::LineSpacing).Stored([](const M &m) { return m.LineSpacing != 2; });
        else if (name == u"Memo")
            p.Object(name, &M::Memo, &M::SetMemo);
        else if (name == u"ParagraphGap")
            p.Float(name, &M::ParagraphGap, &M::ParagraphGap).Stored([](const M &m) { return m.ParagraphGap != 0; });
        else if (name == u"ParentFont")
            p.Boolean(name, &M::ParentFont, &M::SetParentFont).Default(true);
        else if (name == u"Rotation")
            p.Integer(name, &M::Rotation, &M::SetRotation).Default(0);
        else if (name == u"RTLReading")
            p.Boolean(name, &M::RTLReading, &M::RTLReading).Default(false);
        else if (name == u"Style")
            p.String(name, &M::Style, &M::SetStyle);
        else if (name == u"SuppressRepeated")
            p.Boolean(name, &M::SuppressRepeated, &M::SuppressRepeated).Default(false);
        else if (name == u"Underlines")
            p.Boolean(name, &M::Underlines, &M::Underlines).Default(false);
        else if (name == u"UseDefaultCharset")
            p.Boolean(name, &M::UseDefaultCharset, &M::UseDefaultCharset).Default(false);
        else if (name == u"WordBreak")
            p.Boolean(name, &M::WordBreak, &M::WordBreak).Default(false);
        else if (name == u"WordWrap")
            p.Boolean(name, &M::WordWrap, &M::WordWrap).Default(true);
        else if (name == u"Wysiwyg")
            p.Boolean(name, &M::Wysiwyg, &M::Wysiwyg).Default(true);
        else if (name == u"VAlign")
            p.Enum(name, VAlignType(), &M::VAlign, &M::VAlign).Default(vaTop);
        else
            return false;
    }
    return true;
}

}  // namespace

template <class T>
void TfrxCustomMemoView::PublishMemoRun(TPublisher<T> &p)
{
    // Properties are published in the order of this list. A new memo property needs its name here
    // and a branch in PublishMemo; a name without a branch is passed on as a property of the view.
    for (const char *n :
         {"StretchMode", "FirstParaBreak", "LastParaBreak", "Cursor", "TagStr", "URL", "AutoWidth",
          "AllowExpressions", "AllowHTMLTags", "BrushStyle", "CharSpacing", "Clipped", "Color", "DataField",
          "DataSet", "DataSetName", "DisplayFormat", "ExpressionDelimiters", "FlowTo", "Font", "Frame", "GapX",
          "GapY", "HAlign", "HideZeros", "Highlight", "LineSpacing", "Memo", "ParagraphGap", "ParentFont",
          "Rotation", "RTLReading", "Style", "SuppressRepeated", "Underlines", "UseDefaultCharset", "WordBreak",
          "WordWrap", "Wysiwyg", "VAlign"})
        if (!PublishMemo(p, n))
            PublishViewProperties(p, {n});
}

// The body of the template stands in this source file, so every class that calls it from elsewhere
// needs its instantiation here.
template void TfrxCustomMemoView::PublishMemoRun(TPublisher<TfrxMemoView> &p);
template void TfrxCustomMemoView::PublishMemoRun(TPublisher<TfrxDMPMemoView> &p);

void TfrxMemoView::PublishProperties(TPublisher<TfrxMemoView> &p)
{
    PublishMemoRun(p);
}

void TfrxSysMemoView::PublishProperties(TPublisher<TfrxSysMemoView> &p)
{
    // A shorter list than that of TfrxMemoView: data field, expressions, tags, line spacing and
    // flow target, among others, are left out. The members still exist and keep working with the
    // values they have; they are just not published by this class.
    for (const char *n :
         {"StretchMode", "FirstParaBreak", "LastParaBreak", "Cursor", "TagStr", "URL", "AutoWidth", "BrushStyle",
          "CharSpacing", "Color", "DisplayFormat", "Font", "Frame", "GapX", "GapY", "HAlign", "HideZeros",
          "Highlight", "Memo", "ParentFont", "Rotation", "RTLReading", "Style", "SuppressRepeated", "VAlign",
          "WordWrap"})
        if (!PublishMemo(p, n))
            PublishViewProperties(p, {n});
}

QString TfrxSysMemoView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obSysText"));
}

void frxMemoUnitStart()
{
    // A class registered here needs its counterpart in frxMemoUnitStop, which must take back just
    // what this function adds.
    RegisterClass(TfrxMemoView::StaticClass());
    RegisterClass(TfrxSysMemoView::StaticClass());
}

void frxMemoUnitStop()
{
    UnRegisterClass(TfrxMemoView::StaticClass());
    UnRegisterClass(TfrxSysMemoView::StaticClass());
}
