/*
 * Finds the aggregate calls (SUM, MIN, MAX, AVG, COUNT) in a report page's memos and works out
 * their values row by row. The scan comes first: it goes from bands to memos to the expressions
 * inside them, and AddCall makes one item for a call it meets. Afterwards AddValue feeds rows to
 * the items of a data band, and GetValue reads the result for the band that shows it. An item
 * keeps a plain total, totals by cell column and, for page footers, kept parts that stay out of
 * the result until they are merged. CellColumn, set by both AddValue and GetValue, decides whether
 * the plain total or a cell is used.
 */
#include "report/core/Aggregate.h"

#include <algorithm>

#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Utils.h"
#include "report/core/Variables.h"

namespace {

// Cell accumulators start with room for cells 0 to 1000.
constexpr size_t kInitialCells = 1001;

// Characters ScanExpression passes over between words. Digits are here but not in EndsWord, so the
// number in "2*Band1" is skipped while "Band1" stays one word.
bool IsSkipped(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 1 && u <= 32)
        return true;
    if (u >= '0' && u <= '9')
        return true;
    switch (u) {
    case '!': case '#': case '$': case '%': case '&': case '*': case '+': case ',': case '-': case '.':
    case '/': case '=': case '[': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool EndsWord(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 1 && u <= 32)
        return true;
    switch (u) {
    case '!': case '#': case '$': case '%': case '&': case '(': case '*': case '+': case ',': case '-':
    case '.': case '/': case '=': case '[': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// Index of the closing character that matches the opening one at start (nesting counted, quoted
// text skipped); the text's size when it is never closed.
qsizetype MatchingClose(const QString &text, qsizetype start, QChar open, QChar close)
{
    // The scan begins on the opening character itself, which brings depth to 1. In "SUM(a*(b+c))"
    // with start 3, depth reaches 2 at the inner parenthesis, and the result is 11, where it falls
    // back to 0.
    int depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = text.indexOf(c, i + 1);
            if (end < 0)
                return text.size();
            i = end;
        } else if (c == open) {
            ++depth;
        } else if (c == close) {
            if (--depth == 0)
                return i;
        }
    }
    return text.size();
}

// At most three arguments, split at commas outside quotes and parentheses; each trimmed.
QStringList SplitArguments(const QString &text)
{
    QStringList result;
    QString current;
    int depth = 0;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // Only two commas can split, so further ones stay in the third argument. "IIF(a, b,
            // c), Band1, 1" gives "IIF(a, b, c)", "Band1" and "1"; an empty text gives one empty
            // argument.
            --depth;
        } else if (c == u',' && depth == 0 && result.size() < 2) {
            result << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    result << current.trimmed();
    return result;
}

TfrxBand *ParentBand(TfrxComponent *object)
{
    for (TfrxComponent *p = object->Parent(); p; p = p->Parent())
        if (TfrxBand *band = p->AsBand())
            return band;
    return nullptr;
}

}  // namespace

// A name that is none of the first four counts as COUNT, so callers that need to reject other
// names must check before calling.
TfrxAggregateFunction frxAggregateFunction(const QString &name)
{
    const QString n = name.trimmed().toUpper();
    if (n == u"SUM")
        return agSum;
    if (n == u"AVG")
        return agAvg;
    if (n == u"MIN")
        return agMin;
    if (n == u"MAX")
        return agMax;
    return agCount;
}

// ---- item ----

void TfrxAggregateItem::Accumulate(Variant &total, const Variant &value) const
{
    // A null total means no value yet. Taking the first value as it is keeps MIN and MAX from
    // being compared with a made-up starting number.
    if (VarIsNull(total)) {
        total = value;
        return;
    }
    if (VarIsNull(value))
        return;
    switch (Kind) {
    case agSum:
    case agAvg: total = total + value; break;
    case agMin: if (value < total) total = value; break;
    case agMax: if (value > total) total = value; break;
    case agCount: break;
    }
}

