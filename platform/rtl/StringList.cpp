/*
 * Keeps an ordered list of lines with attached objects, converts it to and from plain text,
 * delimited text and ANSI files, and can hold it sorted for binary search. The base class
 * expresses its operations through virtual calls such as Get, Insert and Delete, which the list
 * class implements on a vector. Edits there are bracketed by Changing and Changed, which stay
 * silent while the update count is above zero, so a bulk operation notifies once at its start and
 * once at its end. Edits that affect searching also raise a revision number, by which the lookup
 * cache notices that its answers are out of date.
 */
#include "platform/rtl/StringList.h"

#include <memory>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"

namespace {

const QString kIndexError = QStringLiteral("List index out of bounds (%d)");
const QString kSortedError = QStringLiteral("Operation not allowed on sorted list");
const QString kDuplicateError = QStringLiteral("String list does not allow duplicates");

bool IsBlank(QChar c)
{
    // Control characters such as tab and line feed count as blanks too, while a no-break space
    // (U+00A0) does not.
    return c.unicode() <= ' ';
}

// Update bracket that also closes when an operation raises.
class UpdateGuard
{
public:
    explicit UpdateGuard(TStrings* s) : s_(s) { s_->BeginUpdate(); }
    ~UpdateGuard() { s_->EndUpdate(); }

private:
    TStrings* s_;
};

}  // namespace

// ---- TStrings ---------------------------------------------------------------------------------

void TStrings::Error(const QString& format, qint64 data) const
{
    throw EStringListError(QString(format).replace(QLatin1String("%d"), QString::number(data)));
}

TObject* TStrings::GetObject(int) const
{
    return nullptr;
}

void TStrings::Put(int index, const QString& s)
{
    // Read before the line goes, because Delete drops the object along with the text.
    TObject* object = GetObject(index);
    UpdateGuard guard(this);
    Delete(index);
    InsertObject(index, s, object);
}

void TStrings::PutObject(int, TObject*)
{
}

void TStrings::InsertObject(int index, const QString& s, TObject* object)
{
    Insert(index, s);
    PutObject(index, object);
}

int TStrings::Add(const QString& s)
{
    const int result = GetCount();
    Insert(result, s);
    return result;
}

int TStrings::AddObject(const QString& s, TObject* object)
{
    const int result = Add(s);
    PutObject(result, object);
    return result;
}

void TStrings::AddStrings(const TStrings* strings)
{
    UpdateGuard guard(this);
    // The count is fixed before the loop, so adding a list to itself ends after the original
    // number of lines.
    const int n = strings->Count();
    for (int i = 0; i < n; ++i)
        AddObject(strings->Get(i), strings->GetObject(i));
}

int TStrings::IndexOf(const QString& s) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

int TStrings::IndexOfName(const QString& name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const QString line = Get(i);
        const int p = line.indexOf(QLatin1Char('='));
        // A line without "=" is no match even for an empty name, while a line that begins with "="
        // matches one.
        if (p >= 0 && CompareStrings(line.left(p), name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(TObject* object) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetObject(i) == object)
            return i;
    return -1;
}

void TStrings::Exchange(int index1, int index2)
{
    UpdateGuard guard(this);
    // Line and object are saved first, because the first Put and PutObject overwrite them.
    const QString s = Get(index1);
    TObject* o = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, o);
}

void TStrings::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    UpdateGuard guard(this);
    const QString s = Get(curIndex);
    TObject* o = GetObject(curIndex);
    // newIndex counts positions after this removal: moving 0 to 2 in a, b, c leaves b, c and then
    // inserts at 2, giving b, c, a.
    Delete(curIndex);
    InsertObject(newIndex, s, o);
}

void TStrings::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TStrings*>(source)) {
        // Without this check, Clear would empty the source along with the target.
        if (other == this)
            return;
        UpdateGuard guard(this);
        Clear();
        // Besides the lines and objects only these two settings are carried over. A sorted target
        // places the lines by its own order and duplicate rule.
        delimiter_ = other->delimiter_;
        quoteChar_ = other->quoteChar_;
        AddStrings(other);
        return;
    }
    TPersistent::Assign(source);
}

