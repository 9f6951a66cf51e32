#include "report/export/TxtExport.h"

#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <numeric>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/core/WideStrings.h"

namespace {

// Frame set positions.
enum { fsV, fsH, fsTopLeft, fsTopRight, fsBottomLeft, fsBottomRight, fsNoDown, fsNoLeft, fsNoUp, fsNoRight,
       fsCross };

const QByteArray SimpleFrames = QByteArrayLiteral("|-+++++++++");
const QByteArray BoxFrames = QByteArrayLiteral("\xB3\xC4\xDA\xBF\xC0\xD9\xC1\xC3\xC2\xB4\xC5");

int Rounded(Extended value)
{
    return int(Round(double(value)));
}

bool IsBreak(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('-');
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The word (a run between blanks) around position at, when it is a number: a sign, digits and
// the separators of numbers, dates and times. A reader takes the part of a broken number on one
// line for the value, so a number is never cut.
std::pair<qsizetype, qsizetype> NumberAround(const QString &s, qsizetype at)
{
    qsizetype start = at, end = at;
    while (start > 0 && !IsBlank(s[start - 1]))
        --start;
    while (end < s.size() && !IsBlank(s[end]))
        ++end;
    qsizetype i = start;
    if (i < end && (s[i] == u'-' || s[i] == u'+'))
        ++i;
    if (i >= end || !s[i].isDigit())
        return {at, at};
    for (; i < end; ++i) {
        const char16_t c = s[i].unicode();
        if (!s[i].isDigit() && c != u'.' && c != u',' && c != u':' && c != u'/' && c != u'%' && c != 0xA0 &&
            c != 0x202F)
            return {at, at};
    }
    return {start, end};
}

// A minus sign just past a line that starts a number is the number's sign, not a hyphen to drop.
bool StartsNumber(const QString &s, qsizetype at)
{
    const auto [start, end] = NumberAround(s, at);
    return start == at && end > at;
}

} // namespace

TfrxTXTExport::TfrxTXTExport(TComponent *owner)
    : TfrxCustomExportFilter(owner)
{
    Init();
}

TfrxTXTExport::TfrxTXTExport()
    : TfrxCustomExportFilter()
{
    Init();
}

void TfrxTXTExport::Init()
{
    ShowDialog = true;
    ResourceText(FilterDesc, [] { return frxGet(8801); });
    ResourceText(DefaultExt, [] { return frxGet(8802); });
    RegisterBuiltInTypes();
}

TfrxTXTExport::~TfrxTXTExport() = default;

void TfrxTXTExport::PublishProperties(TPublisher<TfrxTXTExport> &p)
{
    using F = TfrxTXTExport;
    p.Float("ScaleWidth", &F::ScaleWidth, &F::ScaleWidth);
    p.Float("ScaleHeight", &F::ScaleHeight, &F::ScaleHeight);
    p.Boolean("Borders", &F::Borders, &F::Borders).Default(false);
    p.Boolean("Pseudogrpahic", &F::Pseudogrpahic, &F::Pseudogrpahic).Default(false);
    p.Boolean("PageBreaks", &F::PageBreaks, &F::PageBreaks).Default(true);
    p.Boolean("OEMCodepage", &F::OEMCodepage, &F::OEMCodepage).Default(false);
    p.Boolean("EmptyLines", &F::EmptyLines, &F::EmptyLines).Default(false);
    p.Boolean("LeadSpaces", &F::LeadSpaces, &F::LeadSpaces).Default(false);
    p.Boolean("PrintAfter", &F::PrintAfter, &F::PrintAfter).Default(false);
    p.Boolean("PrinterDialog", &F::PrinterDialog, &F::PrinterDialog).Default(true);
    p.Boolean("UseSavedProps", &F::UseSavedProps, &F::UseSavedProps).Default(true);
    p.String(
        "InitString", [](const F &f) { return QString::fromLatin1(f.InitString); },
        [](F &f, const QString &v) { f.InitString = v.toLatin1(); });
    p.String("CustomFrameSet", &F::CustomFrameSet, &F::CustomFrameSet);
    p.Boolean("StripHTMLTags", &F::StripHTMLTags, &F::StripHTMLTags).Default(false);
}

QString TfrxTXTExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("TextExport"));
}

