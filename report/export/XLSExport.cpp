/*
 * Exports a report to a workbook by driving Excel through automation. The report's objects are
 * collected page by page in a matrix of rows and columns; Finish then starts the server, prepares
 * the matrix, fills one sheet from it and saves the book. Two ways of filling exist: one sends the
 * settings object by object, the other gathers addresses with equal settings and sends them in
 * joined lists, to make fewer server calls. The calls must run in the order Start, the pages and
 * their objects, Finish, because Start creates the matrix and Finish releases it. Cancelling in
 * the progress window stops the passes and leaves the target file unsaved.
 */
#include "report/export/XLSExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Automation.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/PictureSlot.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/WideStrings.h"
#include "report/export/ExportMatrix.h"
#include "report/export/NumberLayout.h"
#include "report/export/PictureOutput.h"

namespace {

// The server's constants, as sent.
constexpr int xlLeft = -4131, xlRight = -4152, xlCenter = -4108, xlJustify = -4130;
constexpr int xlTop = -4160, xlBottom = -4107;
constexpr int xlPageBreakManual = -4135;
constexpr int xlWorkbookNormal = -4143;
constexpr int xlEdgeLeft = 7, xlEdgeTop = 8, xlEdgeBottom = 9, xlEdgeRight = 10;
constexpr int xlContinuous = 1;
constexpr int xlExclusive = 1;

constexpr int MaxAddressLength = 255;
constexpr int MaxCellText = 900;

// There is no list separator among the number settings; the server's own is the comma.
const QString ListSeparator = QStringLiteral(",");

Variant Get(const Variant &object, const char *member, const QList<Variant> &args = {})
{
    return OleGet(object, QLatin1String(member), args);
}

// The arguments select an item of an indexed property; the value is passed separately, before
// them.
void Put(const Variant &object, const char *member, const Variant &value, const QList<Variant> &args = {})
{
    OlePut(object, QLatin1String(member), value, args);
}

void Call(const Variant &object, const char *member, const QList<Variant> &args = {})
{
    OleCall(object, QLatin1String(member), args);
}

int BorderItem(TfrxFrameType side)
{
    switch (side) {
    case ftLeft: return xlEdgeLeft;
    case ftRight: return xlEdgeRight;
    case ftTop: return xlEdgeTop;
    default: return xlEdgeBottom;
    }
}

int HAlignConstant(TfrxHAlign align)
{
    switch (align) {
    case haRight: return xlRight;
    case haCenter: return xlCenter;
    case haBlock: return xlJustify;
    default: return xlLeft;
    }
}

int VAlignConstant(TfrxVAlign align)
{
    switch (align) {
    case vaBottom: return xlBottom;
    case vaCenter: return xlCenter;
    default: return xlTop;
    }
}

// Walks entries and joins neighbours with the same key into address lists of at most 255
// characters; done gets each finished list and its key, last tells the final one.
template <class Key>
void JoinNeighbours(const QList<std::pair<Key, QString>> &entries, const QString &separator,
                    const std::function<void(const Key &, const QString &, bool last)> &done)
{
    // Only entries next to each other are joined, so callers that want few lists sort by key
    // first. Keys 1, 1, 2 with A1, B1, C1 give "A1,B1" for key 1 and then "C1" for key 2, the
    // second one marked as last. An empty input calls nothing.
    QString current;
    Key key{};
    // Needed because the starting key may equal a real one: a first entry with key 0 would
    // otherwise be joined to an empty address and start with a separator.
    bool open = false;
    for (const auto &[k, address] : entries) {
        // The separator counts towards the limit. An address that does not fit starts a new list
        // with the same key, so one key may be passed to done more than once.
        if (open && k == key && current.size() + separator.size() + address.size() <= MaxAddressLength) {
            current += separator + address;
            continue;
        }
        if (open)
            done(key, current, false);
        current = address;
        key = k;
        open = true;
    }
    if (open)
        done(key, current, true);
}

} // namespace

// ---- TfrxExcel --------------------------------------------------------------------------------

void TfrxExcel::OpenExcel()
{
    // Opened becomes true only after the application, the book and the sheet were all obtained;
    // SetVisible relies on it.
    Opened = false;
    try {
        ServerApp = CreateOleObject(QStringLiteral("Excel.Application"));
        // No redrawing while the sheet is filled, and no alert that would wait for an answer
        // during the save. Finish switches both back on after saving.
        Put(Get(ServerApp, "Application"), "ScreenUpdating", false);
        Put(Get(ServerApp, "Application"), "DisplayAlerts", false);
        Book = Get(Get(ServerApp, "WorkBooks"), "Add");
        Sheet = Get(Book, "WorkSheets", {1});
        Opened = true;
    } catch (...) {
        Opened = false;
        throw;
    }
}

void TfrxExcel::SetVisible(bool value)
{
    if (!Opened)
        return;
    Put(ServerApp, "Visible", value);
    Shown = value;
}

// Page setup is a nicety: if the server refuses it, the export goes on. One try covers the lot, so
// the first refusal skips the settings after it.
void TfrxExcel::SetPageMargin(Extended left, Extended right, Extended top, Extended bottom,
                              TPrinterOrientation orientation)
{
    try {
        Put(Get(Get(ServerApp, "ActiveSheet"), "PageSetup"), "LeftMargin", double(left));
        Put(Get(Get(ServerApp, "ActiveSheet"), "PageSetup"), "RightMargin", double(right));
        Put(Get(Get(ServerApp, "ActiveSheet"), "PageSetup"), "TopMargin", double(top));
        Put(Get(Get(ServerApp, "ActiveSheet"), "PageSetup"), "BottomMargin", double(bottom));
        Put(Get(Sheet, "PageSetup"), "Orientation", orientation == poLandscape ? 2 : 1);
    } catch (const Exception &) {
    }
}