bool TfrxAggregateItem::Counts() const
{
    return DataBand->Visible() || CountInvisibleRows;
}

// COUNT evaluates nothing and returns null, as its result comes from the row counter alone. For
// the other kinds a true result becomes the number 1, so that it can be added up.
Variant TfrxAggregateItem::RowValue()
{
    Report->CurrentObjectName = HolderName;
    Variant value = Variant::MakeNull();
    if (Kind != agCount) {
        value = Report->Calc(ArgumentText);
        if (VarType(value) == varBoolean && value.AsBoolean())
            value = 1;
    }
    return value;
}

void TfrxAggregateItem::Calc()
{
    if (!Counts())
        return;
    const Variant value = RowValue();
    if (CellColumn >= 1) {
        AddCellValue(CellColumn, value);
        return;
    }
    // A null value does not count as a row for AVG: 10, null, 20 gives 30 / 2 = 15. The other
    // kinds count the row all the same.
    const bool counts = Kind != agAvg || !VarIsNull(value);
    // DeleteValue needs the state from before this row, so the copy must be made before Rows and
    // Total change. Rows that go to the kept part leave the copy alone.
    if (!KeptOpen) {
        PrevRows = Rows;
        PrevTotal = Total;
    }
    // While a keep is open the row goes to the current kept part, which Value does not see until
    // EndKeep or KeepFrom merges it.
    if (KeptOpen) {
        if (counts)
            ++KeptRows;
        Accumulate(KeptTotal, value);
    } else {
        if (counts)
            ++Rows;
        Accumulate(Total, value);
    }
}

void TfrxAggregateItem::AddCellValue(int column, const Variant &value)
{
    const bool counts = Kind != agAvg || !VarIsNull(value);
    const size_t cell = size_t(column);
    // The column is used directly as the index. Both lists grow together, so checking one is
    // enough: column 5 makes 1001 cells, column 1500 makes 1501.
    if (CellTotals.size() <= cell) {
        const size_t size = std::max(kInitialCells, cell + 1);
        CellTotals.resize(size, Variant::MakeNull());
        CellRows.resize(size, 0);
    }
    if (counts)
        ++CellRows[cell];
    Accumulate(CellTotals[cell], value);
}

// Goes back one row only: a second call with no Calc between them restores the same values again.
// Cell totals and kept parts are not touched.
void TfrxAggregateItem::DeleteValue()
{
    Rows = PrevRows;
    Total = PrevTotal;
}

void TfrxAggregateItem::Reset()
{
    // A running total that already has rows survives the reset of its band. ClearValues switches
    // the flag off for a moment to get past this.
    if (RunningTotal && Rows != 0)
        return;
    Rows = 0;
    Total = Variant::MakeNull();
    CellTotals.clear();
    CellRows.clear();
}

// Applies to page footer items only. A second start while a keep is open is ignored, so the rows
// gathered so far are not lost.
void TfrxAggregateItem::StartKeep()
{
    if (!InPageFooter || KeptOpen)
        return;
    KeptOpen = true;
    KeptParts.clear();
    KeptRows = 0;
    KeptTotal = Variant::MakeNull();
}

// Joins two partial results as if their rows had been added one by one. For AVG the sums are
// joined, not the averages: 2 rows with 30 and 1 row with 30 give 3 rows with 60, so 20. An empty
// part changes nothing.
void TfrxAggregateItem::Merge(int &rows, Variant &total, int partRows, const Variant &partTotal) const
{
    rows += partRows;
    if (VarIsNull(total)) {
        total = partTotal;
    } else if (!VarIsNull(partTotal)) {
        switch (Kind) {
        case agSum: case agAvg: case agCount: total = total + partTotal; break;
        case agMin: if (partTotal < total) total = partTotal; break;
        case agMax: if (partTotal > total) total = partTotal; break;
        }
    }
}

