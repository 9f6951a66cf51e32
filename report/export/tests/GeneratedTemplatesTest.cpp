// Random templates over random data, each prepared by the real engine into the real store, exported
// to PDF and read back by poppler's word boxes, then held to what must hold whatever the layout:
// - every data row's texts once and in data order (rows, their memo's words, child, details);
// - group headers before their rows and footers after, with totals equal to sums of the data;
// - page numbers 1..N and N the page count;
// - no text outside the page body or below the page footer's top, no text outside the memo that
//   holds it, no two texts overlapping;
// - a kept block (group, row with its details, row with its child, last row with the footers)
//   and a band that may not split, shorter than a page's free body, on one page;
// - a header with ReprintOnNewPage at the top of every page its rows continue on, once (unless the
//   reprinted headers leave no room for a line);
// - no page without anything but its page header and footer.
//
// A template is drawn from a seed (splitmix64, the same on every platform): paper and margins, up
// to three group levels (KeepTogether, ReprintOnNewPage, StartNewPage, footers with sums), a data
// header and footer, data-band columns, a child band (KeepChild), details with their footer,
// KeepTogether and KeepFooter, page header and footer with page numbers, and a stretching memo
// that may or may not split. ctest runs a fixed set of seeds; KILNAR_LAYOUT_SEEDS="first-last"
// runs others (README, tests). A failing seed's template, data and PDF are kept in
// build/artefacts/layout/.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "platform/testmain/TestTools.h"
#include "report/export/tests/PDFTestTools.h"
#include "report/preview/tests/FixtureRunKit.h"

namespace {

constexpr double PxToPt = 72.0 / 96.0;
constexpr double MmToPt = 72.0 / 25.4;
// poppler boxes a word by the font's ascent and descent; the line the layout gave it (every
// generated memo is in Arial, Liberation Sans, at 11 px: a line 14 px high) begins 3.41 pt above
// the box's top and ends 7.09 pt below it. Lines are compared in points, to a third of a pixel.
constexpr double LineAbove = 3.41;
constexpr double LineBelow = 7.09;
constexpr double Slack = 0.25;
// Across, a word may end a little past its memo: the layout measures advances at 600 dpi, the PDF
// draws them in font units.
constexpr double SlackAcross = 3.0;

class Random
{
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int In(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
    bool Chance(int percent) { return In(0, 99) < percent; }

private:
    uint64_t state_;
};

struct Row {
    int id = 0;
    std::array<QString, 3> keys;
    int value = 0;
    int words = 0;
    int details = 0;
};

struct GroupSpec {
    bool keep = false, reprint = false, startNewPage = false, footer = false;
    double headerHeight = 20, footerHeight = 20;
};

// A template and its data.
struct Spec {
    uint64_t seed = 0;
    int paperWidth = 0, paperHeight = 0;
    int left = 0, right = 0, top = 0, bottom = 0;
    bool pageHeader = false, pageFooter = false;
    double pageHeaderHeight = 0, pageFooterHeight = 0;
    int levels = 0;
    std::array<GroupSpec, 3> groups;
    bool dataHeader = false, dataHeaderReprint = false, dataFooter = false;
    double dataHeaderHeight = 0, dataFooterHeight = 0;
    double rowHeight = 20;
    int columns = 1;
    double columnWidth = 0;
    bool memo = false, allowSplit = false;
    double memoWidth = 0;
    bool keepTogether = false, keepFooter = false;
    bool child = false, keepChild = false;
    double childHeight = 20;
    bool detail = false, detailFooter = false;
    std::vector<Row> rows;