// ---- the run --------------------------------------------------------------------------------------

bool TfrxTXTExport::Start()
{
    FPageCount = 0;
    ClearPage();
    if (FileName.isEmpty())
        return false;
    if (!FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = DefaultPath + QLatin1Char('/') + FileName;
    FFrames = FrameSet();
    FWriteFailed = false;
    FOut.clear();
    FWriter = std::make_unique<SafeFileWriter>(FileName);
    if (!FWriter->Open()) {
        const std::unique_ptr<SafeFileWriter> writer = std::move(FWriter);
        writer->RaiseOpenError();
    }
    return true;
}

void TfrxTXTExport::StartPage(TfrxReportPage *page, int index)
{
    (void)page, (void)index;
    ++FPageCount;
    ClearPage();
}

void TfrxTXTExport::ClearPage()
{
    FObjects.clear();
    FMaxRight = 0;
    FMaxBottom = 0;
    FPageLines = 0;
    FPageWidth = 0;
}

void TfrxTXTExport::ExportObject(TfrxComponent *object)
{
    if (!object)
        return;
    // The place is found once: each asks the object's parents.
    const Extended left = object->AbsLeft(), top = object->AbsTop();
    FMaxRight = std::max(FMaxRight, left + object->Width());
    FMaxBottom = std::max(FMaxBottom, top + object->Height());
    // The class information answers as a dynamic cast would, at a fraction of its cost.
    auto *memo = object->As<TfrxCustomMemoView>();
    if (!memo || (memo->Memo()->Count() == 0 && memo->Frame()->Typ().IsEmpty()))
        return;
    TextBox box = BoxOf(memo, left, top);
    if (StripHTMLTags) {
        // The tags go the way the memo's own layout drops them, at the memo's place and font.
        TfrxMemoView copy(nullptr);
        copy.SetBounds(box.Left, box.Top, box.Width, box.Height);
        copy.Font()->Assign(memo->Font());
        copy.Frame()->Assign(memo->Frame());
        copy.HAlign = memo->HAlign;
        copy.VAlign = memo->VAlign;
        copy.AllowHTMLTags = memo->AllowHTMLTags;
        copy.SetMemo(memo->Memo());
        box.Text = copy.WrapText(false);
    }
    FObjects.push_back(std::move(box));
}

void TfrxTXTExport::FinishPage(TfrxReportPage *page, int index)
{
    (void)page, (void)index;
    const auto before = [](const TextBox &a, const TextBox &b) {
        if (a.Top != b.Top)
            return a.Top < b.Top;
        if (a.Left != b.Left)
            return a.Left < b.Left;
        return a.Text.size() < b.Text.size();
    };
    // The boxes are drawn in reading order: their indices are sorted, which moves less than the
    // boxes would.
    std::vector<size_t> order(FObjects.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return before(FObjects[a], FObjects[b]); });
    CreateScr(Rounded(ScaleWidth * FMaxRight / 7) + 10, Rounded(ScaleHeight * FMaxBottom / 8) + 2);
    for (size_t i : order)
        DrawBox(FObjects[i]);
    FlushScr();
    FreeScr();
    if (PageBreaks)
        FormFeed();
    FObjects.clear();
    FlushOut();
}

void TfrxTXTExport::Finish()
{
    if (!FWriter)
        return;
    if (FWriteFailed || RunInterrupted()) {
        // A failure was raised where it happened, and a run cut short is no whole file: the old
        // file stays.
        FWriter->Abandon();
        FWriter.reset();
        return;
    }
    if (!PageBreaks && !PreviewMode)
        FormFeed();
    FlushOut();
    const std::unique_ptr<SafeFileWriter> writer = std::move(FWriter);
    if (!writer->Commit())
        writer->RaiseCommitError();
    AfterExport(FileName);
}

// ---- the grid -------------------------------------------------------------------------------------

void TfrxTXTExport::CreateScr(int width, int height)
{
    FScrWidth = std::max(0, width);
    FScrHeight = std::max(0, height);
    FScr = QByteArray(qsizetype(FScrWidth) * FScrHeight, ' ');
    FFrameMask.assign(size_t(FScrWidth) * FScrHeight, 0);
    // Looked up once a page rather than once a line (each looks at the environment).
    FAnsiCodePage = SystemAnsiCodePage();
    FCodePage = OEMCodepage ? SystemOemCodePage() : FAnsiCodePage;
    if (FFrames.size() != 11)
        FFrames = FrameSet();
}

