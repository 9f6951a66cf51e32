/*
 * Makes repeatable random input for text objects and turns an object's state into one string that
 * can be compared. Attribute texts are drawn from a constant table with the caller's generator,
 * UseAsAWalkWould alters an object much as output does, and MemoState writes what the object holds
 * at that moment, building on ReportComponentFields for the part that is not special to text
 * objects. The random functions keep no state beyond the generator passed in, so the seed and the
 * order of calls decide the result. Band supplies a parent whose font the object can follow.
 */
#pragma once

// Text objects for the checks of rebuilt pages: random attribute texts of the kind sources and
// stored differences hold, bands of a few fonts, what a walk does to a memo, and a memo's (and any
// report object's) whole state as text.

#include <QStringList>

#include <random>
#include <vector>

#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Variant.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/Serializer.h"

namespace support {

struct MemoAttribute
{
    // Names and values are string literals, so the bare pointers stay valid for the whole program
    // and nothing has to free them.
    const char *Name;
    // Must hold at least one value: RandomAttributes takes a remainder by the size of this list.
    std::vector<const char *> Values;
};

// Published attributes of a text object and values they may take, as sources and stored
// differences hold them.
inline const std::vector<MemoAttribute> &MemoAttributes()
{
    // Values are written as they stand between the quotes of an XML attribute, with line breaks
    // and angle brackets as character references. RandomAttributes escapes nothing, so a new value
    // with a quote, an ampersand or a less-than sign has to be entered already escaped.
    static const std::vector<MemoAttribute> table = {
        {"l", {"0", "12.5", "300"}},
        {"t", {"0", "7.25", "40"}},
        {"w", {"30", "120.5", "400"}},
        {"h", {"12", "18.9", "60"}},
        {"u", {"plain", "Page [Page#] of [TotalPages#]", "a&#13;&#10;b&#13;&#10;c", "[Copy#] [Page]", ""}},
        {"Font.Name", {"Courier New", "Tahoma", "Arial"}},
        {"Font.Height", {"-13", "-16", "-9"}},
        {"Font.Color", {"255", "0", "16711680"}},
        {"Font.Style", {"1", "3", "0"}},
        {"Font.Charset", {"204", "0"}},
        {"ParentFont", {"False", "True"}},
        {"Frame.Typ", {"15", "3", "0"}},
        {"Frame.Width", {"2", "0.5"}},
        {"Frame.Color", {"255", "8421504"}},
        {"Frame.Style", {"fsDash", "fsDouble"}},
        {"Frame.LeftLine.Color", {"65280"}},
        {"Frame.BottomLine.Width", {"3"}},
        {"Frame.DropShadow", {"True", "False"}},
        {"Frame.ShadowWidth", {"6"}},
        {"Color", {"255", "16777215", "536870911"}},
        {"HAlign", {"haRight", "haCenter", "haBlock", "haLeft"}},
        {"VAlign", {"vaBottom", "vaCenter"}},
        {"Rotation", {"90", "0", "270"}},
        {"AutoWidth", {"True", "False"}},
        {"WordWrap", {"False", "True"}},
        {"WordBreak", {"True"}},
        {"GapX", {"5", "0"}},
        {"GapY", {"3"}},
        {"LineSpacing", {"4", "0"}},
        {"CharSpacing", {"1.5"}},
        {"ParagraphGap", {"3"}},
        {"Highlight.Active", {"True", "False"}},
        {"Highlight.Font.Color", {"255", "32768"}},
        {"Highlight.Font.Style", {"2"}},
        {"Highlight.Font.Name", {"Courier New"}},
        {"Highlight.Color", {"65535"}},
        {"Highlight.Condition", {"Value &#62; 3"}},
        {"DisplayFormat.FormatStr", {"%2.2f", "dd.mm.yyyy"}},
        {"DisplayFormat.Kind", {"fkNumeric", "fkDateTime"}},
        {"DisplayFormat.DecimalSeparator", {","}},
        {"TagStr", {"x", "[Page#]"}},
        {"URL", {"http://example.org/[Page#]"}},
        {"Hint", {"hint"}},
        {"Visible", {"False", "True"}},
        {"Printable", {"False"}},
        {"Tag", {"7", "0"}},
        {"Description", {"a memo"}},
        {"Cursor", {"-21"}},
        {"StretchMode", {"smMaxHeight", "smActualHeight"}},
        {"ShiftMode", {"smDontShift", "smWhenOverlapped"}},
        {"ExpressionDelimiters", {"&#60;,&#62;"}},
        {"AllowExpressions", {"False"}},
        {"AllowHTMLTags", {"True"}},
        {"SuppressRepeated", {"True"}},
        {"HideZeros", {"True"}},
        {"Clipped", {"False"}},
        {"Underlines", {"True"}},
        {"Wysiwyg", {"False"}},
        {"RTLReading", {"True"}},
        {"UseDefaultCharset", {"True"}},
        {"DataField", {"Value"}},
        {"DataSetName", {"Rows"}},
        {"OnBeforePrint", {"MemoOnBeforePrint"}},
        {"OnAfterData", {"MemoOnAfterData"}},
        {"GroupIndex", {"2"}},
        {"Restrictions", {"3"}},
        {"Align", {"baRight", "baWidth"}},
        {"BrushStyle", {"bsClear"}},
    };
    return table;
}

// count attributes of the table, each with one of its values.
inline QString RandomAttributes(const std::vector<MemoAttribute> &table, std::mt19937 &rng, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        // A plain remainder is used and not a standard distribution, whose results differ between
        // libraries, while the mt19937 sequence is fixed by the standard. The picks are
        // independent, so one name can come up twice in a text, with the same value or another.
        const MemoAttribute &a = table[rng() % table.size()];
        // Each attribute brings its own leading space, so the result can follow an element name or
        // other attributes directly; a count of 0 gives an empty text. Both strings go in through
        // one arg call, which does not look for markers inside them, so a value like %2.2f arrives
        // unchanged.
        text += QStringLiteral(" %1=\"%2\"")
                    .arg(QString::fromLatin1(a.Name), QString::fromUtf8(a.Values[rng() % a.Values.size()]));
    }
    return text;
}