void TfrxExcel::SetColSize(int col, Extended width)
{
    // Sizes the server would not take are left out, and the column keeps its default width.
    if (width <= 0 || width >= 256 || col >= 256)
        return;
    try {
        Put(Get(Sheet, "Columns", {col}), "ColumnWidth", double(width));
    } catch (const Exception &) {
    }
}

void TfrxExcel::SetRowSize(int row, Extended height)
{
    if (height <= 0)
        return;
    const Variant rows = Get(Sheet, "Rows");
    // 409 points is the greatest row height Excel accepts, so a taller row is cut to it.
    Put(Get(rows, "Rows", {row}), "RowHeight", double(std::min<Extended>(height, 409)));
}

// Sets CurrentRange, on which MergeCells, SetCellFrame and PasteAt work; x and y count from 1. The
// width is cut at the old 256-column sheet: x = 250 with dx = 10 becomes dx = 5, columns 250 to
// 254. With an empty extent CurrentRange does not change.
void TfrxExcel::SetRange(int x, int y, int dx, int dy)
{
    x = std::min(x, 255);
    if (x + dx >= 256)
        dx = 255 - x;
    if (dx <= 0 || dy <= 0)
        return;
    try {
        CurrentRange = Get(Sheet, "Range", {TfrxXLSExport::IntToCoord(x, y),
                                            TfrxXLSExport::IntToCoord(x + dx - 1, y + dy - 1)});
    } catch (const Exception &) {
    }
}

void TfrxExcel::MergeCells()
{
    Put(CurrentRange, "MergeCells", true);
}

// Adds lines on the outer edges of CurrentRange; sides not in the set are left as they are.
void TfrxExcel::SetCellFrame(TfrxFrameTypes sides)
{
    if (sides.Contains(ftLeft))
        Put(Get(Get(Get(CurrentRange, "Cells"), "Borders"), "Item", {xlEdgeLeft}), "Linestyle", xlContinuous);
    if (sides.Contains(ftRight))
        Put(Get(Get(Get(CurrentRange, "Cells"), "Borders"), "Item", {xlEdgeRight}), "Linestyle", xlContinuous);
    if (sides.Contains(ftTop))
        Put(Get(Get(CurrentRange, "Borders"), "Item", {xlEdgeTop}), "Linestyle", xlContinuous);
    if (sides.Contains(ftBottom))
        Put(Get(Get(CurrentRange, "Borders"), "Item", {xlEdgeBottom}), "Linestyle", xlContinuous);
}

void TfrxExcel::ApplyStyle(const QString &address, int index)
{
    try {
        // The name must match the one CreateStyles gives: S followed by the style's index in the
        // matrix.
        Put(Get(Sheet, "Range", {address}), "Style", QStringLiteral("S") + QString::number(index));
    } catch (const Exception &) {
    }
}

// The sides come as the byte made by FrameTypesToByte, because the joined lists are keyed by a
// number: 5 means left and top.
void TfrxExcel::ApplyFrame(const QString &address, int sides)
{
    try {
        const Variant borders = Get(Get(Get(Sheet, "Range", {address}), "Cells"), "Borders");
        const TfrxFrameTypes set = ByteToFrameTypes(sides);
        for (TfrxFrameType side : {ftLeft, ftRight, ftTop, ftBottom})
            if (set.Contains(side))
                Put(Get(borders, "Item", {BorderItem(side)}), "Linestyle", xlContinuous);
    } catch (const Exception &) {
    }
}

void TfrxExcel::ApplyFormat(const QString &address, const QString &format)
{
    try {
        Put(Get(Sheet, "Range", {address}), "NumberFormat", format);
    } catch (const Exception &) {
    }
}

// Sends one gathered list. Kind says what is set and what the tag means: 0 a style index, 1 a byte
// of frame sides, 2 merging and 3 wrapping, where the tag is not used. Entries with equal tags
// standing together share one call.
void TfrxExcel::ApplyStyles(const TfrxXLSList &list, int kind, TfrxProgressWindow *progress)
{
    if (list.isEmpty())
        return;
    if (progress)
        progress->Execute(int(list.size()), frxResources()->Get(QStringLiteral("ProgressStyles")) + QStringLiteral(" - ") +
                                                QString::number(kind + 1),
                          true, true);
    QList<std::pair<int, QString>> entries;
    for (const TfrxXLSListEntry &e : list)
        entries.append({e.Tag, e.Text});
    JoinNeighbours<int>(entries, ListSeparator, [&](const int &tag, const QString &address, bool) {
        if (progress) {
            // After a stop the return leaves only this callback, so the remaining lists are still
            // walked but no longer sent.
            progress->Tick();
            if (progress->Terminated())
                return;
        }
        switch (kind) {
        case 0: ApplyStyle(address, tag); break;
        case 1: ApplyFrame(address, tag); break;
        default:
            try {
                Put(Get(Sheet, "Range", {address}), kind == 2 ? "MergeCells" : "WrapText", true);
            } catch (const Exception &) {
            }
        }
    });
}

// Entries have the form format=address and come in the order of the cells, not sorted, so just
// neighbouring cells with the same format share a call.
void TfrxExcel::ApplyFormats(const QStringList &list, TfrxProgressWindow *progress)
{
    if (list.isEmpty())
        return;
    if (progress)
        progress->Execute(int(list.size()), QStringLiteral("Data formats"), true, true);
    QList<std::pair<QString, QString>> entries;
    for (const QString &e : list) {
        // Split at the last equals sign: an address has none, while the format before it may.
        // "0.00=B3" gives the format 0.00 and the address B3.
        const qsizetype eq = e.lastIndexOf(QLatin1Char('='));
        entries.append({e.left(eq), e.mid(eq + 1)});
    }
    JoinNeighbours<QString>(entries, ListSeparator, [&](const QString &format, const QString &address, bool) {
        if (progress) {
            progress->Tick();
            if (progress->Terminated())
                return;
        }
        ApplyFormat(address, format);
    });
}

