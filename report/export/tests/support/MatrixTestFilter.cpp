/*
 * Collects report pages into an export matrix and writes the prepared matrix out as plain text.
 * Start makes the matrix and fixes its settings, ExportObject adds bands and views, FinishPage
 * closes each page with its geometry, and Finish has the matrix prepared; the dump is meant to be
 * taken after that. The dump functions only read the matrix and format every value the same way on
 * each run, because the text is compared byte for byte with golden files.
 */
#include "report/export/tests/support/MatrixTestFilter.h"

#include <QHash>
#include <QStringList>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "report/core/Bands.h"
#include "report/core/ReportPages.h"
#include "report/core/WideStrings.h"

QString MatrixProfileName(TMatrixProfile profile)
{
    switch (profile) {
    case mpHTML: return QStringLiteral("html");
    case mpRTF: return QStringLiteral("rtf");
    case mpXLS: return QStringLiteral("xls");
    default: return QStringLiteral("default");
    }
}

// Sets only the fields a profile names and leaves the rest as they are, so it expects a fresh
// matrix. Applying mpRTF after mpHTML, for example, would give Inaccuracy 10 but keep
// RemoveDoubleFrames on.
void ApplyMatrixProfile(TfrxIEMatrix &m, TMatrixProfile profile)
{
    switch (profile) {
    case mpHTML:
        m.Inaccuracy = 0.5;
        m.RemoveDoubleFrames = true;
        break;
    case mpRTF:
        m.FillBackground = true;
        m.CropFillBackground = true;
        m.Inaccuracy = 10;
        break;
    case mpXLS:
        m.CellWidthLimit = 2000;
        m.CellHeightLimit = 546;
        m.EmptyLines = false;
        break;
    default:
        break;
    }
}

TMatrixTestFilter::TMatrixTestFilter(TMatrixProfile profile) : FProfile(profile) {}

TMatrixTestFilter::~TMatrixTestFilter() = default;

// Has to run before the other calls, which use FMatrix without a check. The filter's options are
// copied here, before the first object arrives. A second Start replaces the matrix, so pointers
// got from Matrix() earlier are no longer valid.
bool TMatrixTestFilter::Start()
{
    FMatrix = std::make_unique<TfrxIEMatrix>(UseFileCache);
    FMatrix->ShowProgress = ShowProgress;
    FMatrix->ExportNotPrintable = ExportNotPrintable;
    ApplyMatrixProfile(*FMatrix, FProfile);
    FMatrix->Report = Report;
    return true;
}

void TMatrixTestFilter::ExportObject(TfrxComponent *object)
{
    if (auto *header = dynamic_cast<TfrxPageHeader *>(object))
        FMatrix->SetPageHeader(header);
    else if (auto *footer = dynamic_cast<TfrxPageFooter *>(object))
        FMatrix->SetPageFooter(footer);
    // An object that is neither a page header or footer nor a view falls through both tests and
    // leaves the matrix untouched, as does a null pointer.
    auto *view = dynamic_cast<TfrxView *>(object);
    if (view && (view->Printable || ExportNotPrintable))
        FMatrix->AddObject(view);
}

// Comes after the page's objects; this is the only point where the page's size and margins reach
// the matrix, since StartPage is not overridden.
void TMatrixTestFilter::FinishPage(TfrxReportPage *page, int index)
{
    FMatrix->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin, page->TopMargin,
                     page->RightMargin, page->BottomMargin, page->MirrorMargins, index);
}

void TMatrixTestFilter::Finish()
{
    FMatrix->Prepare();
}

