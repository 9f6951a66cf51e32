#pragma once

// Colours as the class library holds them: 0x00BBGGRR (red in the low byte), a system colour as
// 0x80000000 + the system-colour index, and the special values clNone / clDefault, which are no
// colour at all.

#include <QColor>
#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <vector>

using TColor = qint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

constexpr TColor clSystemColor = TColor(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clTransparent = clNone;
constexpr TColor clDefault = 0x20000000;

// The 52 colour names in the library's table order with their values.
struct TColorName
{
    const char* Name;
    TColor Value;
};
const std::vector<TColorName>& ColorNames();

// Identifier of a named colour; false (ident untouched) when the value has no name.
bool ColorToIdent(TColor color, QString& ident);
// Colour of an identifier (letter case ignored); false when it names no colour.
bool IdentToColor(const QString& ident, TColor& color);
// The identifier, else "$00BBGGRR" (eight upper-case hexadecimal digits).
QString ColorToString(TColor color);
// An identifier, else an integer text ("$..." hexadecimal or decimal); anything else raises
// EConvertError.
TColor StringToColor(const QString& text);
// Calls proc with every colour name in table order.
void GetColorValues(const std::function<void(const QString&)>& proc);

// The RGB value of a colour: a system colour through the default scheme's table, anything else
// with its top byte cleared. clNone and clDefault have no RGB value: they answer themselves.
TColor ColorToRGB(TColor color);
// True for clNone and clDefault.
inline bool IsNoColor(TColor color) { return color == clNone || color == clDefault; }
// The one conversion to Qt: clNone and clDefault give an invalid QColor (no colour, never black).
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

// Cursor numbers of the class library.
using TCursor = qint16;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;

bool CursorToIdent(int cursor, QString& ident);
bool IdentToCursor(const QString& ident, int& cursor);
// The Qt shape of a cursor number; crDefault and unknown numbers give the arrow.
Qt::CursorShape CursorToShape(int cursor);