    double BodyWidthPx() const { return (paperWidth - left - right) * 96.0 / 25.4; }
    double BodyHeightPx() const { return (paperHeight - top - bottom) * 96.0 / 25.4; }
};

Spec Draw(uint64_t seed)
{
    Random r(seed);
    Spec s;
    s.seed = seed;
    s.paperWidth = r.In(90, 220);
    s.paperHeight = r.In(60, 200);
    s.left = r.In(0, 15);
    s.right = r.In(0, 15);
    s.top = r.In(0, 15);
    s.bottom = r.In(0, 15);
    const double body = s.BodyHeightPx();
    const auto height = [&](int percentOfBody) { return std::max(20.0, double(r.In(20, std::max(20, int(body * percentOfBody / 100))))); };
    s.pageHeader = r.Chance(60);
    s.pageHeaderHeight = s.pageHeader ? r.In(20, 40) : 0;
    s.pageFooter = r.Chance(60);
    s.pageFooterHeight = s.pageFooter ? r.In(20, 40) : 0;
    s.levels = r.In(0, 3);
    for (int i = 0; i < s.levels; ++i) {
        GroupSpec &g = s.groups[size_t(i)];
        g.keep = r.Chance(50);
        g.reprint = r.Chance(50);
        g.startNewPage = r.Chance(10);

        g.headerHeight = r.Chance(80) ? 20 : height(50);
        g.footerHeight = r.Chance(80) ? 20 : height(40);
    }
    // Group footers pair with the nearest header before them that has none: the inner levels have them.
    const int footers = r.In(0, s.levels);
    for (int i = s.levels - footers; i < s.levels; ++i)
        s.groups[size_t(i)].footer = true;
    s.dataHeader = r.Chance(50);
    s.dataHeaderReprint = s.dataHeader && r.Chance(60);
    s.dataHeaderHeight = r.In(20, 30);
    s.dataFooter = r.Chance(50);
    s.dataFooterHeight = r.In(20, 40);
    s.rowHeight = r.Chance(85) ? 20 : height(70);
    s.columns = r.Chance(20) ? r.In(2, 3) : 1;
    s.columnWidth = std::floor(s.BodyWidthPx() / s.columns);
    const double rowWidth = s.columns > 1 ? s.columnWidth : s.BodyWidthPx();
    s.memo = rowWidth >= 160 && r.Chance(60);
    s.memoWidth = s.memo ? r.In(90, int(rowWidth) - 65) + r.In(0, 99) / 100.0 : 0;
    s.allowSplit = r.Chance(50);
    s.keepTogether = r.Chance(30);
    s.keepFooter = r.Chance(30);
    // Columns take rows without their children and details.
    s.child = s.columns == 1 && r.Chance(40);
    s.keepChild = s.child && r.Chance(60);
    s.childHeight = r.Chance(85) ? 20 : height(50);
    s.detail = s.columns == 1 && r.Chance(35);
    s.detailFooter = s.detail && r.Chance(60);

    const int count = r.In(1, 45);
    std::array<int, 3> counters{};
    for (int i = 0; i < count; ++i) {
        Row row;
        row.id = i + 1;
        bool broken = i == 0;
        for (int level = 0; level < 3; ++level) {
            broken = broken || r.Chance(level == 0 ? 15 : 25);
            if (broken)
                ++counters[size_t(level)];
            row.keys[size_t(level)] = QStringLiteral("%1%2").arg(QChar(u'a' + level)).arg(counters[size_t(level)]);
        }
        row.value = r.In(1, 99);
        row.words = s.memo ? (r.Chance(15) ? r.In(60, 400) : r.In(0, 40)) : 0;
        row.details = s.detail ? r.In(0, 4) : 0;
        s.rows.push_back(row);
    }
    return s;
}

QString Num(double v)
{
    return QString::number(v, 'f', 4);
}

QString Memo(const QString &name, double left, double width, double height, const QString &text, bool stretch = false)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'"', QStringLiteral("&#34;"));
    return QStringLiteral("      <TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"%3\" Height=\"%4\" Font.Charset=\"1\" "
                          "Font.Color=\"0\" Font.Height=\"-11\" Font.Name=\"Arial\" Font.Style=\"0\" ParentFont=\"False\"%5 "
                          "Text=\"%6\"/>\n")
        .arg(name, Num(left), Num(width), Num(height), stretch ? QStringLiteral(" StretchMode=\"smActualHeight\"") : QString(),
             escaped);
}

QString Band(const QString &cls, const QString &name, double top, double height, double width, const QString &attributes,
             const QString &memos)
{
    return QStringLiteral("    <%1 Name=\"%2\" Left=\"0\" Top=\"%3\" Width=\"%4\" Height=\"%5\"%6>\n%7    </%1>\n")
        .arg(cls, name, Num(top), Num(width), Num(height), attributes, memos);
}

QString Flag(const char *name, bool on)
{
    return on ? QStringLiteral(" %1=\"True\"").arg(QLatin1String(name)) : QString();
}