void TfrxTXTExport::FreeScr()
{
    FScr.clear();
    FFrameMask.clear();
    FScrWidth = FScrHeight = 0;
}

void TfrxTXTExport::ScrType(int x, int y, char ch)
{
    ScrBytes(x, y, &ch, 1);
}

void TfrxTXTExport::ScrBytes(int x, int y, const char *bytes, qsizetype count)
{
    if (y < 0 || y >= FScrHeight)
        return;
    // The part of the run inside the row.
    const qsizetype from = std::max<qsizetype>(0, -qsizetype(x));
    const qsizetype to = std::min<qsizetype>(count, qsizetype(FScrWidth) - x);
    const qsizetype start = qsizetype(y) * FScrWidth + x;
    if (from >= to)
        return;
    char *cells = FScr.data();
    for (qsizetype k = from; k < to; ++k) {
        const char ch = bytes[k];
        cells[start + k] = !OEMCodepage && quint8(ch) == 0xA0 ? ' ' : ch;
    }
    std::fill(FFrameMask.begin() + (start + from), FFrameMask.begin() + (start + to), quint8(0));
}

void TfrxTXTExport::ScrBlanks(int x, int y, qsizetype count)
{
    static constexpr char Blanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (qsizetype done = 0; done < count; done += qsizetype(sizeof Blanks))
        ScrBytes(int(x + done), y, Blanks, std::min<qsizetype>(count - done, qsizetype(sizeof Blanks)));
}

void TfrxTXTExport::ScrFrame(int x, int y, char ch)
{
    if (x < 0 || y < 0 || x >= FScrWidth || y >= FScrHeight)
        return;
    qsizetype i = qsizetype(y) * FScrWidth + x;
    FScr[i] = ch;
    FFrameMask[size_t(i)] = 1;
}

void TfrxTXTExport::ScrString(int x, int y, const QByteArray &text)
{
    ScrBytes(x, y, text.constData(), text.size());
}

char TfrxTXTExport::ScrGet(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FScrWidth || y >= FScrHeight)
        return ' ';
    return FScr[qsizetype(y) * FScrWidth + x];
}

bool TfrxTXTExport::ScrIsFrame(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FScrWidth || y >= FScrHeight)
        return false;
    return FFrameMask[size_t(y) * FScrWidth + x] != 0;
}

QByteArray TfrxTXTExport::FrameSet() const
{
    if (CustomFrameSet.isEmpty())
        return Pseudogrpahic ? BoxFrames : SimpleFrames;
    QByteArray set = OEMCodepage ? UnicodeToOem(CustomFrameSet) : UnicodeToAnsi(CustomFrameSet);
    set.truncate(11);
    // Positions a short set leaves out come from the simple set.
    return set + SimpleFrames.mid(set.size());
}