void TfrxAggregateItem::EndKeep()
{
    if (!InPageFooter || !KeptOpen)
        return;
    KeptOpen = false;
    // The last mark's index takes in all the closed parts, oldest first; the part still open is
    // merged after them. With no marks the index is -1 and KeepFrom does nothing.
    KeepFrom(int(KeptParts.size()) - 1);
    Merge(Rows, Total, KeptRows, KeptTotal);
    KeptRows = 0;
    KeptTotal = Variant::MakeNull();
}

// Closes the current part and starts an empty one. Parts are numbered from 0 in the order of the
// marks, and KeepFrom takes that number.
void TfrxAggregateItem::MarkKeep()
{
    if (!InPageFooter || !KeptOpen)
        return;
    KeptParts.push_back({KeptRows, KeptTotal});
    KeptRows = 0;
    KeptTotal = Variant::MakeNull();
}

// Undoes the last mark by joining the current part to the one before it: a closed part of 2 rows
// with 10 and a current one of 1 row with 5 become a current part of 3 rows with 15.
void TfrxAggregateItem::UnmarkKeep()
{
    if (!InPageFooter || !KeptOpen || KeptParts.empty())
        return;
    KeptPart before = KeptParts.back();
    KeptParts.pop_back();
    Merge(before.Rows, before.Total, KeptRows, KeptTotal);
    KeptRows = before.Rows;
    KeptTotal = before.Total;
}

// Merges the parts up to and including mark into the shown totals; later parts stay kept. The
// remaining parts are renumbered: with three parts and mark 1, parts 0 and 1 are merged and part 2
// becomes part 0.
void TfrxAggregateItem::KeepFrom(int mark)
{
    const int parts = std::min(mark + 1, int(KeptParts.size()));
    if (!InPageFooter || parts <= 0)
        return;
    for (int i = 0; i < parts; ++i)
        Merge(Rows, Total, KeptParts[size_t(i)].Rows, KeptParts[size_t(i)].Total);
    KeptParts.erase(KeptParts.begin(), KeptParts.begin() + parts);
}

Variant TfrxAggregateItem::Value()
{
    Variant total = Total;
    int rows = Rows;
    if (CellColumn >= 1) {
        const size_t cell = size_t(CellColumn);
        // A column that never received a value may lie past the end of the lists, so it reads as
        // null with no rows.
        total = cell < CellTotals.size() ? CellTotals[cell] : Variant::MakeNull();
        rows = cell < CellRows.size() ? CellRows[cell] : 0;
    }
    Variant result;
    switch (Kind) {
    case agAvg: result = rows == 0 || VarIsNull(total) ? Variant::MakeNull() : total / Variant(rows); break;
    case agCount: result = rows; break;
    default: result = total; break;
    }
    // With nothing added the result is 0 rather than null, for MIN, MAX and AVG too.
    if (VarIsNull(result) || VarIsClear(result))
        result = 0;
    return result;
}

// ---- list ----

void TfrxAggregateList::AddItems(TfrxReportPage *page)
{
    for (TList *list : {page->SubBands(), page->VSubBands()})
        for (int i = 0; i < list->Count(); ++i)
            AddDataBand(list->Item<TfrxBand>(i));
    // These bands belong to no data band of their own, so their calls fall back to the page's
    // first data band when they name none. A band that FindBand does not find is null, which
    // ScanBand passes over.
    if (page->SubBands()->Count() > 0) {
        TfrxBand *master = page->SubBands()->Item<TfrxBand>(0);
        for (TClass cls : {TfrxPageFooter::StaticClass(), TfrxColumnFooter::StaticClass(),
                           TfrxReportSummary::StaticClass()})
            ScanBand(page->FindBand(cls), master);
    }
}