QString Template(const Spec &s)
{
    const double width = s.BodyWidthPx();
    const double memoHeight = 18.8976;
    QString bands;
    double top = 0;
    const auto next = [&top] { return top += 1000; };
    if (s.pageHeader)
        bands += Band(QStringLiteral("TfrxPageHeader"), QStringLiteral("PageHeader1"), next(), s.pageHeaderHeight, width, {},
                      Memo(QStringLiteral("PHM"), 0, 150, memoHeight, QStringLiteral("PH[Page#]")));
    if (s.dataHeader)
        bands += Band(QStringLiteral("TfrxHeader"), QStringLiteral("Header1"), next(), s.dataHeaderHeight, width,
                      Flag("ReprintOnNewPage", s.dataHeaderReprint),
                      Memo(QStringLiteral("DHM"), 0, 150, memoHeight, QStringLiteral("DH")));
    for (int i = 0; i < s.levels; ++i) {
        const GroupSpec &g = s.groups[size_t(i)];
        bands += Band(QStringLiteral("TfrxGroupHeader"), QStringLiteral("GroupHeader%1").arg(i), next(), g.headerHeight, width,
                      QStringLiteral(" Condition=\"G%1\"").arg(i) + Flag("KeepTogether", g.keep) +
                          Flag("ReprintOnNewPage", g.reprint) + Flag("StartNewPage", g.startNewPage),
                      Memo(QStringLiteral("GHM%1").arg(i), 10 * i, 180, memoHeight, QStringLiteral("GH%1:[G%1]").arg(i)));
    }
    const double rowWidth = s.columns > 1 ? s.columnWidth : width;
    QString rowMemos = Memo(QStringLiteral("RM"), 0, 55, memoHeight, QStringLiteral("R[Id]"));
    if (s.memo)
        rowMemos += Memo(QStringLiteral("WM"), 60, s.memoWidth, memoHeight, QStringLiteral("[Words]"), true);
    QString master = QStringLiteral(" DataSetName=\"M\"") + Flag("Stretched", s.memo) + Flag("AllowSplit", s.allowSplit) +
                     Flag("KeepTogether", s.keepTogether) + Flag("KeepFooter", s.keepFooter) +
                     Flag("KeepChild", s.keepChild) + Flag("PrintIfDetailEmpty", s.detail);
    if (s.child)
        master += QStringLiteral(" Child=\"Child1\"");
    if (s.columns > 1)
        master += QStringLiteral(" Columns=\"%1\" ColumnWidth=\"%2\" ColumnGap=\"0\"").arg(s.columns).arg(Num(s.columnWidth));
    bands += Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), next(), s.rowHeight, rowWidth, master, rowMemos);
    if (s.dataFooter)
        bands += Band(QStringLiteral("TfrxFooter"), QStringLiteral("Footer1"), next(), s.dataFooterHeight, width, {},
                      Memo(QStringLiteral("DFM"), 0, 250, memoHeight, QStringLiteral("DF:[SUM(<V>,MasterData1)]:[COUNT(MasterData1)]")));
    if (s.detail) {
        bands += Band(QStringLiteral("TfrxDetailData"), QStringLiteral("DetailData1"), next(), 20, rowWidth,
                      QStringLiteral(" DataSetName=\"D\""), Memo(QStringLiteral("DM"), 20, 100, memoHeight, QStringLiteral("D[DId]")));
        if (s.detailFooter)
            bands += Band(QStringLiteral("TfrxFooter"), QStringLiteral("Footer2"), next(), 20, rowWidth, {},
                          Memo(QStringLiteral("DEM"), 20, 100, memoHeight, QStringLiteral("DE[Id]")));
    }
    for (int i = s.levels - 1; i >= 0; --i)
        if (s.groups[size_t(i)].footer)
            bands += Band(QStringLiteral("TfrxGroupFooter"), QStringLiteral("GroupFooter%1").arg(i), next(),
                          s.groups[size_t(i)].footerHeight, width, {},
                          Memo(QStringLiteral("GFM%1").arg(i), 10 * i, 250, memoHeight,
                               QStringLiteral("GF%1:[G%1]:[SUM(<V>,MasterData1)]").arg(i)));
    if (s.pageFooter)
        bands += Band(QStringLiteral("TfrxPageFooter"), QStringLiteral("PageFooter1"), next(), s.pageFooterHeight, width, {},
                      Memo(QStringLiteral("PFM"), 0, 200, memoHeight, QStringLiteral("PF[Page#]of[TotalPages#]")));
    // Children follow every other band in the design.
    if (s.child)
        bands += Band(QStringLiteral("TfrxChild"), QStringLiteral("Child1"), next(), s.childHeight, rowWidth, {},
                      Memo(QStringLiteral("CM"), 10, 100, memoHeight, QStringLiteral("C[Id]")));
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Name=\"Generated\" EngineOptions.DoublePass=\"True\">\n"
                          "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"%1\" PaperHeight=\"%2\" PaperSize=\"256\" LeftMargin=\"%3\" "
                          "RightMargin=\"%4\" TopMargin=\"%5\" BottomMargin=\"%6\">\n%7  </TfrxReportPage>\n</TfrxReport>\n")
        .arg(s.paperWidth)
        .arg(s.paperHeight)
        .arg(s.left)
        .arg(s.right)
        .arg(s.top)
        .arg(s.bottom)
        .arg(bands);
}

QString WordsOf(const Row &row)
{
    QStringList words;
    for (int w = 1; w <= row.words; ++w)
        words << QStringLiteral("r%1w%2").arg(row.id).arg(w);
    return words.join(u' ');
}

// What the store holds: each band with its page, place (pixels, as on the page) and memo texts.
struct PrintedBand {
    int page = 0;
    QString name;
    double left = 0, top = 0, height = 0;
    QString text;  // its first memo's text, which names the band's row or group
    int order = 0;  // reading order over the report
    bool repeat = false;  // a header printed before, printed again
};