void TfrxTXTExport::JoinFrames()
{
    const QByteArray &f = FFrames;
    auto cellAt = [this](int x, int y) -> int {
        // A text character is no line; only the drawn frames count.
        return ScrIsFrame(x, y) ? quint8(ScrGet(x, y)) : -1;
    };
    auto isLine = [&](int c) { return c >= 0 && (c == quint8(f[fsV]) || c == quint8(f[fsH])); };
    auto isFrame = [&](int c) { return c >= 0 && f.contains(char(c)); };
    const int V = quint8(f[fsV]);
    const int H = quint8(f[fsH]);
    const QByteArray junctions = f.mid(fsTopLeft);
    for (int y = 0; y < FScrHeight; ++y) {
        for (int x = 0; x < FScrWidth; ++x) {
            if (!ScrIsFrame(x, y) || !junctions.contains(ScrGet(x, y)))
                continue;
            int L = cellAt(x - 1, y), R = cellAt(x + 1, y), U = cellAt(x, y - 1), D = cellAt(x, y + 1);
            int pos = -1;
            if (!isLine(L) && !isLine(R) && !isLine(U) && isLine(D))
                pos = fsV;
            else if (!isLine(L) && !isLine(R) && !isLine(D) && isLine(U))
                pos = fsV;
            else if (!isLine(L) && !isLine(U) && !isLine(D) && isLine(R))
                pos = fsH;
            else if (!isLine(R) && !isLine(U) && !isLine(D) && isLine(L))
                pos = fsH;
            else if (!isFrame(R) && !isFrame(L) && U == V && D == V)
                pos = fsV;
            else if (L == H && R == H && !isFrame(U) && !isFrame(D))
                pos = fsH;
            else if (L == H && R == H && U == V && D == V)
                pos = fsCross;
            else if (L == H && R == H && D == V && U != V)
                pos = fsNoUp;
            else if (L == H && R == H && U == V && D != V)
                pos = fsNoDown;
            else if (U == V && D == V && R == H && L != H)
                pos = fsNoLeft;
            else if (U == V && D == V && L == H && R != H)
                pos = fsNoRight;
            else if (R == H && L != H && D == V && U != V)
                pos = fsTopLeft;
            else if (R == H && L != H && U == V && D != V)
                pos = fsBottomLeft;
            else if (L == H && R != H && U == V && D != V)
                pos = fsBottomRight;
            else if (L == H && R != H && D == V && U != V)
                pos = fsTopRight;
            if (pos >= 0)
                FScr[qsizetype(y) * FScrWidth + x] = f[pos];
        }
    }
}

void TfrxTXTExport::FlushScr()
{
    if (Borders)
        JoinFrames();
    int lead = 0;
    if (!LeadSpaces) {
        lead = FScrWidth;
        for (int y = 0; y < FScrHeight; ++y) {
            const char *row = FScr.constData() + qsizetype(y) * FScrWidth;
            int n = 0;
            while (n < lead && row[n] == ' ')
                ++n;
            lead = n;
        }
    }
    // Each row goes from the grid straight to the output, without a copy of its own.
    for (int y = 0; y < FScrHeight; ++y) {
        const char *row = FScr.constData() + qsizetype(y) * FScrWidth;
        qsizetype end = FScrWidth;
        while (end > 0 && quint8(row[end - 1]) <= ' ')
            --end;
        const qsizetype width = std::max<qsizetype>(0, end - lead);
        if (width == 0 && !EmptyLines)
            continue;
        FOut.append(row + lead, width).append("\r\n", 2);
        ++FPageLines;
        FPageWidth = std::max(FPageWidth, int(width));
    }
}