void TStrings::BeginUpdate()
{
    // Called before the count rises, because TStringList::Changing is silent once it is above
    // zero. EndUpdate lowers the count first for the same reason.
    if (updateCount_ == 0)
        SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate()
{
    --updateCount_;
    if (updateCount_ == 0)
        SetUpdateState(false);
}

void TStrings::SetUpdateState(bool)
{
}

int TStrings::CompareStrings(const QString& s1, const QString& s2) const
{
    return QString::compare(s1, s2, Qt::CaseInsensitive);
}

QString TStrings::Names(int index) const
{
    const QString line = Get(index);
    const int p = line.indexOf(QLatin1Char('='));
    return p >= 0 ? line.left(p) : QString();
}

QString TStrings::Values(const QString& name) const
{
    const int i = IndexOfName(name);
    return i >= 0 ? ValueFromIndex(i) : QString();
}

void TStrings::SetValues(const QString& name, const QString& value)
{
    // Only the first line with the name is touched. Replacing it goes through Put, which a sorted
    // TStringList refuses with EStringListError; adding and deleting work there.
    const int i = IndexOfName(name);
    if (!value.isEmpty()) {
        // Added whole, so that a sorted list places it by its name.
        if (i < 0)
            Add(name + QLatin1Char('=') + value);
        else
            Put(i, name + QLatin1Char('=') + value);
    } else if (i >= 0) {
        Delete(i);
    }
}

QString TStrings::ValueFromIndex(int index) const
{
    const QString line = Get(index);
    const int p = line.indexOf(QLatin1Char('='));
    // Only the first "=" splits the line: a=b=c has the name a and the value b=c.
    return p >= 0 ? line.mid(p + 1) : QString();
}

QString TStrings::Text() const
{
    QString result;
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        result += Get(i);
        // The last line gets its break too, so a final empty line survives being read back by
        // SetText.
        result += QLatin1String("\r\n");
    }
    return result;
}

void TStrings::SetText(const QString& text)
{
    UpdateGuard guard(this);
    Clear();
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const int start = i;
        while (i < n && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
            ++i;
        Add(text.mid(start, i - start));
        // CR and a following LF are taken as one break, while LF followed by CR makes two. A break
        // at the very end of the text adds no further empty line.
        if (i < n && text[i] == QLatin1Char('\r'))
            ++i;
        if (i < n && text[i] == QLatin1Char('\n'))
            ++i;
    }
}

QString TStrings::CommaText() const
{
    return DelimitedWith(QLatin1Char(','), QLatin1Char('"'));
}

void TStrings::SetCommaText(const QString& text)
{
    SetDelimitedWith(text, QLatin1Char(','), QLatin1Char('"'));
}

QString TStrings::DelimitedText() const
{
    return DelimitedWith(delimiter_, quoteChar_);
}

void TStrings::SetDelimitedText(const QString& text)
{
    SetDelimitedWith(text, delimiter_, quoteChar_);
}

QString TStrings::DelimitedWith(QChar delimiter, QChar quote) const
{
    const int n = GetCount();
    // Written as a pair of quotes, since an empty result would read back as a list with no lines.
    if (n == 1 && Get(0).isEmpty())
        return QString(2, quote);
    QString result;
    for (int i = 0; i < n; ++i) {
        QString s = Get(i);
        bool needsQuotes = false;
        for (QChar c : s)
            if (IsBlank(c) || c == quote || c == delimiter) {
                needsQuotes = true;
                break;
            }
        // With the default quote, the line a"b is written as "a""b". Empty lines among others need
        // no quotes: a, empty, b gives a,,b and reads back the same.
        if (needsQuotes)
            s = quote + QString(s).replace(quote, QString(2, quote)) + quote;
        if (i > 0)
            result += delimiter;
        result += s;
    }
    return result;
}

void TStrings::SetDelimitedWith(const QString& text, QChar delimiter, QChar quote)
{
    UpdateGuard guard(this);
    Clear();
    const int n = text.size();
    int i = 0;
    while (i < n && IsBlank(text[i]))
        ++i;
    while (i < n) {
        QString s;
        if (text[i] == quote) {
            // Quoted: up to the closing quote, a doubled quote standing for one. An unclosed
            // quote takes the rest of the text.
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        s += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += text[i++];
            }
        } else {
            const int start = i;
            // A blank ends an unquoted line just as the delimiter does, so one two,three gives
            // three lines.
            while (i < n && !IsBlank(text[i]) && text[i] != delimiter)
                ++i;
            s = text.mid(start, i - start);
        }
        Add(s);
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i < n && text[i] == delimiter) {
            // A delimiter in the last place stands for one more empty line, matching what
            // DelimitedWith writes when the last line is empty.
            if (i + 1 == n)
                Add(QString());
            // Steps over the delimiter first and then over blanks, so the next pass starts at a
            // non-blank character or the loop ends.
            do
                ++i;
            while (i < n && IsBlank(text[i]));
        }
    }
}