// Footers of the band and of its group chain count this band's rows by default. A vertical band is
// also scanned itself, and nested bands go through the same steps with themselves as the default.
void TfrxAggregateList::AddDataBand(TfrxBand *dataBand)
{
    ScanBand(dataBand->FooterBand, dataBand);
    if (dataBand->GroupBand) {
        TList *chain = dataBand->GroupBand->SubBands();
        for (int i = 0; i < chain->Count(); ++i)
            ScanBand(chain->Item<TfrxBand>(i)->FooterBand, dataBand);
    }
    if (dataBand->Vertical)
        ScanBand(dataBand, dataBand);
    for (int i = 0; i < dataBand->SubBands()->Count(); ++i)
        AddDataBand(dataBand->SubBands()->Item<TfrxBand>(i));
}

void TfrxAggregateList::ScanBand(TfrxBand *band, TfrxBand *defaultBand)
{
    // The child chain cannot loop: SetChild refuses a circular one.
    for (; band; band = band->Child()) {
        TList *all = band->GetAllObjects();
        // The memos are gathered before the first one is scanned, so the scan does not rely on the
        // band's object list staying unchanged.
        QList<TfrxCustomMemoView *> memos;
        for (int i = 0; i < all->Count(); ++i)
            if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(all->Item<TfrxComponent>(i)))
                memos << memo;
        for (TfrxCustomMemoView *memo : memos)
            ScanMemo(memo, defaultBand);
    }
}

void TfrxAggregateList::ScanMemo(TfrxCustomMemoView *memo, TfrxBand *defaultBand)
{
    if (!memo->AllowExpressions)
        return;
    const QString &delimiters = memo->ExpressionDelimiters;
    // The two delimiters are stored in one text around a comma: "[,]" gives "[" and "]".
    const qsizetype comma = delimiters.indexOf(u',');
    const QString open = comma < 0 ? delimiters : delimiters.left(comma);
    const QString close = comma < 0 ? QString() : delimiters.mid(comma + 1);
    // Delimiters with an empty part enclose nothing (the memo evaluates no expression then).
    if (open.isEmpty() || close.isEmpty())
        return;
    const QString text = memo->Text();
    int i = 1;
    while (i <= text.size()) {
        if (!QStringView(text).mid(i - 1).startsWith(open)) {
            ++i;
            continue;
        }
        int j = 0;
        const QString expression = frxGetBrackedVariableW(text, open, close, i, j);
        // Positions i and j count from 1, so left(j) has to end with the closing delimiter. When
        // it does not, the expression is not closed and the rest of the memo is left unscanned.
        if (i == j || !QStringView(text).left(j).endsWith(close))
            break;
        ScanExpression(expression, memo, defaultBand);
        i = j + 1;
    }
}