inline QString RandomMemoAttributes(std::mt19937 &rng, int count)
{
    return RandomAttributes(MemoAttributes(), rng, count);
}

// What exporting and drawing do to a memo of a page: the walk's highlight font, macros and
// measuring, and the drawing and layout state any output may leave.
inline void UseAsAWalkWould(TfrxCustomMemoView *memo, std::mt19937 &rng)
{
    RecordingCanvas canvas;
    // The highlight font overwrites the memo's own font, and nothing here puts the old one back.
    if (memo->Highlight()->Active)
        memo->Font()->Assign(memo->Highlight()->Font());
    // The macro values are set before ExtractMacros so that they are in place when it runs. Totals
    // range from 0 to 299 and copy numbers from 0 to 2, zero included.
    memo->MacroTotalPages = int(rng() % 300);
    memo->MacroCopyNo = int(rng() % 3);
    memo->ExtractMacros();
    // With AutoWidth set the draw happens without asking the generator, so each later choice uses
    // a number one place earlier in the sequence. Two memos given the same seed take the same path
    // only if their AutoWidth agrees.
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
    // In about one run of three, fields are also set by hand to values that are not zero, false or
    // empty. MemoState writes each of them, so a rebuild that forgets to reset one shows up as a
    // difference.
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
        // The memo goes into its own list just to make the count differ from zero; MemoState reads
        // the count and not the items.
        memo->ShiftedObjects()->Add(memo);
    }
}

// A band whose font is not a memo's own: memos that follow their parent's font take it.
struct Band
{
    // The argument picks a row of the table below, 0 to 2, and is not checked. The rows differ in
    // name, height and colour alike, so each of these shows which band a font came from.
    explicit Band(int font = 0)
    {
        static const struct
        {
            const char *Name;
            int Height;
            TColor Color;
        } fonts[] = {{"Verdana", -15, 128}, {"Arial", -13, 0}, {"Courier New", -9, 255}};
        band.Font()->SetName(QString::fromLatin1(fonts[font].Name));
        band.Font()->SetHeight(fonts[font].Height);
        band.Font()->SetColor(fonts[font].Color);
    }
    // Built before the constructor's body runs, although it is declared below it, so the body can
    // already set its font.
    TfrxMasterData band{nullptr};
};