void TStrings::LoadFromFile(const QString& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TStrings::LoadFromStream(TStream* stream)
{
    UpdateGuard guard(this);
    // Loads from the current position to the end, unlike TMemoryStream::LoadFromStream, which
    // rewinds the source first.
    const qint64 size = stream->Size() - stream->Position();
    QByteArray bytes(size > 0 ? size : 0, '\0');
    const qint64 got = stream->Read(bytes.data(), bytes.size());
    // A short read raises nothing here; the lines come from the bytes that arrived.
    bytes.truncate(int(got));
    SetText(AnsiToUnicode(bytes));
}

void TStrings::SaveToFile(const QString& fileName) const
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(&stream);
}

void TStrings::SaveToStream(TStream* stream) const
{
    const QByteArray bytes = UnicodeToAnsi(Text());
    stream->WriteBuffer(bytes.constData(), bytes.size());
}

// ---- TStringList ------------------------------------------------------------------------------

TStringList::~TStringList()
{
    // Handlers are dropped first, so that nothing during destruction can call back with a list
    // that is partly gone.
    OnChange = nullptr;
    OnChanging = nullptr;
}

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= GetCount())
        Error(kIndexError, index);
}

QString TStringList::Get(int index) const
{
    CheckIndex(index);
    return list_[index].string;
}

TObject* TStringList::GetObject(int index) const
{
    CheckIndex(index);
    return list_[index].object;
}

void TStringList::Put(int index, const QString& s)
{
    // New text at a fixed place could break the order that Find relies on. In a sorted list a line
    // is changed by Delete and then Add.
    if (sorted_)
        Error(kSortedError, 0);
    CheckIndex(index);
    Changing();
    list_[index].string = s;
    ++revision_;
    Changed();
}

void TStringList::PutObject(int index, TObject* object)
{
    CheckIndex(index);
    Changing();
    // The revision stays as it is, because objects play no part in finding a line by its text.
    list_[index].object = object;
    Changed();
}

void TStringList::Insert(int index, const QString& s)
{
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const QString& s, TObject* object)
{
    if (sorted_)
        Error(kSortedError, 0);
    if (index < 0 || index > GetCount())
        Error(kIndexError, index);
    InsertItem(index, s, object);
}

void TStringList::InsertItem(int index, const QString& s, TObject* object)
{
    // Neither index nor order is checked here; InsertObject and AddObject settle both before
    // calling.
    Changing();
    list_.insert(list_.begin() + index, Item{s, object});
    ++revision_;
    Changed();
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    Changing();
    list_.erase(list_.begin() + index);
    ++revision_;
    Changed();
}

void TStringList::Clear()
{
    // Clearing an empty list sends no notification and leaves the revision alone.
    if (list_.empty())
        return;
    Changing();
    list_.clear();
    // clear alone keeps the vector's allocation. This asks for the memory back, so room reserved
    // by SetCapacity may be gone afterwards.
    list_.shrink_to_fit();
    ++revision_;
    Changed();
}

int TStringList::Add(const QString& s)
{
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const QString& s, TObject* object)
{
    int result;
    if (!sorted_) {
        result = GetCount();
    } else if (Find(s, result)) {
        if (duplicates_ == dupIgnore)
            return result;
        if (duplicates_ == dupError)
            Error(kDuplicateError, 0);
    }
    InsertItem(result, s, object);
    return result;
}