// Looks for calls in three steps: the whole text as a variable name, then as a dataset field, then
// word by word. The whole text goes first because splitting at blanks would break up a name that
// contains them.
void TfrxAggregateList::ScanExpression(const QString &expression, TfrxCustomMemoView *memo,
                                       TfrxBand *defaultBand)
{
    const QString whole = expression.trimmed();
    if (whole.isEmpty())
        return;
    // Returns true when the name is a variable, even if there is nothing to scan in it. Its value
    // is scanned as an expression, so a call written inside a variable is found as well.
    auto scanVariable = [&](const QString &name) -> bool {
        const int index = FReport->Variables()->IndexOf(name);
        if (index < 0)
            return false;
        // A variable already on the scan path (X = "X + 1", or X -> Y -> X) is not scanned again.
        if (FScanPath.contains(name, Qt::CaseInsensitive))
            return true;
        const Variant value = FReport->Variables()->Items(index)->Value;
        if (VarIsNull(value))
            return true;
        // The path holds only the variables being scanned right now. Removing the name afterwards
        // lets the same variable be scanned again elsewhere in the expression.
        FScanPath.append(name);
        ScanExpression(VarToStr(value), memo, defaultBand);
        FScanPath.removeLast();
        return true;
    };
    if (scanVariable(whole))
        return;
    TfrxDataSet *ds = nullptr;
    QString field;
    FReport->GetDatasetAndField(whole, ds, field);
    if (ds && !field.isEmpty())
        return;

    qsizetype i = 0;
    const qsizetype n = whole.size();
    while (i < n) {
        const QChar c = whole[i];
        if (IsSkipped(c)) {
            ++i;
        } else if (c == u'\'' || c == u'"') {
            const qsizetype end = whole.indexOf(c, i + 1);
            i = end < 0 ? n : end + 1;
        } else if (c == u'(') {
            const qsizetype end = MatchingClose(whole, i, u'(', u')');
            ScanExpression(whole.mid(i + 1, end - i - 1), memo, defaultBand);
            i = end + 1;
        } else if (c == u'<') {
            // A "<" with no matching ">" may be a comparison. MatchingClose then returns the
            // text's size, so the whole rest is scanned here and the loop ends.
            const qsizetype end = MatchingClose(whole, i, u'<', u'>');
            ScanExpression(whole.mid(i + 1, end - i - 1), memo, defaultBand);
            i = end + 1;
        } else {
            qsizetype end = i;
            while (end < n && (end == i || !EndsWord(whole[end])))
                ++end;
            const QString word = whole.mid(i, end - i);
            const QString upper = word.toUpper();
            const bool aggregate = upper == u"SUM" || upper == u"MIN" || upper == u"MAX" || upper == u"AVG" ||
                                   upper == u"COUNT";
            // The parenthesis must follow the name directly; otherwise the word is tried as a
            // variable. The scan goes on behind the call, so its argument is not searched for
            // further calls.
            if (aggregate && end < n && whole[end] == u'(') {
                const qsizetype close = MatchingClose(whole, end, u'(', u')');
                AddCall(whole.mid(i, close - i + 1).trimmed(), memo, defaultBand);
                i = close + 1;
            } else {
                scanVariable(word);
                i = end;
            }
        }
    }
}

void TfrxAggregateList::AddCall(const QString &callText, TfrxCustomMemoView *memo, TfrxBand *defaultBand)
{
    const qsizetype paren = callText.indexOf(u'(');
    QString inner = callText.mid(paren + 1);
    if (inner.endsWith(u')'))
        inner.chop(1);
    const QStringList args = SplitArguments(inner);
    auto item = std::make_unique<TfrxAggregateItem>();
    item->Kind = frxAggregateFunction(callText.left(paren));
    // COUNT has no value argument, so its band and flags stand one place earlier: "SUM(<a>, Band1,
    // 3)" but "COUNT(Band1, 3)". Missing arguments read as empty, which leaves the default band
    // and flags 0.
    const int bandArg = item->Kind == agCount ? 0 : 1;
    if (item->Kind != agCount)
        item->ArgumentText = args.value(0);
    const QString bandName = args.value(bandArg);
    item->DataBand = defaultBand;
    if (!bandName.isEmpty())
        if (TfrxComponent *found = FReport->FindObject(bandName))
            if (TfrxBand *band = found->AsBand())
                item->DataBand = band;
    // Bit 1 counts invisible rows and bit 2 keeps a running total, so 3 sets both.
    const int flags = args.value(bandArg + 1).toInt();
    item->CountInvisibleRows = flags & 1;
    item->RunningTotal = flags & 2;

    TfrxBand *showing = ParentBand(memo);
    // A memo in a vertical band is shown by its home band when that is a summary or a page, data
    // or group footer. Reset and GetValue look items up by this band.
    if (showing && showing->Vertical && memo->HomeBand()) {
        TfrxComponent *home = memo->HomeBand();
        if (home->InheritsFrom(TfrxReportSummary::StaticClass()) || home->InheritsFrom(TfrxPageFooter::StaticClass()) ||
            home->InheritsFrom(TfrxFooter::StaticClass()) || home->InheritsFrom(TfrxGroupFooter::StaticClass()))
            showing = home->AsBand();
    }
    item->ShowingBand = showing;
    item->InPageFooter = showing && showing->InheritsFrom(TfrxPageFooter::StaticClass());
    item->CallText = callText;
    item->HolderName = memo->Name();
    item->Report = FReport;
    item->Reset();
    FItems.push_back(std::move(item));
}