// The tag of a row entry is an index into heights. The commonest height is set on the whole block
// first, and then just the differing rows are sent, which saves calls because most groups usually
// share it.
void TfrxExcel::SetRowsSize(const TfrxXLSList &rows, const QList<Currency> &heights, int mainIndex, int rowCount,
                            TfrxProgressWindow *progress)
{
    if (rows.isEmpty())
        return;
    if (progress && !progress->Terminated())
        progress->Execute(int(rows.size()), frxResources()->Get(QStringLiteral("ProgressRows")) + QStringLiteral(" - 2"),
                          true, true);
    try {
        Put(Get(Sheet, "Range", {QStringLiteral("A1:A") + QString::number(rowCount)}), "RowHeight",
            heights.value(mainIndex));
    } catch (const Exception &) {
    }
    QList<std::pair<int, QString>> entries;
    // Rows of the main height already have it from the call above.
    for (const TfrxXLSListEntry &e : rows)
        if (e.Tag != mainIndex)
            entries.append({e.Tag, e.Text});
    JoinNeighbours<int>(entries, QStringLiteral(";"), [&](const int &tag, const QString &address, bool last) {
        if (progress) {
            progress->Tick();
            if (progress->Terminated())
                return;
        }
        try {
            if (last)
                Put(Get(Get(Sheet, "Range", {address}), "Rows"), "RowHeight", heights.value(tag));
            else
                Put(Get(Sheet, "Range", {address}), "RowHeight", heights.value(tag));
        } catch (const Exception &) {
        }
    });
}

// The reverse of FrameTypesToByte: 13 is 1 + 4 + 8, so left, top and bottom. Higher bits are
// ignored.
TfrxFrameTypes TfrxExcel::ByteToFrameTypes(int value)
{
    TfrxFrameTypes set;
    if (value & 1)
        set.Include(ftLeft);
    if (value & 2)
        set.Include(ftRight);
    if (value & 4)
        set.Include(ftTop);
    if (value & 8)
        set.Include(ftBottom);
    return set;
}

// ---- the filter -------------------------------------------------------------------------------

TfrxXLSExport::TfrxXLSExport(TComponent *owner)
    : TfrxCustomExportFilter(owner)
{
    ResourceText(FilterDesc, [] { return frxGet(8009); });
    ResourceText(DefaultExt, [] { return frxGet(8010); });
}

TfrxXLSExport::~TfrxXLSExport()
{
    Cleanup();
}

void TfrxXLSExport::PublishProperties(TPublisher<TfrxXLSExport> &p)
{
    using F = TfrxXLSExport;
    p.Boolean("ExportEMF", &F::ExportEMF, &F::ExportEMF).Default(true);
    p.Boolean("ExportStyles", &F::ExportStyles, &F::ExportStyles).Default(true);
    p.Boolean("ExportPictures", &F::ExportPictures, &F::ExportPictures).Default(true);
    p.Boolean("MergeCells", &F::MergeCells, &F::MergeCells).Default(true);
    p.Boolean("OpenExcelAfterExport", &F::OpenExcelAfterExport, &F::OpenExcelAfterExport).Default(false);
    p.Boolean("Wysiwyg", &F::Wysiwyg, &F::Wysiwyg).Default(true);
    p.Boolean("AsText", &F::AsText, &F::AsText).Default(false);
    p.Boolean("Background", &F::Background, &F::Background).Default(true);
    p.Boolean("FastExport", &F::FastExport, &F::FastExport).Default(true);
    p.Boolean("PageBreaks", &F::PageBreaks, &F::PageBreaks).Default(true);
    p.Boolean("EmptyLines", &F::EmptyLines, &F::EmptyLines).Default(true);
    p.Boolean("SuppressPageHeadersFooters", &F::SuppressPageHeadersFooters, &F::SuppressPageHeadersFooters)
        .Default(false);
    p.Boolean("OverwritePrompt", &F::OverwritePrompt, &F::OverwritePrompt).Default(false);
    p.Boolean("TruncateLongTexts", &F::TruncateLongTexts, &F::TruncateLongTexts).Default(true);
    p.Boolean("GridLines", &F::GridLines, &F::GridLines).Default(true);
}

QString TfrxXLSExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("XlsOLEexport"));
}

// ---- small members ----------------------------------------------------------------------------

int TfrxXLSExport::FrameTypesToByte(TfrxFrameTypes sides)
{
    // Gives each side its own bit, so that a set of sides can serve as a sortable tag;
    // ByteToFrameTypes must use the same bits.
    return (sides.Contains(ftLeft) ? 1 : 0) | (sides.Contains(ftRight) ? 2 : 0) | (sides.Contains(ftTop) ? 4 : 0) |
           (sides.Contains(ftBottom) ? 8 : 0);
}