int TStringList::IndexOf(const QString& s) const
{
    if (!sorted_)
        return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

void TStringList::Exchange(int index1, int index2)
{
    // Both indexes are checked before Changing, so a bad one raises with no notification sent and
    // nothing moved.
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    ExchangeItems(index1, index2);
    Changed();
}

void TStringList::ExchangeItems(int index1, int index2)
{
    // Text and object travel together. No notification is sent here, because QuickSort calls this
    // for each swap inside the single bracket of CustomSort.
    std::swap(list_[index1], list_[index2]);
    ++revision_;
}

void TStringList::Move(int curIndex, int newIndex)
{
    // Refused before the line is taken out, so that a sorted list loses nothing.
    if (curIndex != newIndex && sorted_)
        Error(kSortedError, 0);
    // The highest target is Count - 1, since the line is out of the list when it is put back.
    // curIndex is checked by Get in the base Move, before anything is removed.
    if (curIndex != newIndex && (newIndex < 0 || newIndex >= GetCount()))
        Error(kIndexError, newIndex);
    TStrings::Move(curIndex, newIndex);
}

void TStringList::SetCapacity(int capacity)
{
    if (capacity < GetCount())
        Error(QStringLiteral("List capacity out of bounds (%d)"), capacity);
    // reserve does not lower the capacity, so a value between the count and the present capacity
    // is accepted without effect.
    list_.reserve(size_t(capacity));
}

bool TStringList::Find(const QString& s, int& index) const
{
    bool result = false;
    int l = 0;
    int h = GetCount() - 1;
    while (l <= h) {
        const int i = (l + h) >> 1;
        const int c = CompareStrings(list_[i].string, s);
        if (c < 0) {
            l = i + 1;
        } else {
            // On a hit h also moves below i, so with dupAccept the search goes on to the left:
            // looking for b in a, b, b, c hits 1, then passes a and ends with l at 1. In the other
            // modes l = i ends the loop at the hit. Without a hit l is the insertion place: b in
            // a, c gives 1.
            h = i - 1;
            if (c == 0) {
                result = true;
                if (duplicates_ != dupAccept)
                    l = i;
            }
        }
    }
    index = l;
    return result;
}

void TStringList::Sort()
{
    CustomSort([](TStringList* list, int i1, int i2) {
        return list->CompareStrings(list->list_[i1].string, list->list_[i2].string);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& compare)
{
    // A list marked sorted is left alone, so a custom order cannot upset the binary search in
    // Find.
    if (!sorted_ && GetCount() > 1) {
        Changing();
        QuickSort(0, GetCount() - 1, compare);
        Changed();
    }
}

// The library's quicksort, so that equal lines end in the same order as there.
void TStringList::QuickSort(int l, int r, const TStringListSortCompare& compare)
{
    int i, j;
    do {
        i = l;
        j = r;
        int p = (l + r) >> 1;
        do {
            // compare must be consistent and answer 0 for a line against itself: these scans have
            // no bounds check and rely on that to stop.
            while (compare(this, i, p) < 0)
                ++i;
            while (compare(this, j, p) > 0)
                --j;
            if (i <= j) {
                ExchangeItems(i, j);
                // The pivot is known only by its index, as compare takes indexes, so p must follow
                // when a swap moves it. In b, c, a the pivot c at 1 changes places with a at 2,
                // and p becomes 2.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // The left part is sorted by recursion, the right part by another turn of the outer loop.
        if (l < j)
            QuickSort(l, j, compare);
        l = i;
    } while (i < r);
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted_ == sorted)
        return;
    // Sorting has to come before the flag is set, because CustomSort does nothing once sorted_ is
    // true.
    if (sorted)
        Sort();
    sorted_ = sorted;
    // Raised even if no line moved: IndexOf now searches in another way and may pick a different
    // one of several equal lines.
    ++revision_;
}

void TStringList::SetCaseSensitive(bool caseSensitive)
{
    if (caseSensitive_ == caseSensitive)
        return;
    caseSensitive_ = caseSensitive;
    ++revision_;
    if (sorted_) {
        // Sort() leaves a sorted list alone; the order itself changed here.
        sorted_ = false;
        SetSorted(true);
    }
}

int TStringList::CompareStrings(const QString& s1, const QString& s2) const
{
    // The searches in the base class, such as IndexOfName, call this override, so the setting
    // governs names as well as whole lines.
    return QString::compare(s1, s2, caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

void TStringList::SetUpdateState(bool updating)
{
    if (updating)
        Changing();
    else
        Changed();
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange)
        OnChange(this);
}

void TStringList::Changing()
{
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}

// ---- TStringListLookup ------------------------------------------------------------------------

int TStringListLookup::IndexOf(const QString& s)
{
    // A full cache is emptied as a whole, even when s is among its answers, which bounds its size
    // without tracking what was used last. The list is held by plain pointer and must outlive the
    // lookup.
    if (revision_ != list_->Revision() || answers_.size() >= MaxNames) {
        answers_.clear();
        revision_ = list_->Revision();
    }
    const auto found = answers_.constFind(s);
    if (found != answers_.constEnd())
        return *found;
    const int index = list_->IndexOf(s);
    // A result of -1 is kept as well, so asking again for an absent name costs no search until the
    // revision moves.
    answers_.insert(s, index);
    return index;
}