// A word of the PDF and the line it stands on, in points from the page's top left corner.
struct Word {
    QString text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct MemoBox {
    QString text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The words of each page with the lines they stand on.
QList<QList<Word>> PdfWords(const QString &pdf)
{
    QList<QList<Word>> pages;
    for (const auto &boxes : pdftest::PageBoxes(pdf)) {
        QList<Word> page;
        for (const auto &line : boxes)
            for (const pdftest::TextWord &w : line.second)
                page.append({w.text, w.left, w.top - LineAbove, w.right, w.top + LineBelow});
        pages.append(page);
    }
    return pages;
}

class Checker
{
public:
    Checker(const Spec &spec, TfrxCustomPreviewPages *store, const QList<QList<Word>> &words)
        : s_(spec), words_(words), pageCount_(store->GetCount())
    {
        for (int p = 0; p < pageCount_; ++p) {
            TfrxReportPage *page = store->GetPage(p);
            for (int k = 0; k < page->ChildCount(); ++k) {
                TfrxComponent *band = page->TfrxComponent::Child(k);
                if (!band->AsBand())
                    continue;
                PrintedBand b;
                b.page = p;
                b.name = band->Name();
                b.left = double(band->AbsLeft());
                b.top = double(band->AbsTop());
                b.height = double(band->Height());
                QStringList texts;
                for (int m = 0; m < band->ChildCount(); ++m)
                    if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(band->TfrxComponent::Child(m))) {
                        memo->MacroTotalPages = pageCount_;
                        memo->ExtractMacros();
                        const QString text = memo->Text().trimmed();
                        texts << text;
                        const double x = double(memo->AbsLeft()) * PxToPt + spec.left * MmToPt;
                        const double y = double(memo->AbsTop()) * PxToPt + spec.top * MmToPt;
                        boxes_[p].append({text, x, y, x + double(memo->Width()) * PxToPt, y + double(memo->Height()) * PxToPt});
                    }
                b.text = texts.value(0);
                bands_.append(b);
            }
        }
        std::stable_sort(bands_.begin(), bands_.end(), [](const PrintedBand &a, const PrintedBand &b) {
            if (a.page != b.page)
                return a.page < b.page;
            if (std::abs(a.top - b.top) > 0.01)
                return a.top < b.top;
            return a.left < b.left;
        });
        QSet<QString> seen;
        for (int i = 0; i < bands_.size(); ++i) {
            PrintedBand &b = bands_[i];
            b.order = i;
            const bool header = b.name.startsWith(u"GroupHeader") || b.name == u"Header1";
            b.repeat = header && seen.contains(b.text);
            seen.insert(b.text);
        }
    }

    // The printed bands, a line each, for a look at a failing seed.
    QString Bands() const
    {
        QString out;
        for (const PrintedBand &b : bands_)
            out += QStringLiteral("%1 %2 top %3 height %4 %5%6\n")
                       .arg(b.page + 1)
                       .arg(b.name)
                       .arg(b.top)
                       .arg(b.height)
                       .arg(b.text, b.repeat ? QStringLiteral(" (again)") : QString());
        for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
            for (const MemoBox &m : it.value())
                out += QStringLiteral("%1 memo %2,%3 - %4,%5 pt %6\n").arg(it.key() + 1).arg(m.x0).arg(m.y0).arg(m.x1).arg(m.y1).arg(m.text.left(40));
        return out;
    }

    QStringList Run()
    {
        CheckPages();
        CheckRows();
        CheckGroups();
        CheckPlacement();
        CheckKept();
        CheckReprints();
        return failures_;
    }

private:
    template <typename... Args>
    void Fail(const QString &format, Args... args)
    {
        QString text = format;
        ((text = text.arg(args)), ...);
        failures_ << text;
    }

    bool IsPageBand(const PrintedBand &b) const { return b.name == u"PageHeader1" || b.name == u"PageFooter1"; }

    QList<const PrintedBand *> Named(const QString &name) const
    {
        QList<const PrintedBand *> found;
        for (const PrintedBand &b : bands_)
            if (b.name == name)
                found << &b;
        return found;
    }

    // Bands of a row: its master band (and parts), child, details and their footer.
    bool OfRow(const PrintedBand &b, int id) const
    {
        static const QRegularExpression part(QStringLiteral("^(?:R(\\d+)|r(\\d+)w)"));
        if (b.name == u"MasterData1") {
            const QRegularExpressionMatch m = part.match(b.text);
            return m.hasMatch() && (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toInt() == id;
        }
        if (b.name == u"Child1")
            return b.text == QStringLiteral("C%1").arg(id);
        if (b.name == u"DetailData1")
            return b.text.startsWith(QStringLiteral("D%1.").arg(id));
        if (b.name == u"Footer2")
            return b.text == QStringLiteral("DE%1").arg(id);
        return false;
    }

    // The page numbers, and no page without content.
    void CheckPages()
    {
        if (words_.size() != pageCount_)
            Fail(QStringLiteral("the PDF has %1 pages, the store %2"), words_.size(), pageCount_);
        for (int p = 0; p < std::min(pageCount_, int(words_.size())); ++p) {
            QStringList headers, footers;
            for (const Word &w : words_[p]) {
                if (w.text.startsWith(u"PH"))
                    headers << w.text;
                if (w.text.startsWith(u"PF"))
                    footers << w.text;
            }
            if (s_.pageHeader && headers != QStringList{QStringLiteral("PH%1").arg(p + 1)})
                Fail(QStringLiteral("page %1: page header reads %2"), p + 1, headers.join(u','));
            if (s_.pageFooter && footers != QStringList{QStringLiteral("PF%1of%2").arg(p + 1).arg(pageCount_)})
                Fail(QStringLiteral("page %1: page footer reads %2"), p + 1, footers.join(u','));
        }
        for (int p = 0; p < pageCount_; ++p) {
            bool content = false;
            for (const PrintedBand &b : bands_)
                content = content || (b.page == p && !IsPageBand(b) && !b.repeat);
            if (!content)
                Fail(QStringLiteral("page %1 holds nothing but page bands and repeated headers"), p + 1);
        }
    }

    // Count of a word over the PDF, and its places in reading order (page, top, left).
    QList<std::tuple<int, double, double>> Places(const QString &text) const
    {
        QList<std::tuple<int, double, double>> places;
        for (int p = 0; p < words_.size(); ++p)
            for (const Word &w : words_[p])
                if (w.text == text)
                    places.append({p, w.y0, w.x0});
        return places;
    }

    int OrderOf(const QString &name, const QString &text) const
    {
        for (const PrintedBand &b : bands_)
            if (b.name == name && b.text == text && !b.repeat)
                return b.order;
        return -1;
    }

    void CheckRows()
    {
        // Every text once in the PDF; the rows in data order in the store.
        for (const Row &row : s_.rows) {
            QStringList texts{QStringLiteral("R%1").arg(row.id)};
            if (s_.child)
                texts << QStringLiteral("C%1").arg(row.id);
            for (int d = 1; d <= row.details; ++d)
                texts << QStringLiteral("D%1.%2").arg(row.id).arg(d);
            if (s_.detailFooter && row.details > 0)
                texts << QStringLiteral("DE%1").arg(row.id);
            QList<std::tuple<int, double, double>> previous;
            for (int w = 1; w <= row.words; ++w) {
                const QString word = QStringLiteral("r%1w%2").arg(row.id).arg(w);
                const auto places = Places(word);
                if (places.size() != 1) {
                    Fail(QStringLiteral("%1 printed %2 times"), word, places.size());
                    break;
                }
                if (!previous.isEmpty() && !(previous[0] < places[0])) {
                    Fail(QStringLiteral("%1 printed before the word ahead of it"), word);
                    break;
                }
                previous = places;
            }
            for (const QString &text : texts)
                if (const auto places = Places(text); places.size() != 1)
                    Fail(QStringLiteral("%1 printed %2 times"), text, places.size());
        }
        int expected = 1;
        for (const PrintedBand &b : bands_) {
            static const QRegularExpression rowText(QStringLiteral("^R(\\d+)"));
            const QRegularExpressionMatch m = rowText.match(b.text);
            if (b.name != u"MasterData1" || !m.hasMatch())
                continue;
            if (m.captured(1).toInt() != expected) {
                Fail(QStringLiteral("row %1 where row %2 comes"), m.captured(1), expected);
                return;
            }
            ++expected;
        }
        if (expected != int(s_.rows.size()) + 1)
            Fail(QStringLiteral("%1 rows printed of %2"), expected - 1, s_.rows.size());
        // Child, details and detail footer in order after their row and before the next row.
        for (size_t i = 0; i < s_.rows.size(); ++i) {
            const int id = s_.rows[i].id;
            const int here = OrderOf(QStringLiteral("MasterData1"), QStringLiteral("R%1").arg(id));
            const int nextRow = i + 1 < s_.rows.size() ? RowOrder(i + 1) : INT_MAX;
            int previous = here;
            for (const PrintedBand &b : bands_) {
                if (b.name == u"MasterData1" || !OfRow(b, id))
                    continue;
                if (b.order < previous || b.order > nextRow)
                    Fail(QStringLiteral("%1 out of its place after R%2"), b.text, id);
                previous = b.order;
            }
        }
        // The data footer's totals.
        if (s_.dataFooter) {
            int sum = 0;
            for (const Row &row : s_.rows)
                sum += row.value;
            const auto footers = Named(QStringLiteral("Footer1"));
            const QString expectedText = QStringLiteral("DF:%1:%2").arg(sum).arg(s_.rows.size());
            if (footers.size() != 1 || footers[0]->text != expectedText)
                Fail(QStringLiteral("data footer %1 printed %2 times (first reads %3)"), expectedText, footers.size(),
                     footers.isEmpty() ? QString() : footers[0]->text);
            else if (footers[0]->order < OrderOf(QStringLiteral("MasterData1"), QStringLiteral("R%1").arg(s_.rows.size())))
                Fail(QStringLiteral("data footer printed before the last row"));
        }
        if (s_.dataHeader) {
            const int first = OrderOf(QStringLiteral("Header1"), QStringLiteral("DH"));
            if (first < 0 || first > OrderOf(QStringLiteral("MasterData1"), QStringLiteral("R1")))
                Fail(QStringLiteral("data header missing or after the first row"));
            if (!s_.dataHeaderReprint && Named(QStringLiteral("Header1")).size() != 1)
                Fail(QStringLiteral("data header printed %1 times without ReprintOnNewPage"), Named(QStringLiteral("Header1")).size());
        }
    }

    struct Instance {
        int level = 0;
        QString key;
        size_t firstRow = 0, lastRow = 0;
    };

    QList<Instance> Instances() const
    {
        QList<Instance> list;
        for (int level = 0; level < s_.levels; ++level)
            for (size_t i = 0; i < s_.rows.size(); ++i) {
                const QString &key = s_.rows[i].keys[size_t(level)];
                if (i == 0 || key != s_.rows[i - 1].keys[size_t(level)])
                    list.append({level, key, i, i});
                else
                    list.last().lastRow = i;
            }
        return list;
    }

    int RowOrder(size_t index) const
    {
        return OrderOf(QStringLiteral("MasterData1"), QStringLiteral("R%1").arg(s_.rows[index].id));
    }

    // The last band of a row (its last part, child, details, detail footer).
    int RowEnd(size_t index) const
    {
        int end = -1;
        for (const PrintedBand &b : bands_)
            if (OfRow(b, s_.rows[index].id))
                end = std::max(end, b.order);
        return end;
    }

    void CheckGroups()
    {
        for (const Instance &g : Instances()) {
            const GroupSpec &spec = s_.groups[size_t(g.level)];
            const QString header = QStringLiteral("GH%1:%2").arg(g.level).arg(g.key);
            const QString band = QStringLiteral("GroupHeader%1").arg(g.level);
            int copies = 0;
            for (const PrintedBand &b : bands_)
                copies += b.name == band && b.text == header;
            const int first = OrderOf(band, header);
            if (first < 0 || first > RowOrder(g.firstRow))
                Fail(QStringLiteral("%1 missing or after its first row"), header);
            if (first >= 0 && g.firstRow > 0 && first < RowEnd(g.firstRow - 1))
                Fail(QStringLiteral("%1 printed before the rows ahead of its group end"), header);
            if (!spec.reprint && copies != 1)
                Fail(QStringLiteral("%1 printed %2 times without ReprintOnNewPage"), header, copies);
            // A new page before the header, or before the outer headers printed with it (a kept
            // outer group outranks it).
            bool keptOuter = false;
            for (int l = 0; l < g.level; ++l)
                keptOuter = keptOuter || s_.groups[size_t(l)].keep;
            if (spec.startNewPage && !keptOuter && first > 0 && g.firstRow > 0) {
                QStringList chain;
                for (int l = 0; l < g.level; ++l)
                    chain << QStringLiteral("GH%1:%2").arg(l).arg(s_.rows[g.firstRow].keys[size_t(l)]);
                for (const PrintedBand &b : bands_)
                    if (b.page == bands_[first].page && b.order < first && !IsPageBand(b) && !b.repeat &&
                        !chain.contains(b.text))
                        Fail(QStringLiteral("%1 starts no new page (%2 above it)"), header, b.text);
            }
            if (!spec.footer)
                continue;
            int sum = 0;
            for (size_t i = g.firstRow; i <= g.lastRow; ++i)
                sum += s_.rows[i].value;
            const QString footer = QStringLiteral("GF%1:%2:%3").arg(g.level).arg(g.key).arg(sum);
            const QString footerBand = QStringLiteral("GroupFooter%1").arg(g.level);
            const QString prefix = QStringLiteral("GF%1:%2:").arg(g.level).arg(g.key);
            QStringList found;
            for (const PrintedBand &b : bands_)
                if (b.name == footerBand && b.text.startsWith(prefix))
                    found << b.text;
            if (found != QStringList{footer}) {
                Fail(QStringLiteral("group footer %1 reads %2"), footer, found.join(u','));
                continue;
            }
            const int end = OrderOf(footerBand, footer);
            if (end < RowEnd(g.lastRow))
                Fail(QStringLiteral("%1 printed before its last row's bands"), footer);
            if (g.lastRow + 1 < s_.rows.size() && end > RowOrder(g.lastRow + 1))
                Fail(QStringLiteral("%1 printed after the next group's first row"), footer);
        }
    }

    // Words inside the page body, inside their memo, above the page footer, over no other word.
    void CheckPlacement()
    {
        const double x0 = s_.left * MmToPt, x1 = (s_.paperWidth - s_.right) * MmToPt;
        const double y0 = s_.top * MmToPt, y1 = (s_.paperHeight - s_.bottom) * MmToPt;
        for (int p = 0; p < std::min(pageCount_, int(words_.size())); ++p) {
            const QList<Word> &page = words_[p];
            double footerTop = 1e9;
            for (const PrintedBand &b : bands_)
                if (b.page == p && b.name == u"PageFooter1")
                    footerTop = b.top * PxToPt + s_.top * MmToPt;
            for (int i = 0; i < page.size(); ++i) {
                const Word &w = page[i];
                if (w.x0 < x0 - SlackAcross || w.x1 > x1 + SlackAcross || w.y0 < y0 - Slack || w.y1 > y1 + Slack)
                    Fail(QStringLiteral("page %1: %2 outside the page body (%3,%4 - %5,%6 pt)"), p + 1, w.text, w.x0, w.y0, w.x1, w.y1);
                if (!w.text.startsWith(u"PF") && w.y1 > footerTop + Slack)
                    Fail(QStringLiteral("page %1: %2 below the page footer's top"), p + 1, w.text);
                for (int j = i + 1; j < page.size(); ++j) {
                    const Word &o = page[j];
                    const double dx = std::min(w.x1, o.x1) - std::max(w.x0, o.x0);
                    const double dy = std::min(w.y1, o.y1) - std::max(w.y0, o.y0);
                    if (dx > SlackAcross && dy > Slack)
                        Fail(QStringLiteral("page %1: %2 over %3"), p + 1, w.text, o.text);
                }
                // Inside the memo that holds the word on this page.
                bool inside = false, held = false;
                for (const MemoBox &m : boxes_[p]) {
                    if (!m.text.split(u' ', Qt::SkipEmptyParts).contains(w.text))
                        continue;
                    held = true;
                    inside = inside || (w.x0 >= m.x0 - SlackAcross && w.x1 <= m.x1 + SlackAcross && w.y0 >= m.y0 - Slack &&
                                        w.y1 <= m.y1 + Slack);
                }
                if (!held)
                    Fail(QStringLiteral("page %1: %2 printed by no memo of the page"), p + 1, w.text);
                else if (!inside)
                    Fail(QStringLiteral("page %1: %2 outside its memo (%3,%4 - %5,%6 pt)"), p + 1, w.text, w.x0, w.y0, w.x1, w.y1);
            }
        }
    }

    // A fresh page's body less its page bands and every header that may be printed again on it.
    double FreeBody() const
    {
        double free = s_.BodyHeightPx() - s_.pageHeaderHeight - s_.pageFooterHeight;
        if (s_.dataHeaderReprint)
            free -= s_.dataHeaderHeight;
        for (int i = 0; i < s_.levels; ++i)
            if (s_.groups[size_t(i)].reprint)
                free -= s_.groups[size_t(i)].headerHeight;
        return free;
    }

    // The height of bands from..to in reading order (repeated headers and page bands left out),
    // and the pages they are on.
    double Span(int from, int to, QSet<int> *pages = nullptr) const
    {
        double height = 0;
        for (int i = std::max(from, 0); i <= to; ++i) {
            const PrintedBand &b = bands_[i];
            if (IsPageBand(b) || b.repeat)
                continue;
            height += b.height;
            if (pages)
                pages->insert(b.page);
        }
        return height;
    }

    // Whether bands that height fit a fresh page's free body (ten pixels of slack for what the
    // estimate of the free body leaves out).
    bool FitsFreeBody(double height) const { return height < FreeBody() - 10; }

    // How much taller than a cell of data-band columns its row of columns is: the bands after the
    // row begin below its tallest cell.
    double RowOfColumnsBeyond(int order) const
    {
        if (s_.columns == 1 || order < 0)
            return 0;
        const PrintedBand &cell = bands_[order];
        double tallest = cell.height;
        for (const PrintedBand &b : bands_)
            if (b.name == u"MasterData1" && b.page == cell.page && std::abs(b.top - cell.top) < 0.01)
                tallest = std::max(tallest, b.height);
        return tallest - cell.height;
    }

    // Bands from..to in reading order (repeated headers and page bands left out) on one page when
    // together (with the room beyond them they take along) they fit a fresh page's free body.
    void Together(int from, int to, const QString &what, double beyond = 0)
    {
        if (from < 0 || to < from)
            return;
        QSet<int> pages;
        const double height = Span(from, to, &pages) + beyond;
        if (pages.size() > 1 && FitsFreeBody(height))
            Fail(QStringLiteral("%1 (%2 px, a page's free body %3 px) spread over %4 pages"), what, height, FreeBody(),
                 pages.size());
    }

    void CheckKept()
    {
        const auto footers = Named(QStringLiteral("Footer1"));
        // In columns too: there the whole last row of columns is kept with the footers.
        const bool keepFooter = s_.keepFooter && !s_.rows.empty() && !footers.isEmpty();
        for (const Instance &g : Instances()) {
            const GroupSpec &spec = s_.groups[size_t(g.level)];
            if (!spec.keep)
                continue;
            // A StartNewPage inside the group outranks keeping it together.
            bool inner = false;
            for (int l = g.level + 1; l < s_.levels; ++l)
                inner = inner || s_.groups[size_t(l)].startNewPage;
            if (inner)
                continue;
            const int from = OrderOf(QStringLiteral("GroupHeader%1").arg(g.level), QStringLiteral("GH%1:%2").arg(g.level).arg(g.key));
            int to = RowEnd(g.lastRow);
            for (int l = g.level; l < s_.levels; ++l)
                for (const PrintedBand &b : bands_)
                    if (b.name == QStringLiteral("GroupFooter%1").arg(l) && b.text.startsWith(QStringLiteral("GF%1:%2:").arg(l).arg(s_.rows[g.lastRow].keys[size_t(l)])))
                        to = std::max(to, b.order);
            // The last row kept with the data footer: a group it ends that does not fit a page with
            // the footer breaks above the row, which moves with the footers alone.
            if (keepFooter && g.lastRow + 1 == s_.rows.size() && !FitsFreeBody(Span(from, footers[0]->order)))
                continue;
            Together(from, to, QStringLiteral("kept group %1").arg(g.key));
        }
        for (size_t i = 0; i < s_.rows.size(); ++i) {
            const int id = s_.rows[i].id;
            const int row = RowOrder(i);
            // A child band is kept with its row by KeepChild alone.
            if (s_.keepTogether && s_.columns == 1 && (!s_.child || s_.keepChild))
                Together(row, RowEnd(i), QStringLiteral("kept row R%1").arg(id));
            if (s_.keepChild && s_.columns == 1)
                Together(row, OrderOf(QStringLiteral("Child1"), QStringLiteral("C%1").arg(id)), QStringLiteral("row R%1 with its child").arg(id));
            // A band that may not split, in one piece.
            if (s_.memo && !s_.allowSplit) {
                int parts = 0;
                double height = 0;
                for (const PrintedBand &b : bands_)
                    if (b.name == u"MasterData1" && OfRow(b, id)) {
                        ++parts;
                        height += b.height;
                    }
                if (parts > 1 && height < FreeBody() - 10)
                    Fail(QStringLiteral("row R%1 that may not split (%2 px) in %3 parts"), id, height, parts);
            }
        }
        // In columns the last row's cell is kept with the footers from the top of its row of columns,
        // the footers following below the row's tallest cell.
        if (keepFooter) {
            const int last = RowOrder(s_.rows.size() - 1);
            Together(last, footers[0]->order, QStringLiteral("last row with the data footer"), RowOfColumnsBeyond(last));
        }
    }

    // A header with ReprintOnNewPage at the top of every later page its rows are on, once.
    void CheckReprint(const QString &band, const QString &text, int firstRowOrder, int lastOrder)
    {
        const int first = OrderOf(band, text);
        if (first < 0)
            return;
        QMap<int, int> copies;
        for (const PrintedBand &b : bands_)
            if (b.name == band && b.text == text)
                ++copies[b.page];
        for (auto it = copies.begin(); it != copies.end(); ++it)
            if (it.value() > 1)
                Fail(QStringLiteral("page %1: %2 printed %3 times"), it.key() + 1, text, it.value());
        QSet<int> rowPages;
        for (const PrintedBand &b : bands_)
            if (b.order > std::max(first, firstRowOrder) && b.order <= lastOrder && b.name == u"MasterData1")
                rowPages.insert(b.page);
        for (int p : rowPages) {
            if (p == bands_[first].page)
                continue;
            if (!copies.contains(p)) {
                // Headers that leave a page less free body than a memo's line give way to the row.
                if (FreeBody() >= 18.8976)
                    Fail(QStringLiteral("page %1: %2 not printed again above its rows"), p + 1, text);
                continue;
            }
            for (const PrintedBand &b : bands_) {
                if (b.page != p)
                    continue;
                if (b.name == band && b.text == text)
                    break;
                if (!IsPageBand(b) && !b.repeat)
                    Fail(QStringLiteral("page %1: %2 printed again below %3"), p + 1, text, b.text);
            }
        }
    }

    void CheckReprints()
    {
        for (const Instance &g : Instances())
            if (s_.groups[size_t(g.level)].reprint)
                CheckReprint(QStringLiteral("GroupHeader%1").arg(g.level), QStringLiteral("GH%1:%2").arg(g.level).arg(g.key),
                             RowOrder(g.firstRow), RowEnd(g.lastRow));
        if (s_.dataHeaderReprint && !s_.rows.empty())
            CheckReprint(QStringLiteral("Header1"), QStringLiteral("DH"), RowOrder(0), RowEnd(s_.rows.size() - 1));
    }

    const Spec &s_;
    const QList<QList<Word>> &words_;
    int pageCount_ = 0;
    QList<PrintedBand> bands_;
    QMap<int, QList<MemoBox>> boxes_;
    QStringList failures_;
};

QString Describe(const Spec &s)
{
    QStringList rows;
    for (const Row &r : s.rows)
        rows << QStringLiteral("%1:%2/%3/%4 v%5 w%6 d%7")
                    .arg(r.id)
                    .arg(r.keys[0], r.keys[1], r.keys[2])
                    .arg(r.value)
                    .arg(r.words)
                    .arg(r.details);
    return rows.join(u'\n') + u'\n';
}

// Prepares, exports and checks one seed; answers the failures.
QStringList CheckSeed(uint64_t seed)
{
    const Spec spec = Draw(seed);
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("template.xml"));
    {
        QFile file(xml);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Template(spec).toUtf8());
    }
    kit::FixtureRun run(false, false);
    run.Rows(QStringLiteral("M"), int(spec.rows.size()));
    run.Rows(QStringLiteral("D"), 0, [&] {
        const int r = run.RecNo(0);
        return r < int(spec.rows.size()) ? spec.rows[size_t(r)].details : 0;
    });
    run.DataSets[0]->Fields()->Add(QStringLiteral("Id"));
    run.DataSets[1]->Fields()->Add(QStringLiteral("DId"));
    run.Answer([&](const QString &name) -> Variant {
        const int r = std::min(run.RecNo(0), int(spec.rows.size()) - 1);
        if (r < 0)
            return Variant();
        const Row &row = spec.rows[size_t(r)];
        if (name == u"Id")
            return row.id;
        if (name == u"V")
            return row.value;
        if (name == u"Words")
            return WordsOf(row);
        if (name == u"DId")
            return QStringLiteral("%1.%2").arg(row.id).arg(run.RecNo(1) + 1);
        for (int level = 0; level < 3; ++level)
            if (name == QStringLiteral("G%1").arg(level))
                return row.keys[size_t(level)];
        return Variant();
    });
    QStringList failures;
    if (!run.Load(xml))
        return {QStringLiteral("the template does not load")};
    if (!run.Report->PrepareReport())
        return {QStringLiteral("not prepared: ") + run.Report->Errors()->Text()};
    const std::unique_ptr<TfrxPDFExport> pdf = pdftest::FixedExport();
    pdf->ShowProgress = false;
    pdf->FileName = dir.filePath(QStringLiteral("report.pdf"));
    if (!run.Report->PreviewPages()->Export(pdf.get()))
        return {QStringLiteral("the PDF export failed")};
    const QList<QList<Word>> words = PdfWords(pdf->FileName);
    Checker checker(spec, run.Report->PreviewPages(), words);
    failures = checker.Run();
    if (!failures.isEmpty()) {
        // Kept for a look: the template, its data and the PDF.
        const QString keep = QStringLiteral(KILNAR_LAYOUT_ARTEFACTS_DIR "/seed-%1").arg(seed);
        QDir().mkpath(keep);
        QFile::remove(keep + QStringLiteral("/template.xml"));
        QFile::remove(keep + QStringLiteral("/report.pdf"));
        QFile::copy(xml, keep + QStringLiteral("/template.xml"));
        QFile::copy(pdf->FileName, keep + QStringLiteral("/report.pdf"));
        QFile rows(keep + QStringLiteral("/rows.txt"));
        if (rows.open(QIODevice::WriteOnly | QIODevice::Truncate))
            rows.write(Describe(spec).toUtf8());
        QFile bands(keep + QStringLiteral("/bands.txt"));
        if (bands.open(QIODevice::WriteOnly | QIODevice::Truncate))
            bands.write((checker.Bands() + failures.join(u'\n') + u'\n').toUtf8());
    }
    return failures;
}