QString TfrxTXTExport::TruncReturns(const QString &text)
{
    const qsizetype n = text.size();
    if (n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n')
        return text.left(n - 2);
    return text;
}

QString TfrxTXTExport::ChangeReturns(const QString &text)
{
    return ChangeReturns(text, SystemAnsiCodePage());
}

QString TfrxTXTExport::ChangeReturns(const QString &text, int ansiCodePage)
{
    // Characters the ANSI page cannot hold become '?' here, so that the OEM output agrees with a
    // conversion through the ANSI page. ASCII comes back unchanged from every ANSI page, so the
    // common all-ASCII text skips the round trip.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    QString s = ascii ? text : CodePageToUnicode(UnicodeToCodePage(text, ansiCodePage), ansiCodePage);
    if (s.contains(QChar(1)))
        s.remove(QChar(1));
    return s;
}

QString TfrxTXTExport::WrapLines(const QString &text, int w, int h)
{
    const int W = w - 1;
    const int N = h - 1;
    if (W < 1 || N < 1)
        return QString();
    const QString crlf = QStringLiteral("\r\n");
    QString s = text;
    QString out;
    int lines = 0;
    while (lines < N && !s.isEmpty()) {
        if (s.size() <= W) {
            out += s;
            s.clear();
            break;
        }
        QChar c = s[W];
        int ext = W + (c == QLatin1Char('\n') ? 1 : c == QLatin1Char('\r') ? 2 : 0);
        qsizetype at = s.left(ext).indexOf(crlf);
        if (at >= 0) {
            out += s.left(at + 2);
            s.remove(0, at + 2);
        } else if (IsBreak(c) && !(c == u'-' && StartsNumber(s, W))) {
            out += s.left(W) + crlf;
            s.remove(0, W + 1);
        } else {
            int p = W - 1;
            while (p >= 0 && !IsBreak(s[p]))
                --p;
            qsizetype cut = p >= 0 ? p + 1 : W, skip = 0;
            // A number goes whole to the next line; one longer than the line stays whole on it.
            const auto [start, end] = NumberAround(s, cut);
            if (start < cut && cut < end) {
                if (start > 0) {
                    cut = start;
                } else {
                    cut = end;
                    skip = end < s.size() && s[end] == u' ' ? 1 : 0;
                }
            }
            out += s.left(cut);
            s.remove(0, cut + skip);
            if (s.isEmpty())
                break;
            out += crlf;
        }
        ++lines;
    }
    if (out.contains(u'\n'))
        out.replace(crlf, QStringLiteral("\r"));
    return out;
}

QByteArray TfrxTXTExport::ToPage(const QString &text) const
{
    return UnicodeToCodePage(text, FCodePage);
}

TfrxTXTExport::TextBox TfrxTXTExport::BoxOf(TfrxCustomMemoView *memo, Extended left, Extended top)
{
    TextBox box;
    box.Left = left;
    box.Top = top;
    box.Width = memo->Width();
    box.Height = memo->Height();
    box.Sides = memo->Frame()->Typ();
    box.HAlign = memo->HAlign;
    box.VAlign = memo->VAlign;
    box.Text = memo->Text();
    return box;
}

void TfrxTXTExport::DrawMemo(TfrxMemoView *memo)
{
    DrawBox(BoxOf(memo, memo->Left(), memo->Top()));
}

TfrxTXTExport::GridBox TfrxTXTExport::GridOf(const TextBox &box) const
{
    GridBox g;
    g.X = Rounded(ScaleWidth * box.Left / 7);
    g.Y = Rounded(ScaleHeight * box.Top / 8);
    // The right edge rounded as the neighbour's left edge is: boxes side by side share their
    // border column, and a text never reaches into the next box's columns.
    g.W = Rounded(ScaleWidth * (box.Left + box.Width) / 7) - g.X;
    g.H = Rounded(ScaleHeight * box.Height / 8);
    return g;
}

void TfrxTXTExport::DrawBox(const TextBox &box)
{
    const GridBox grid = GridOf(box);
    int x = grid.X, y = grid.Y, w = grid.W, h = grid.H;
    const QByteArray &f = FFrames;
    TfrxFrameTypes sides = box.Sides;
    if (Borders && !sides.IsEmpty()) {
        auto isEdge = [&](char c) { return c == f[fsV] || c == f[fsTopLeft] || c == f[fsTopRight]; };
        if (isEdge(ScrGet(x + 1, y))) {
            ++x;
            --w;
        } else if (isEdge(ScrGet(x - 1, y))) {
            --x;
            ++w;
        }
        auto frame = [this](int cx, int cy, char c) { ScrFrame(cx, cy, c); };
        auto hline = [&](int row, char left, char right) {
            frame(x, row, left);
            for (int i = x + 1; i < x + w; ++i)
                frame(i, row, f[fsH]);
            frame(x + w, row, right);
        };
        auto vline = [&](int col, char top, char bottom) {
            frame(col, y, top);
            for (int i = y + 1; i < y + h; ++i)
                frame(col, i, f[fsV]);
            frame(col, y + h, bottom);
        };
        if (sides.Contains(ftTop))
            hline(y, f[fsTopLeft], f[fsTopRight]);
        if (sides.Contains(ftBottom))
            hline(y + h, f[fsBottomLeft], f[fsBottomRight]);
        if (sides.Contains(ftLeft))
            vline(x, f[fsTopLeft], f[fsBottomLeft]);
        if (sides.Contains(ftRight))
            vline(x + w, f[fsTopRight], f[fsBottomRight]);
    }

    const int W = w - 1;
    // The rows between the box's top and bottom rows hold its lines. Without frames its bottom
    // row stays blank (a box below starts its text one row lower), so a line more goes there
    // rather than being lost: a memo whose text the printed page shows on one line, wrapped here
    // at the grid's coarser character width, keeps its second line.
    const int rows = Borders ? h - 1 : h;
    if (W < 1 || rows < 1)
        return;
    QString text = WrapLines(ChangeReturns(TruncReturns(box.Text), FAnsiCodePage), w, rows + 1);
    if (text.isEmpty())
        return;
    const QStringView all(text);
    const int L = int(all.count(u'\r')) + 1;
    int r = y;
    if (!Borders && L >= h) {
        // Lines down to the bottom row: they start below the top row whatever the alignment.
    } else if (box.VAlign == vaBottom) {
        r = y + h - L - 1;
    } else if (box.VAlign == vaCenter) {
        r = y + (h - L - 1) / 2;
    }
    qsizetype from = 0;
    for (int i = 0; i < L; ++i) {
        int row = r + 1 + i;
        if (row > y + h)
            break;
        const qsizetype cr = all.indexOf(u'\r', from);
        const QStringView line = all.mid(from, (cr < 0 ? all.size() : cr) - from);
        from = cr + 1;
        // Blanks fill the line to the box's width as the alignment asks.
        qsizetype lead = 0, trail = 0;
        if (line.size() < W) {
            if (box.HAlign == haRight) {
                lead = W - line.size();
            } else if (box.HAlign == haCenter) {
                lead = W / 2 - int(line.size()) / 2;
                trail = std::max<qsizetype>(0, W - lead - line.size());
            } else {
                trail = W - line.size();
            }
        }
        int column = x + 1;
        if (line.size() > W) {
            column = OverlongStart(box, x, W, row, int(line.size() - W));
            if (column < 0) {
                // Nowhere to show it whole: marks across the box, as printers show a number too
                // wide for its field, rather than a number that runs into its neighbour's.
                ScrString(x + 1, row, QByteArray(W, '#'));
                continue;
            }
        }
        ScrBlanks(column, row, lead);
        column += int(lead);
        // ASCII is the same bytes in every code page: most lines go to the grid as they are.
        if (std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            QVarLengthArray<char, 256> bytes(line.size());
            std::transform(line.begin(), line.end(), bytes.begin(), [](QChar c) { return char(c.unicode()); });
            ScrBytes(column, row, bytes.constData(), bytes.size());
            column += int(bytes.size());
        } else {
            const QByteArray bytes = ToPage(QString::fromRawData(line.data(), line.size()));
            ScrString(column, row, bytes);
            column += int(bytes.size());
        }
        ScrBlanks(column, row, trail);
    }
}

// A number wider than its box, which is shown whole: it ends at the box's last column and takes
// the blank columns before it, keeping a blank between it and the text on its left. Without that
// room it starts where the box's lines start and runs on to the right over columns that are
// blank, a blank after them, and that no other box of the page takes. -1 when neither side has
// the room.
int TfrxTXTExport::OverlongStart(const TextBox &box, int x, int W, int row, int extra) const
{
    auto blank = [&](int from, int to) {
        for (int c = from; c <= to; ++c)
            if (c >= 0 && (ScrGet(c, row) != ' ' || ScrIsFrame(c, row)))
                return false;
        return true;
    };
    const int start = x + 1 - extra;
    if (start >= 0 && blank(start - 1, x))
        return start;
    const int from = x + W + 1, to = x + W + extra + 1;
    if (to >= FScrWidth || !blank(from, to))
        return -1;
    for (const TextBox &other : FObjects) {
        if (&other == &box)
            continue;
        const GridBox g = GridOf(other);
        if (g.Y <= row && row <= g.Y + g.H && g.X <= to && from <= g.X + g.W)
            return -1;
    }
    return x + 1;
}

// ---- writing --------------------------------------------------------------------------------------

void TfrxTXTExport::WriteBytes(const QByteArray &bytes)
{
    FOut += bytes;
}

void TfrxTXTExport::FlushOut()
{
    QByteArray bytes;
    bytes.swap(FOut);
    if (!FWriter || FWriteFailed)
        return;
    if (!FWriter->Append(bytes)) {
        FWriteFailed = true;
        throw EWriteError(FWriter->WriteErrorText());
    }
}

void TfrxTXTExport::WriteExp(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        WriteBytes(bytes);
}

void TfrxTXTExport::WriteExpLn(const QByteArray &bytes)
{
    WriteBytes(bytes + "\r\n");
}

void TfrxTXTExport::FormFeed()
{
    WriteBytes(QByteArrayLiteral("\x0C"));
}