namespace {

// QString::number ignores the locale, so the decimal sign is a point everywhere: 18.75 becomes
// "18.7500". A tiny negative such as -0.00001 would round to "-0.0000"; the sign is dropped so
// that rounding noise around zero does not alter a dump.
QString Num(Extended v)
{
    QString s = QString::number(double(v), 'f', 4);
    return s == u"-0.0000" ? QStringLiteral("0.0000") : s;
}

// Line breaks are escaped so that a record stays on one line of the dump.
QString Quoted(const QString &text)
{
    QString s = text;
    // Backslashes go first. Done after the quotes, this step would double the backslashes just
    // added for them.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Letters come in the fixed order L, R, T, B, so a full frame is "LRTB". No sides give "-", which
// keeps the field from being blank.
QString Sides(TfrxFrameTypes sides)
{
    QString s;
    if (sides.Contains(ftLeft))
        s += QLatin1Char('L');
    if (sides.Contains(ftRight))
        s += QLatin1Char('R');
    if (sides.Contains(ftTop))
        s += QLatin1Char('T');
    if (sides.Contains(ftBottom))
        s += QLatin1Char('B');
    return s.isEmpty() ? QStringLiteral("-") : s;
}

// Padded to eight upper-case digits: 255 becomes "000000FF".
QString Hex(quint32 v)
{
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// The count comes before the values, as in "Y 3: 0.0000 18.7500 37.5000".
QString PositionLine(const char *name, const TfrxIEMatrix &m, bool y)
{
    const int n = y ? m.GetYPosCount() : m.GetXPosCount();
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << Num(y ? m.GetYPosById(i) : m.GetXPosById(i));
    return QStringLiteral("%1 %2: %3\n").arg(QLatin1String(name)).arg(n).arg(parts.join(QLatin1Char(' ')));
}

} // namespace

// Sections follow in a fixed order: settings, X and Y positions, grid, objects, styles, pages. A
// change to the wording, order or number of decimals changes every golden file, and
// check_matrix.py reads the same text.
QString DumpMatrix(const TfrxIEMatrix &m)
{
    QString out;
    out += QStringLiteral("settings inaccuracy=%1 cellwidth=%2 cellheight=%3 emptylines=%4 fill=%5 crop=%6 doubleframes=%7\n")
               .arg(Num(m.Inaccuracy), Num(m.CellWidthLimit), Num(m.CellHeightLimit))
               .arg(m.EmptyLines ? 1 : 0)
               .arg(m.FillBackground ? 1 : 0)
               .arg(m.CropFillBackground ? 1 : 0)
               .arg(m.RemoveDoubleFrames ? 1 : 0);
    out += PositionLine("X", m, false);
    out += PositionLine("Y", m, true);
    out += QStringLiteral("grid %1x%2\n").arg(m.ColumnCount()).arg(m.RowCount());
    // Room for the highest object index plus a space, so the grid's columns line up. With 150
    // objects the highest is 149, which gives 4; the loop below uses at least 3.
    const int width = QString::number(std::max(1, m.GetObjectsCount() - 1)).size() + 1;
    for (int y = 0; y < m.RowCount(); ++y) {
        QString row;
        for (int x = 0; x < m.ColumnCount(); ++x)
            row += QStringLiteral("%1").arg(m.GetCell(x, y), std::max(width, 3));
        out += row + QLatin1Char('\n');
    }
    // Lets a source object be printed as its number; an address would differ from run to run. The
    // table is filled before any object is written, so a source that comes later in the list is
    // found too.
    QHash<const TfrxIEMObject *, int> indexOf;
    for (int i = 0; i < m.GetObjectsCount(); ++i)
        indexOf.insert(m.GetObjectById(i), i);
    for (int i = 0; i < m.GetObjectsCount(); ++i) {
        // Column, row and spans come from the placement, everything else from the object it holds.
        const TfrxIEMObjectList *p = m.GetPlacement(i);
        const TfrxIEMObject *o = p->Item();
        // The order decides: a text cell is reported as text without looking at its images, and a
        // bitmap comes before a vector image. A vector image that is empty but has a width still
        // counts as vector.
        QString content;
        if (o->TextCell)
            content = o->RichCell ? QStringLiteral("rich") : QStringLiteral("text");
        else if (o->GetImage())
            content = QStringLiteral("bitmap %1x%2").arg(o->GetImage()->Width()).arg(o->GetImage()->Height());
        else if (!o->VectorImage()->Empty() || o->VectorImage()->Width() > 0)
            content = QStringLiteral("vector %1x%2").arg(o->VectorImage()->Width()).arg(o->VectorImage()->Height());
        else
            content = QStringLiteral("none");
        // Only the first line and the line count are dumped, so a change in a later line alone
        // does not show. The count check keeps Get(0) off an empty memo.
        const QString first = o->Memo()->Count() > 0 ? o->Memo()->Get(0) : QString();
        // src is "-" when there is no source object and -1 when the source is not among the
        // matrix's objects.
        out += QStringLiteral("obj %1 name=%2 col=%3 row=%4 cs=%5 rs=%6 placed=%7 style=%8 %9 lines=%10 first=%11 "
                              "link=%12 src=%13 hdr=%14 ftr=%15 bounds=%16,%17,%18,%19\n")
                   .arg(i)
                   .arg(Quoted(o->ObjectName))
                   .arg(p->Col)
                   .arg(p->Row)
                   .arg(p->ColSpan)
                   .arg(p->RowSpan)
                   .arg(p->Placed ? 1 : 0)
                   .arg(o->StyleId)
                   .arg(content)
                   .arg(o->Memo()->Count())
                   .arg(Quoted(first))
                   .arg(Quoted(o->Hyperlink))
                   .arg(o->SourceObject ? QString::number(indexOf.value(o->SourceObject, -1)) : QStringLiteral("-"))
                   .arg(o->InPageHeader ? 1 : 0)
                   .arg(o->InPageFooter ? 1 : 0)
                   .arg(Num(o->Left), Num(o->Top), Num(o->Width), Num(o->Height));
    }
    for (int i = 0; i < m.GetStylesCount(); ++i) {
        const TfrxIEMStyle *s = m.GetStyleById(i);
        const TFont *f = s->Font();
        // Enumerations and the font style set are written as numbers, so reordering an enum
        // changes the dump even when the styles stay the same.
        out += QStringLiteral("style %1 font=%2 size=%3 fcolor=%4 fstyle=%5 halign=%6 valign=%7 sides=%8 bw=%9 "
                              "bc=%10 bs=%11 color=%12 fmt=%13/%14/%15 ls=%16 gx=%17 gy=%18 pg=%19 cs=%20 "
                              "charset=%21 wb=%22 rot=%23 ww=%24 brush=%25\n")
                   .arg(i)
                   .arg(Quoted(f->Name()))
                   .arg(f->Size())
                   .arg(Hex(f->Color()))
                   .arg(f->Style().Bits())
                   .arg(int(s->HAlign))
                   .arg(int(s->VAlign))
                   .arg(Sides(s->BorderSides))
                   .arg(Num(s->BorderWidth))
                   .arg(Hex(s->BorderColor))
                   .arg(int(s->BorderStyle))
                   .arg(Hex(s->Color))
                   .arg(int(s->DisplayFormat()->Kind))
                   .arg(Quoted(s->DisplayFormat()->DecimalSeparator), Quoted(s->DisplayFormat()->FormatStr),
                        Num(s->LineSpacing), Num(s->GapX), Num(s->GapY), Num(s->ParagraphGap), Num(s->CharSpacing))
                   .arg(s->Charset)
                   .arg(s->WordBreak ? 1 : 0)
                   .arg(s->Rotation)
                   .arg(s->WordWrap ? 1 : 0)
                   .arg(int(s->BrushStyle));
    }
    // Margins are written left, top, right, bottom, the order in which FinishPage passes them to
    // AddPage.
    for (int i = 0; i < m.GetPagesCount(); ++i)
        out += QStringLiteral("page %1 break=%2 orient=%3 size=%4x%5 margins=%6,%7,%8,%9 mirrored=%10\n")
                   .arg(i)
                   .arg(Num(m.GetPageBreak(i)))
                   .arg(int(m.GetPageOrientation(i)))
                   .arg(Num(m.GetPageWidth(i)), Num(m.GetPageHeight(i)), Num(m.GetPageLMargin(i)),
                        Num(m.GetPageTMargin(i)), Num(m.GetPageRMargin(i)), Num(m.GetPageBMargin(i)))
                   .arg(m.GetPageMirrorMargin(i) ? 1 : 0);
    return out;
}
