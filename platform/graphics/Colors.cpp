/*
 * Translates colours between TColor numbers, names, text and QColor, and cursor numbers into names
 * and Qt shapes. Both kinds of name come from fixed tables searched from the top, so the first
 * match wins; names are matched without regard to case. A TColor holds red in its low byte and
 * blue in its third, while a negative one refers to a system colour by index. Such references keep
 * their identity when turned into text, and become real RGB values only in ColorToRGB, which
 * ColorToQColor goes through.
 */
#include "platform/graphics/Colors.h"

#include <QHash>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The default Windows scheme, RGB as 0xRRGGBB, by system-colour index.
constexpr quint32 kSystemScheme[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,  // 0..7
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,  // 8..15
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,  // 16..23
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,            // 24..30
};

// Swaps the red and blue bytes and leaves green in place: 0x0078D7 becomes 0xD77800.
constexpr TColor Bgr(quint32 rgb)
{
    return TColor(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

struct CursorName
{
    int Value;
    const char* Name;
    Qt::CursorShape Shape;
};

// Several cursors share a shape, such as crNoDrop and crNo, so a shape cannot be turned back into
// a cursor number.
const CursorName kCursors[] = {
    {crDefault, "crDefault", Qt::ArrowCursor},     {crNone, "crNone", Qt::BlankCursor},
    {crArrow, "crArrow", Qt::ArrowCursor},         {crCross, "crCross", Qt::CrossCursor},
    {crIBeam, "crIBeam", Qt::IBeamCursor},         {crSizeNESW, "crSizeNESW", Qt::SizeBDiagCursor},
    {crSizeNS, "crSizeNS", Qt::SizeVerCursor},     {crSizeNWSE, "crSizeNWSE", Qt::SizeFDiagCursor},
    {crSizeWE, "crSizeWE", Qt::SizeHorCursor},     {crUpArrow, "crUpArrow", Qt::UpArrowCursor},
    {crHourGlass, "crHourGlass", Qt::WaitCursor},  {crDrag, "crDrag", Qt::DragCopyCursor},
    {crNoDrop, "crNoDrop", Qt::ForbiddenCursor},   {crHSplit, "crHSplit", Qt::SplitHCursor},
    {crVSplit, "crVSplit", Qt::SplitVCursor},      {crMultiDrag, "crMultiDrag", Qt::DragCopyCursor},
    {crSQLWait, "crSQLWait", Qt::BusyCursor},      {crNo, "crNo", Qt::ForbiddenCursor},
    {crAppStart, "crAppStart", Qt::BusyCursor},    {crHelp, "crHelp", Qt::WhatsThisCursor},
    {crHandPoint, "crHandPoint", Qt::PointingHandCursor},
};

}  // namespace

const std::vector<TColorName>& ColorNames()
{
    // Built on the first call and kept until the program ends, so references to it stay valid. The
    // order matters: it is the order GetColorValues reports, and if two names had one value,
    // ColorToIdent would give the earlier.
    static const std::vector<TColorName> names = {
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clOlive", clOlive},
        {"clNavy", clNavy},
        {"clPurple", clPurple},
        {"clTeal", clTeal},
        {"clGray", clGray},
        {"clSilver", clSilver},
        {"clRed", clRed},
        {"clLime", clLime},
        {"clYellow", clYellow},
        {"clBlue", clBlue},
        {"clFuchsia", clFuchsia},
        {"clAqua", clAqua},
        {"clWhite", clWhite},
        {"clMoneyGreen", clMoneyGreen},
        {"clSkyBlue", clSkyBlue},
        {"clCream", clCream},
        {"clMedGray", clMedGray},
        {"clActiveBorder", clActiveBorder},
        {"clActiveCaption", clActiveCaption},
        {"clAppWorkSpace", clAppWorkSpace},
        {"clBackground", clBackground},
        {"clBtnFace", clBtnFace},
        {"clBtnHighlight", clBtnHighlight},
        {"clBtnShadow", clBtnShadow},
        {"clBtnText", clBtnText},
        {"clCaptionText", clCaptionText},
        {"clGradientActiveCaption", clGradientActiveCaption},
        {"clGradientInactiveCaption", clGradientInactiveCaption},
        {"clGrayText", clGrayText},
        {"clHighlight", clHighlight},
        {"clHighlightText", clHighlightText},
        {"clHotLight", clHotLight},
        {"clInactiveBorder", clInactiveBorder},
        {"clInactiveCaption", clInactiveCaption},
        {"clInactiveCaptionText", clInactiveCaptionText},
        {"clInfoBk", clInfoBk},
        {"clInfoText", clInfoText},
        {"clMenu", clMenu},
        {"clMenuBar", clMenuBar},
        {"clMenuHighlight", clMenuHighlight},
        {"clMenuText", clMenuText},
        {"clScrollBar", clScrollBar},
        {"cl3DDkShadow", cl3DDkShadow},
        {"cl3DLight", cl3DLight},
        {"clWindow", clWindow},
        {"clWindowFrame", clWindowFrame},
        {"clWindowText", clWindowText},
        {"clDefault", clDefault},
        {"clNone", clNone},
    };
    return names;
}

// Compares the number exactly, without resolving system colours: a plain RGB value that merely
// looks like a system colour does not get its name. On false, ident is left untouched.
bool ColorToIdent(TColor color, QString& ident)
{
    for (const TColorName& n : ColorNames())
        if (n.Value == color) {
            ident = QString::fromLatin1(n.Name);
            return true;
        }
    return false;
}

bool IdentToColor(const QString& ident, TColor& color)
{
    for (const TColorName& n : ColorNames())
        if (ident.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0) {
            color = n.Value;
            return true;
        }
    return false;
}

QString ColorToString(TColor color)
{
    QString ident;
    if (ColorToIdent(color, ident))
        return ident;
    // The unsigned cast makes a negative value print as its eight-digit bit pattern instead of
    // with a minus sign. Shorter numbers are padded with zeros: 0x1A2B3C gives $001A2B3C.
    return QStringLiteral("$") + QStringLiteral("%1").arg(quint32(color), 8, 16, QLatin1Char('0')).toUpper();
}

TColor StringToColor(const QString& text)
{
    TColor color = 0;
    if (IdentToColor(text, color))
        return color;
    // Text that is no known colour name is left to StrToInt, which also decides what happens when
    // it is not a number.
    return TColor(StrToInt(text));
}

void GetColorValues(const std::function<void(const QString&)>& proc)
{
    // Calls proc once per table entry, in table order; an empty std::function would throw here.
    for (const TColorName& n : ColorNames())
        proc(QString::fromLatin1(n.Name));
}

TColor ColorToRGB(TColor color)
{
    // Tested before the sign, so a "no colour" value comes back unchanged and is never looked up
    // as a system colour.
    if (IsNoColor(color))
        return color;
    if (color < 0) {
        // The low byte is the index into the scheme: 13 finds 0x0078D7 and returns 0xD77800. The
        // table ends at 30, and a higher index gives black.
        const int index = color & 0xFF;
        if (index < int(std::size(kSystemScheme)))
            return Bgr(kSystemScheme[index]);
        return clBlack;
    }
    // Drops the top byte, so that 0x020000FF comes back as plain red, 0x0000FF.
    return color & 0xFFFFFF;
}

QColor ColorToQColor(TColor color)
{
    // "No colour" becomes an invalid QColor, which QColorToColor turns into clNone.
    if (IsNoColor(color))
        return QColor();
    const TColor rgb = ColorToRGB(color);
    // Red is taken from the low byte, so 0xD77800 gives QColor(0, 120, 215), fully opaque.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor QColorToColor(const QColor& color)
{
    // Only full transparency counts as no colour. Partial alpha is dropped: red at alpha 128 comes
    // out as 0x0000FF. A system colour that went through QColor returns as plain RGB, its index
    // gone.
    if (!color.isValid() || color.alpha() == 0)
        return clNone;
    return TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

bool CursorToIdent(int cursor, QString& ident)
{
    for (const CursorName& c : kCursors)
        if (c.Value == cursor) {
            ident = QString::fromLatin1(c.Name);
            return true;
        }
    return false;
}

// On false, cursor keeps the value the caller had in it.
bool IdentToCursor(const QString& ident, int& cursor)
{
    for (const CursorName& c : kCursors)
        if (ident.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0) {
            cursor = c.Value;
            return true;
        }
    return false;
}

Qt::CursorShape CursorToShape(int cursor)
{
    for (const CursorName& c : kCursors)
        if (c.Value == cursor)
            return c.Shape;
    // A number missing from the table gets the arrow, the same shape as crDefault, so callers need
    // not check for failure.
    return Qt::ArrowCursor;
}