// The fields of a report object that no attribute of every class holds: names, flags, links,
// the font's every value, the exact bounds and those kept around an output.
inline QStringList ReportComponentFields(TfrxReportComponent *object)
{
    QStringList fields;
    // Linked objects are written as addresses and not followed, so two states match only within
    // one process and with the same source object, band and parent. The bounds get 17 significant
    // digits, enough to tell any two doubles apart: 0.1 + 0.2 and 0.3 would both print as 0.3 with
    // the default six.
    fields << object->Name() << QString::number(object->Tag()) << QString::number(object->ComponentState().Bits())
           << QString::number(object->ObjectStyle().Bits()) << QString::number(object->ParentFont())
           << QString::number(object->IsLoading()) << QString::number(object->PrintingPage())
           << QString::number(object->Writing()) << QString::number(object->InDesigner())
           << QString::number(object->FromAncestor()) << object->SourceAlias() << object->NameBase()
           << QString::number(quintptr(object->SourceObject())) << QString::number(quintptr(object->HomeBand()))
           << QString::number(quintptr(object->Parent())) << QString::number(object->ChildCount())
           << QString::number(object->AllObjects()->Count()) << QString::number(object->ShiftedObjects()->Count())
           << QString::number(object->GroupIndex()) << QString::number(object->GrowBy)
           << QString::number(object->Left(), 'g', 17) << QString::number(object->Top(), 'g', 17)
           << QString::number(object->Width(), 'g', 17) << QString::number(object->Height(), 'g', 17);
    const TFont *font = object->Font();
    fields << font->Name() << QString::number(font->Height()) << QString::number(font->Color())
           << QString::number(font->Style().Bits()) << QString::number(font->Charset())
           << QString::number(int(font->Pitch())) << QString::number(font->PixelsPerInch())
           << QString::number(font->Orientation());
    const TfrxRect &saved = object->SavedBounds();
    fields << QStringLiteral("%1 %2 %3 %4").arg(saved.Left).arg(saved.Top).arg(saved.Right).arg(saved.Bottom);
    return fields;
}

// Every published attribute written whole, then the fields no attribute holds.
inline QString MemoState(TfrxCustomMemoView *memo)
{
    TfrxXMLSerializer serializer(nullptr);
    // Defaults are written too, so a change to or from a default reads as a changed value and not
    // as a missing attribute.
    serializer.WriteDefaultValues = true;
    QString text = serializer.ObjToXML(memo);
    QStringList fields = ReportComponentFields(memo);
    const TFont *highlight = memo->Highlight()->Font();
    fields << highlight->Name() << QString::number(highlight->Height()) << QString::number(highlight->Color())
           << QString::number(highlight->Style().Bits()) << QString::number(highlight->Charset())
           << QString::number(int(highlight->Pitch())) << QString::number(highlight->PixelsPerInch())
           << QString::number(highlight->Orientation());
    // The null and clear flags stand beside the texts because a text alone cannot show whether a
    // value is missing or merely prints as empty.
    fields << QString::number(memo->Highlight()->Active) << QString::number(memo->MacroTotalPages)
           << QString::number(memo->MacroCopyNo) << QString::number(memo->PrintZoom)
           << QString::number(memo->FullHeight) << QString::number(memo->PartTop)
           << QStringLiteral("%1 %2 %3 %4")
                  .arg(memo->TextArea.Left)
                  .arg(memo->TextArea.Top)
                  .arg(memo->TextArea.Right)
                  .arg(memo->TextArea.Bottom)
           << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                  .arg(memo->DrawLeft)
                  .arg(memo->DrawTop)
                  .arg(memo->DrawRight)
                  .arg(memo->DrawBottom)
                  .arg(memo->DrawWidth)
                  .arg(memo->DrawHeight)
                  .arg(memo->DrawFrameWidth)
                  .arg(memo->DrawScaleX)
                  .arg(memo->DrawScaleY)
           << QStringLiteral("%1 %2 %3").arg(memo->DrawOffsetX).arg(memo->DrawOffsetY).arg(quintptr(memo->DrawCanvas))
           << memo->PartText.Text() << QString::number(memo->PartText.Window())
           << QString::number(VarIsNull(memo->CurrentValue)) << VarToStr(memo->CurrentValue)
           << QString::number(VarIsClear(memo->PreviousText)) << VarToStr(memo->PreviousText)
           << QString::number(memo->FirstParaBreak) << QString::number(memo->LastParaBreak)
           << QString::number(memo->Memo()->Count());
    // The fields have a fixed number and order, so where two states differ, the place between the
    // bars tells which field it is, as long as no text among them holds a bar.
    return text + u'\n' + fields.join(u'|');
}

} // namespace support