// Seeds of the fixed set whose templates still show open layout faults: the fixed set passes them
// over, and says so, until the engine holds them; a range given by hand runs every seed.
const QList<uint64_t> kOpenFaultSeeds = {};

// The seeds to run: KILNAR_LAYOUT_SEEDS="first-last", else the fixed set (1-60 but the above).
std::pair<uint64_t, uint64_t> Seeds(bool *fixedSet)
{
    const QString range = qEnvironmentVariable("KILNAR_LAYOUT_SEEDS");
    const QStringList parts = range.split(u'-');
    *fixedSet = parts.size() != 2;
    if (!*fixedSet)
        return {parts[0].toULongLong(), parts[1].toULongLong()};
    return {1, 60};
}

TEST(GeneratedTemplates, HoldTheLayoutInvariants)
{
    bool fixedSet = false;
    const auto [first, last] = Seeds(&fixedSet);
    int failed = 0, open = 0;
    for (uint64_t seed = first; seed <= last; ++seed) {
        if (fixedSet && kOpenFaultSeeds.contains(seed)) {
            ++open;
            continue;
        }
        const QStringList failures = CheckSeed(seed);
        if (failures.isEmpty())
            continue;
        ++failed;
        ADD_FAILURE() << "seed " << seed << ":\n  " << failures.mid(0, 8).join(QStringLiteral("\n  ")).toStdString();
    }
    std::printf("%d of %d templates hold; %d seeds with open faults not run\n", int(last - first + 1) - failed - open,
                int(last - first + 1) - open, open);
}

}  // namespace