// Binary search for the place where an entry with this tag keeps the list sorted. In tags 1, 1, 3,
// 5 the tag 3 gives 2 and the tag 4 gives 3. The list must already be sorted, and entries with
// equal tags do not keep the order they were added in.
int TfrxXLSExport::GetNewIndex(const TfrxXLSList &list, int tag)
{
    int lo = 0, hi = int(list.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int t = list[mid].Tag;
        if (t == tag)
            return mid;
        if (t < tag)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return lo;
}

// Column letters for a position counted from 1, up to two letters. 26 is Z and 27 is AA. A
// multiple of 26 has remainder 0 and takes Z with the first letter one lower: 52 gives d = 2, m =
// 0 and so AZ. 256 gives d = 9, m = 22 and so IV.
QString TfrxXLSExport::Pos2Str(int pos)
{
    if (pos <= 26)
        return QString(QChar(64 + pos));
    const int d = pos / 26, m = pos % 26;
    QString out(QChar(m != 0 ? 64 + d : 63 + d));
    out += m != 0 ? QChar(64 + m) : QChar(u'Z');
    return out;
}

// Column first, then row, both counted from 1: (28, 5) is AB5.
QString TfrxXLSExport::IntToCoord(int col, int row)
{
    return Pos2Str(col) + QString::number(row);
}

// Drops carriage returns everywhere but line feeds at the end only: "one\r\ntwo\r\n" becomes
// "one\ntwo". Inner line feeds stay because they are the cell's line breaks, and WrapsText looks
// for them.
QString TfrxXLSExport::CleanReturns(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char('\r'));
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

// Gives an empty string when the report's format cannot be read as a number layout; the caller
// then sends no format for the cell.
QString TfrxXLSExport::NumberFormat(const QString &formatStr)
{
    TfrxNumberLayout layout;
    if (!frxNumberLayout(formatStr, layout))
        return QString();
    // Without a thousands separator of the process's own, apart from its decimal one, the format
    // cannot say grouping.
    if (FormatSettings.ThousandSeparator.isNull() || FormatSettings.ThousandSeparator == FormatSettings.DecimalSeparator)
        layout.Grouping = false;
    return frxNumberLayoutFormat(layout, FormatSettings.DecimalSeparator, FormatSettings.ThousandSeparator);
}

QString TfrxXLSExport::CutText(const QString &text)
{
    if (text.size() <= MaxCellText)
        return text;
    int n = MaxCellText;
    // A cut between the halves of a surrogate pair would leave half a character, so the pair goes
    // as a whole and 899 units remain.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// Rounding to quarter points lets rows that differ by a hair share one height, so the fast export
// can group them. 20 pixels are 15.2091 points, scaled 152091: 60 quarters and a rest of 2091,
// which rounds up to 61 and gives 15.25.
Currency TfrxXLSExport::QuarterPoints(Extended pixels)
{
    const Currency points = Currency::FromDouble(double(pixels) / 1.315);
    // Quarters of a point, halves to even, in the integer of ten-thousandths.
    const qint64 scaled = points.Scaled();
    qint64 q = scaled / 2500;
    qint64 r = scaled % 2500;
    // Division truncates towards zero, so a negative rest is turned into a floor first. -1000
    // becomes quarter -1 with rest 1500, which the rounding below brings to 0.
    if (r < 0) {
        r += 2500;
        --q;
    }
    // 1250 is exactly half a quarter point. 15.125 has 60 whole quarters, an even count, and stays
    // 15.00; 15.375 has 61 and goes up to 15.50.
    if (r > 1250 || (r == 1250 && (q & 1)))
        ++q;
    return Currency::FromScaled(q * 2500);
}

Extended TfrxXLSExport::GetObjWidth(TfrxIEMObject *obj) const
{
    const TfrxRect r = TfrxIEMatrix::GetObjectBounds(obj);
    return r.Right - r.Left;
}

Extended TfrxXLSExport::GetObjHeight(TfrxIEMObject *obj) const
{
    const TfrxRect r = TfrxIEMatrix::GetObjectBounds(obj);
    return r.Bottom - r.Top;
}

QString TfrxXLSExport::CellText(TfrxIEMObject *obj) const
{
    return CleanReturns(obj->Memo()->GetTextStr());
}

// Expects text that went through CleanReturns; otherwise a line break at the end would make a
// one-line cell wrap. Picture cells do not wrap.
bool TfrxXLSExport::WrapsText(TfrxIEMObject *obj, const QString &text)
{
    return obj->TextCell && (obj->Wrapped || text.contains(QLatin1Char('\n')));
}

// ---- the run ----------------------------------------------------------------------------------

bool TfrxXLSExport::Start()
{
    if (ToTempFile)
        FileName = TemporaryExportFileName(frxGet(8010));
    if (FileName.isEmpty())
        return false;
    // The default folder applies to a bare name only; a name with a slash already says where it
    // goes. "/out" and "a.xls" give "/out/a.xls".
    if (!FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = DefaultPath + (DefaultPath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + FileName;

    // Clears what an earlier run left, including its cancel flag. It has to come before the matrix
    // is made, as it would delete the new one.
    Cleanup();
    FFirstPage = true;
    FMatrix = std::make_unique<TfrxIEMatrix>(UseFileCache, QString());
    FMatrix->DotMatrix = Report && Report->DotMatrixReport;
    FMatrix->ShowProgress = ShowProgress;
    FMatrix->CellHeightLimit = 537.835;
    FMatrix->BackgroundPicture = false;
    FMatrix->Background = Background && EmptyLines;
    FMatrix->RichTextCells = !ExportEMF;
    FMatrix->RichTextPlain = !ExportEMF;
    FMatrix->Inaccuracy = Wysiwyg ? 0.5 : 10;
    FMatrix->RotatedAsPicture = false;
    FMatrix->StripHTMLTags = true;
    FMatrix->ExportNotPrintable = ExportNotPrintable;
    FMatrix->EmptyLines = EmptyLines;
    FMatrix->MetafilePictures = ExportEMF;
    // Only the cells whose text the page shows on more lines than it has are wrapped: the
    // office's text is a little wider than the page's, and a wrapped one-line text would take
    // two lines in a one-line row.
    FMatrix->MarkWrapped = true;
    return true;
}

// The whole report goes on one sheet, which has one page setup, so the margins and orientation of
// the first page are used and later pages are ignored.
void TfrxXLSExport::StartPage(TfrxReportPage *page, int index)
{
    (void)index;
    if (!FFirstPage || !page)
        return;
    FFirstPage = false;
    FMarginLeft = page->LeftMargin * 2.6;
    FMarginTop = page->TopMargin * 2.6;
    FMarginBottom = page->BottomMargin * 2.6;
    FMarginRight = page->RightMargin * 2.6;
    FOrientation = page->Orientation();
}

void TfrxXLSExport::ExportObject(TfrxComponent *object)
{
    if (!FMatrix)
        return;
    if (TfrxComponent *page = object->GetPage())
        page->SetTop(FMatrix->Inaccuracy);
    auto *view = dynamic_cast<TfrxView *>(object);
    // Leaves out objects that are not views, the page background, and views not meant for printing
    // unless these are asked for.
    if (!view || view->Name() == QLatin1String("_pagebackground") || !(view->Printable || ExportNotPrintable))
        return;
    // Text views go in regardless; other views become pictures and depend on ExportPictures.
    if (dynamic_cast<TfrxCustomMemoView *>(view) || ExportPictures)
        FMatrix->AddObject(view);
}

void TfrxXLSExport::FinishPage(TfrxReportPage *page, int index)
{
    if (!FMatrix)
        return;
    FMatrix->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin, page->TopMargin,
                     page->RightMargin, page->BottomMargin, page->MirrorMargins, index);
}

// May be called at any time and more than once: Start, Finish, its error path and the destructor
// all use it, and members that are already empty are skipped.
void TfrxXLSExport::Cleanup()
{
    FProgress.reset();
    FExcel.reset();
    if (FMatrix)
        FMatrix->Clear();
    FMatrix.reset();
    FCancelled = false;
}

// Runs the whole conversation with the server. An error while saving is kept in a string and
// reported at the end, so that the server is put in order first.
void TfrxXLSExport::Finish()
{
    if (!FMatrix)
        return;
    // Matrix, wrapper and server go on every way out.
    struct Release
    {
        TfrxXLSExport *self;
        // A destructor does the release, so it also happens when the server cannot be started and
        // OpenExcel throws.
        ~Release() { self->Cleanup(); }
    } release{this};
    // A run cut short saves no workbook over the old file.
    if (RunInterrupted())
        return;

    // One progress window from the server's start to the saved file: the passes show in it, and
    // so do the waits between them, which are most of the time.
    if (ShowProgress)
        FProgress = frxCreateProgressWindow();
    StartWait(frxResources()->Get(QStringLiteral("ProgressWait")));
    FExcel = std::make_unique<TfrxExcel>();
    FExcel->OpenExcel();
    Put(Get(FExcel->ServerApp, "ActiveWindow"), "DisplayGridlines", GridLines);
    // Both ways of filling read the matrix by row, column and style number, so it is prepared
    // before either runs.
    FMatrix->Prepare();
    if (FastExport)
        ExportPage_Fast();
    else
        ExportPage();
    FExcel->SetRange(1, 1, 1, 1);
    try {
        // Leaves the cursor in A1, wherever the filling ended. A refusal here does not matter.
        Call(FExcel->CurrentRange, "Select");
    } catch (const Exception &) {
    }
    // A run the user stopped in the progress window is no whole workbook: it is not saved over the
    // old file, and the export is not done.
    if (Cancelled()) {
        // The run is marked so that the caller does not take it for a finished export; the server
        // is then closed without saving.
        MarkRunInterrupted();
        try {
            Call(FExcel->ServerApp, "Quit");
        } catch (const Exception &) {
        }
        FExcel->ServerApp = Unassigned;
        return;
    }
    if (OpenExcelAfterExport)
        FExcel->SetVisible(true);

    StartWait(frxResources()->Get(QStringLiteral("clSaving")));
    QString target = FileName;
    // The server is another process with its own current folder, so a bare name is completed with
    // ours before it is sent.
    if (!QFileInfo(target).fileName().isEmpty() && !target.contains(QLatin1Char('/')))
        target = QDir::currentPath() + QLatin1Char('/') + target;
    QString saveError;
    try {
        // The arguments go by position, so the optional ones in between are sent as omitted. A
        // failure is caught and noted, not passed on, because the steps below still have to run.
        Call(FExcel->Book, "SaveAs",
             {target, Variant::FromSmallint(qint16(xlWorkbookNormal)), EmptyParam, EmptyParam, EmptyParam, EmptyParam,
              Variant(int(xlExclusive)), EmptyParam, EmptyParam, EmptyParam});
    } catch (const EOleException &e) {
        // The server's own words: the file, the system's reason, and its own details after them.
        saveError = e.ExcepInfo().Description.isEmpty() ? e.Message() : e.ExcepInfo().Description;
    } catch (const Exception &e) {
        saveError = e.Message();
    }
    // Alerts and screen updating come back also after a failed save, and a server whose save
    // failed is not left running for anyone to look at.
    try {
        Put(Get(FExcel->ServerApp, "Application"), "DisplayAlerts", true);
        Put(Get(FExcel->ServerApp, "Application"), "ScreenUpdating", true);
    } catch (const Exception &) {
    }
    // The server stays open only when the user wants to see the book and the save worked;
    // otherwise it is closed.
    if (!OpenExcelAfterExport || !saveError.isEmpty()) {
        try {
            Call(FExcel->ServerApp, "Quit");
        } catch (const Exception &) {
        }
    }
    // Drops our reference after the last call, so that it does not keep the server alive.
    FExcel->ServerApp = Unassigned;
    if (!saveError.isEmpty()) {
        // Closes the progress window before the error is reported. The guard calls Cleanup again
        // on leaving, which then finds nothing to do.
        Cleanup();
        HandleExportError(saveError);
    }
}

// ---- progress ---------------------------------------------------------------------------------

bool TfrxXLSExport::Cancelled() const
{
    // Looks at the window as well as the flag, so a stop is seen even before the next Tick has
    // stored it.
    return FCancelled || (FProgress && FProgress->Terminated());
}

void TfrxXLSExport::StartPass(int max, const QString &text)
{
    // Once the run is cancelled no new pass is opened in the window, which would hide the stop.
    if (FProgress && !Cancelled())
        FProgress->Execute(max, text, true, true);
}

void TfrxXLSExport::StartWait(const QString &text)
{
    if (FProgress && !Cancelled())
        FProgress->Execute(0, text, false, false);
}

void TfrxXLSExport::Tick()
{
    if (FProgress)
        FProgress->Tick();
    // Stored in a flag of its own, so the stop stays known for the rest of the run; Cleanup resets
    // it.
    if (FProgress && FProgress->Terminated())
        FCancelled = true;
}

// ---- filling ----------------------------------------------------------------------------------

void TfrxXLSExport::CreateStyles(bool fast)
{
    // Adds one named style to the book for each style of the matrix. It must run before cells are
    // styled, because they refer to these styles by name.
    TfrxIEMatrix &m = *FMatrix;
    StartPass(m.GetStylesCount(), frxResources()->Get(QStringLiteral("ProgressStyles")));
    for (int i = 0; i < m.GetStylesCount() && !Cancelled(); ++i) {
        const TfrxIEMStyle *style = m.GetStyleById(i);
        const Variant s = Get(Get(Get(FExcel->ServerApp, "ActiveWorkbook"), "Styles"), "Add",
                              {QStringLiteral("S") + QString::number(i)});
        const TFont *font = style->Font();
        Put(Get(s, "Font"), "Bold", font->Style().Contains(fsBold));
        Put(Get(s, "Font"), "Italic", font->Style().Contains(fsItalic));
        Put(Get(s, "Font"), "Underline", font->Style().Contains(fsUnderline));
        Put(Get(s, "Font"), "Name", font->Name());
        Put(Get(s, "Font"), "Size", font->Size());
        Put(Get(s, "Font"), "Color", int(ColorToRGB(font->Color())));
        // In Excel a filled cell hides the grid lines, so the fast export leaves white and
        // transparent styles unfilled. The other way sets the fill for every style.
        if (!fast || (style->Color != clWhite && style->Color != clTransparent))
            Put(Get(s, "Interior"), "Color", int(ColorToRGB(style->Color)));
        Put(s, "VerticalAlignment", VAlignConstant(style->VAlign));
        Put(s, "HorizontalAlignment", HAlignConstant(style->HAlign));
        if (fast) {
            // Excel takes angles from -90 to 90. 1 to 90 pass as they are and 270 to 359 lose a
            // full turn, so 315 becomes -45; angles in between are left unrotated.
            if (style->Rotation >= 1 && style->Rotation <= 90)
                Put(s, "Orientation", int(style->Rotation));
            else if (style->Rotation >= 270 && style->Rotation <= 359)
                Put(s, "Orientation", int(style->Rotation - 360));
        }
        AppClock().Pump();
        Tick();
    }
}

// Puts the object's image in the picture slot, as a metafile or a bitmap depending on ExportEMF,
// for PasteAt to paste next. False means that there is no image and nothing to paste.
bool TfrxXLSExport::PutPicture(TfrxIEMObject *obj)
{
    TMemoryStream data;
    if (ExportEMF) {
        TMetafile *meta = obj->VectorImage();
        if (!meta || meta->Width() < 1)
            return false;
        SaveGraphicAs(meta, &data, gpEMF);
        PictureSlotPut(data.Bytes(), QStringLiteral("emf"));
    } else {
        TBitmap *bitmap = obj->GetImage();
        if (!bitmap || bitmap->Width() < 1)
            return false;
        SaveGraphicAs(bitmap, &data, gpBMP);
        PictureSlotPut(data.Bytes(), QStringLiteral("bmp"));
    }
    return true;
}

// The caller must have set CurrentRange to the object's cells and filled the picture slot.
// pictureNo is the picture's number on the sheet, counted from 1 in the order of pasting.
void TfrxXLSExport::PasteAt(TfrxIEMObject *obj, int pictureNo, bool shift)
{
    Call(FExcel->CurrentRange, "PasteSpecial");
    const Variant sheet = FExcel->Sheet;
    if (shift) {
        // The picture to move first, then its place read.
        for (const char *side : {"Left", "Top"}) {
            const Variant target = Get(sheet, "Pictures", {pictureNo});
            const Variant moved = Get(Get(sheet, "Pictures", {pictureNo}), side) + Variant(1);
            Put(target, side, moved);
        }
    }
    Put(Get(sheet, "Pictures", {pictureNo}), "Width", double(GetObjWidth(obj) / 1.38));
    Put(Get(sheet, "Pictures", {pictureNo}), "Height", double(GetObjHeight(obj) / 1.38));
}

// Visits each object once, at the first of its cells met going row by row, and passes its top left
// cell and its extent in cells. Positions count from 0 while the sheet counts from 1, so visitors
// add 1.
void TfrxXLSExport::ForEachObject(const std::function<void(TfrxIEMObject *, int, int, int, int)> &visit)
{
    TfrxIEMatrix &m = *FMatrix;
    for (int y = 0; y < m.RowCount() && !Cancelled(); ++y) {
        for (int x = 0; x < m.ColumnCount(); ++x) {
            const int i = m.GetCell(x, y);
            // A negative index is a cell without an object.
            if (i < 0)
                continue;
            TfrxIEMObject *obj = m.GetObjectById(i);
            if (obj->WriteCount != 0)
                continue;
            // An object spanning several cells is met again in each of them; the mark makes the
            // later meetings pass. It is not reset here, so a second walk over the same matrix
            // would visit nothing.
            obj->WriteCount = 1;
            int ox, oy, dx, dy;
            m.GetObjectPos(i, ox, oy, dx, dy);
            visit(obj, ox, oy, dx, dy);
        }
        // A stop is noticed between rows, so the row being worked on is completed.
        Tick();
    }
}

// The plain way: styles, merges, frames and wrapping are sent for each object as it is visited,
// and only the texts are collected for one assignment at the end.
void TfrxXLSExport::ExportPage()
{
    TfrxIEMatrix &m = *FMatrix;
    TfrxExcel &excel = *FExcel;
    excel.SetPageMargin(FMarginLeft, FMarginRight, FMarginTop, FMarginBottom, FOrientation);

    StartPass(m.RowCount(), frxResources()->Get(QStringLiteral("ProgressRows")));
    int page = 0;
    // Positions are boundaries, so row s lies between positions s - 1 and s, and there is one row
    // fewer than there are positions. Columns below work the same way.
    for (int s = 1; s < m.RowCount() && !Cancelled(); ++s) {
        excel.SetRowSize(s, (m.GetYPosById(s) - m.GetYPosById(s - 1)) / 1.315);
        // Moves to the next page only when its break has been reached, and takes at most one break
        // per row.
        if (PageBreaks && page < m.GetPagesCount() && m.GetPageBreak(page) <= m.GetYPosById(s)) {
            Put(Get(excel.Sheet, "Rows", {s + 2}), "PageBreak", xlPageBreakManual);
            ++page;
        }
        Tick();
    }
    StartPass(m.ColumnCount(), frxResources()->Get(QStringLiteral("ProgressColumns")));
    for (int c = 1; c < m.ColumnCount() && !Cancelled(); ++c) {
        excel.SetColSize(c, (m.GetXPosById(c) - m.GetXPosById(c - 1)) / 8);
        Tick();
    }
    CreateStyles(false);

    // Rows first, then columns, both from 0, so the matrix positions are used as they come. The
    // lower limit of 0 keeps the bounds valid for an empty matrix.
    Variant values = VarArrayCreate({0, std::max(0, m.RowCount() - 1), 0, std::max(0, m.ColumnCount() - 1)}, varVariant);
    StartPass(m.RowCount(), frxResources()->Get(QStringLiteral("ProgressObjects")));
    int pictures = 0;
    ForEachObject([&](TfrxIEMObject *obj, int ox, int oy, int dx, int dy) {
        excel.SetRange(ox + 1, oy + 1, dx, dy);
        if (obj->TextCell) {
            if (ExportStyles)
                Put(excel.CurrentRange, "Style", QStringLiteral("S") + QString::number(obj->StyleId));
            if (MergeCells && (dx > 1 || dy > 1)) {
                excel.SetRange(ox + 1, oy + 1, dx, dy);
                excel.MergeCells();
            }
            if (ExportStyles && obj->StyleRef)
                excel.SetCellFrame(obj->StyleRef->BorderSides);
            // Long texts are cut here whatever TruncateLongTexts says; the fast way follows that
            // setting.
            const QString text = CutText(CellText(obj));
            if (WrapsText(obj, text))
                Put(excel.CurrentRange, "WrapText", true);
            values.PutElement({oy, ox}, text);
        } else if (PutPicture(obj)) {
            // The count goes up only for a picture that is really pasted, so it keeps matching the
            // sheet's own numbering.
            PasteAt(obj, ++pictures, false);
        }
    });
    excel.SetRange(1, 1, m.ColumnCount() - 1, m.RowCount() - 1);
    // The texts go over in one call instead of one per cell, each call being a trip to another
    // process.
    Put(excel.CurrentRange, "Value", values);
}

// The fast way: one walk over the matrix gathers addresses by style, frame, merge and wrap, and
// the server gets them as joined lists afterwards. Pictures alone are sent during the walk.
void TfrxXLSExport::ExportPage_Fast()
{
    TfrxIEMatrix &m = *FMatrix;
    TfrxExcel &excel = *FExcel;
    excel.SetPageMargin(FMarginLeft, FMarginRight, FMarginTop, FMarginBottom, FOrientation);

    // Row heights in groups of neighbouring rows, listed by height.
    StartPass(m.RowCount(), frxResources()->Get(QStringLiteral("ProgressRows")) + QStringLiteral(" - 1"));
    // Distinct heights in order of first use; uses counts the rows of each, at the same index, and
    // mainIndex points to the commonest.
    QList<Currency> heights;
    QList<int> uses;
    TfrxXLSList rows;
    int mainIndex = 0;
    int page = 0;
    int groupStart = 1, groupIndex = -1;
    // Ends the current run of equal rows at the given row and files it under its height. Heights
    // 15, 15, 20, 15 give A1:A2 and A4 for the first height and A3 for the second; SetRowsSize
    // then sets the block to 15 and sends only A3.
    const auto closeGroup = [&](int last) {
        // Before the first row there is no group to close.
        if (groupIndex < 0)
            return;
        const QString address = last > groupStart
                                    ? QStringLiteral("A%1:A%2").arg(groupStart).arg(last)
                                    : QStringLiteral("A%1").arg(groupStart);
        rows.insert(GetNewIndex(rows, groupIndex), TfrxXLSListEntry{address, groupIndex});
    };
    int s = 1;
    for (; s < m.RowCount() && !Cancelled(); ++s) {
        if (PageBreaks && page < m.GetPagesCount() && m.GetPageBreak(page) <= m.GetYPosById(s)) {
            Put(Get(excel.Sheet, "Rows", {s + 2}), "PageBreak", xlPageBreakManual);
            ++page;
        }
        const Currency h = QuarterPoints(m.GetYPosById(s) - m.GetYPosById(s - 1));
        int index = int(heights.indexOf(h));
        if (index < 0) {
            heights.append(h);
            uses.append(1);
            index = int(heights.size()) - 1;
        } else {
            ++uses[index];
        }
        // On a tie the height met earlier stays the main one.
        if (uses[index] > uses[mainIndex])
            mainIndex = index;
        if (index != groupIndex) {
            closeGroup(s - 1);
            groupStart = s;
            groupIndex = index;
        }
        Tick();
    }
    // The last group has no following row to end it. Here s is one past the last row handled, also
    // after a stop.
    closeGroup(s - 1);
    excel.SetRowsSize(rows, heights, mainIndex, m.RowCount(), Cancelled() ? nullptr : FProgress.get());

    StartPass(m.ColumnCount(), frxResources()->Get(QStringLiteral("ProgressColumns")));
    for (int c = 1; c < m.ColumnCount() && !Cancelled(); ++c) {
        excel.SetColSize(c, (m.GetXPosById(c) - m.GetXPosById(c - 1)) / 8);
        Tick();
    }
    CreateStyles(true);

    // This array counts from 1, unlike the one in ExportPage, so the indexes put into it are
    // raised by one.
    Variant values = VarArrayCreate({1, std::max(1, m.RowCount()), 1, std::max(1, m.ColumnCount())}, varVariant);
    TfrxXLSList styles, borders, merges, wraps;
    QStringList formats;
    StartPass(m.RowCount(), frxResources()->Get(QStringLiteral("ProgressObjects")));
    int pictures = 0;
    ForEachObject([&](TfrxIEMObject *obj, int ox, int oy, int dx, int dy) {
        // The end cell needs no extra 1, since it is start plus extent minus one: ox = 1, oy = 2,
        // dx = 2, dy = 1 gives B3:C3.
        QString address = IntToCoord(ox + 1, oy + 1);
        if (dx > 1 || dy > 1)
            address += QLatin1Char(':') + IntToCoord(ox + dx, oy + dy);
        const TfrxIEMStyle *style = obj->StyleRef;
        if (ExportStyles) {
            // Inserted in tag order, so that cells with the same style stand together and can be
            // joined into one address list.
            styles.insert(GetNewIndex(styles, obj->StyleId), TfrxXLSListEntry{address, obj->StyleId});
            if (style && !style->BorderSides.IsEmpty()) {
                const int sides = FrameTypesToByte(style->BorderSides);
                borders.insert(GetNewIndex(borders, sides), TfrxXLSListEntry{address, sides});
            }
        }
        if (MergeCells && (dx > 1 || dy > 1))
            merges.append(TfrxXLSListEntry{address, 0});

        QString text = CellText(obj);
        if (TruncateLongTexts)
            text = CutText(text);
        if (WrapsText(obj, text))
            wraps.append(TfrxXLSListEntry{address, 0});
        Variant value = text;
        const TfrxFormat *format = style ? style->DisplayFormat() : nullptr;
        const TfrxFormatKind kind = format ? format->Kind : fkText;
        if (AsText || kind == fkText) {
            // Excel reads a leading apostrophe as "this is text" and does not show it. Without it
            // a text such as 00123 would be turned into a number.
            value = QStringLiteral("'") + text;
        } else if (kind == fkNumeric && !text.isEmpty()) {
            // A format the server cannot be given leaves the cell in its general form.
            const QString numberFormat = NumberFormat(format->FormatStr);
            // ApplyFormats splits this pair again at the last equals sign.
            if (!numberFormat.isEmpty())
                formats << numberFormat + QLatin1Char('=') + address;
            // The number the text shows; a text that shows none, or not in the format's way,
            // stays the text it is.
            double number = 0;
            // The cell then holds a number the sheet can calculate with, while the number format
            // keeps its look.
            if (frxShownNumber(text, *format, number))
                value = number;
        }
        values.PutElement({oy + 1, ox + 1}, value);

        if (!obj->TextCell && PutPicture(obj)) {
            excel.SetRange(ox + 1, oy + 1, dx, dy);
            // The picture itself cannot travel in a joined list, so it is pasted at once, into the
            // range just set.
            PasteAt(obj, ++pictures, true);
        }
    });
    if (ExportStyles) {
        // Styles go first: assigning a named style sets the cell's formatting as a whole and would
        // undo frames and number formats given earlier.
        excel.ApplyStyles(styles, 0, Cancelled() ? nullptr : FProgress.get());
        excel.ApplyStyles(borders, 1, Cancelled() ? nullptr : FProgress.get());
        excel.ApplyFormats(formats, Cancelled() ? nullptr : FProgress.get());
    }
    if (MergeCells)
        excel.ApplyStyles(merges, 2, Cancelled() ? nullptr : FProgress.get());
    excel.ApplyStyles(wraps, 3, Cancelled() ? nullptr : FProgress.get());
    excel.SetRange(1, 1, m.ColumnCount(), m.RowCount());
    // All texts and numbers in a single assignment, after the formatting is in place.
    Put(excel.CurrentRange, "Value", values);
}