void TfrxAggregateList::AddValue(TfrxBand *band, int column)
{
    for (auto &item : FItems) {
        if (item->DataBand != band)
            continue;
        if (column >= 1 && FHoldCells) {
            // The value is worked out now, while the row is current, and only adding it to the
            // cell waits for CommitCells.
            if (item->Counts())
                FHeldCells.push_back({item.get(), column, item->RowValue()});
            continue;
        }
        item->CellColumn = column;
        item->Calc();
    }
}

// Ending the hold drops the values not yet committed, so CommitCells has to come first if they are
// to count.
void TfrxAggregateList::HoldCells(bool hold)
{
    FHoldCells = hold;
    if (!hold)
        FHeldCells.clear();
}

void TfrxAggregateList::CommitCells()
{
    for (const HeldCell &held : FHeldCells)
        held.Item->AddCellValue(held.Column, held.Value);
    FHeldCells.clear();
}

void TfrxAggregateList::DeleteValue(TfrxBand *band)
{
    for (auto &item : FItems)
        if (item->DataBand == band)
            item->DeleteValue();
}

// The first item that agrees in showing band, kind, argument and both flags gives the value; a
// null band matches any data band. COUNT items have an empty argument, so expression must be blank
// for them. No match gives null, unlike an item without rows, which gives 0.
Variant TfrxAggregateList::GetValue(TfrxBand *parentBand, int column, const QString &name,
                                    const QString &expression, TfrxBand *band, int flags)
{
    const TfrxAggregateFunction kind = frxAggregateFunction(name);
    const QString argument = expression.trimmed();
    for (auto &item : FItems) {
        if (item->ShowingBand != parentBand || item->Kind != kind)
            continue;
        if (item->ArgumentText.compare(argument, Qt::CaseInsensitive) != 0)
            continue;
        if (band && item->DataBand != band)
            continue;
        if (item->CountInvisibleRows != bool(flags & 1) || item->RunningTotal != bool(flags & 2))
            continue;
        item->CellColumn = column;
        return item->Value();
    }
    return Variant::MakeNull();
}

// Chosen by the band that shows the value, not the one that supplies the rows, so two footers over
// the same data reset independently.
void TfrxAggregateList::Reset(TfrxBand *band)
{
    for (auto &item : FItems)
        if (item->ShowingBand == band)
            item->Reset();
}

void TfrxAggregateList::StartKeep()
{
    for (auto &item : FItems)
        item->StartKeep();
}

void TfrxAggregateList::EndKeep()
{
    for (auto &item : FItems)
        item->EndKeep();
}

void TfrxAggregateList::MarkKeep()
{
    for (auto &item : FItems)
        item->MarkKeep();
}

void TfrxAggregateList::UnmarkKeep()
{
    for (auto &item : FItems)
        item->UnmarkKeep();
}

// MarkKeep goes to all items, so one mark number fits every page footer item whose keep was
// started at the same time.
void TfrxAggregateList::KeepFrom(int mark)
{
    for (auto &item : FItems)
        item->KeepFrom(mark);
}

void TfrxAggregateList::ClearValues()
{
    for (auto &item : FItems) {
        const bool running = item->RunningTotal;
        item->RunningTotal = false;
        item->Reset();
        item->RunningTotal = running;
    }
}

// Compares the whole call as written in the memo, ignoring case only; different spacing inside the
// call does not match.
TfrxAggregateItem *TfrxAggregateList::FindItem(TfrxBand *showingBand, const QString &callText)
{
    for (auto &item : FItems)
        if (item->ShowingBand == showingBand && item->CallText.compare(callText, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}
