#pragma once

#include <functional>
#include <QHash>
#include <vector>

#include "platform/rtl/Persistent.h"

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

// An ordered list of text lines, each with an attached object (not owned). TStrings holds the
// operations every such list offers on top of a few abstract ones; TStringList is the list itself.
//
// Text joins the lines with CR LF after each; setting it splits at CR LF, LF or CR. CommaText and
// DelimitedText quote a line that holds a blank, a control character, the quote or the delimiter,
// doubling the quote inside; reading them splits at the delimiter and at blanks outside quotes.
// Files and streams carry the text in the system's legacy (ANSI) code page.
class TStrings : public TPersistent
{
    KILNAR_CLASS(TStrings, TPersistent)
public:
    TStrings() = default;

    virtual QString Get(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual TObject* GetObject(int index) const;
    virtual void Put(int index, const QString& s);
    virtual void PutObject(int index, TObject* object);
    virtual void Insert(int index, const QString& s) = 0;
    virtual void InsertObject(int index, const QString& s, TObject* object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int Add(const QString& s);
    virtual int AddObject(const QString& s, TObject* object);
    virtual void AddStrings(const TStrings* strings);
    virtual int IndexOf(const QString& s) const;
    virtual int IndexOfName(const QString& name) const;
    virtual int IndexOfObject(TObject* object) const;
    virtual void Exchange(int index1, int index2);
    virtual void Move(int curIndex, int newIndex);
    void Assign(TPersistent* source) override;

    void BeginUpdate();
    void EndUpdate();

    int Count() const { return GetCount(); }
    QString Strings(int index) const { return Get(index); }
    QString operator[](int index) const { return Get(index); }
    void SetStrings(int index, const QString& s) { Put(index, s); }
    TObject* Objects(int index) const { return GetObject(index); }
    void SetObjects(int index, TObject* object) { PutObject(index, object); }
    // The part before the first "=", empty for a line without one.
    QString Names(int index) const;
    // The part after "=" of the first line whose name matches (letter case as the list compares).
    QString Values(const QString& name) const;
    // An empty value deletes the line; a new name is added.
    void SetValues(const QString& name, const QString& value);
    QString ValueFromIndex(int index) const;

    virtual QString Text() const;
    virtual void SetText(const QString& text);
    QString CommaText() const;
    void SetCommaText(const QString& text);
    QString DelimitedText() const;
    void SetDelimitedText(const QString& text);
    QChar Delimiter() const { return delimiter_; }
    void SetDelimiter(QChar c) { delimiter_ = c; }
    QChar QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(QChar c) { quoteChar_ = c; }

    virtual void LoadFromFile(const QString& fileName);
    virtual void LoadFromStream(TStream* stream);
    virtual void SaveToFile(const QString& fileName) const;
    virtual void SaveToStream(TStream* stream) const;

    virtual int Capacity() const { return GetCount(); }
    virtual void SetCapacity(int) {}

protected:
    virtual void SetUpdateState(bool updating);
    // Case-insensitive in TStrings; TStringList follows its CaseSensitive.
    virtual int CompareStrings(const QString& s1, const QString& s2) const;
    int UpdateCount() const { return updateCount_; }
    [[noreturn]] void Error(const QString& format, qint64 data) const;

private:
    QString DelimitedWith(QChar delimiter, QChar quote) const;
    void SetDelimitedWith(const QString& text, QChar delimiter, QChar quote);

    int updateCount_ = 0;
    QChar delimiter_ = QLatin1Char(',');
    QChar quoteChar_ = QLatin1Char('"');
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList* list, int index1, int index2)>;

// The string list. When Sorted, lines are kept in order (CompareStrings) and Duplicates decides
// what adding an equal line does: dupIgnore keeps the list as it is and answers the existing
// index, dupAccept inserts it before the equal ones, dupError raises EStringListError.
class TStringList : public TStrings
{
    KILNAR_CLASS(TStringList, TStrings)
public:
    TStringList() = default;
    ~TStringList() override;

    QString Get(int index) const override;
    int GetCount() const override { return int(list_.size()); }
    TObject* GetObject(int index) const override;
    void Put(int index, const QString& s) override;
    void PutObject(int index, TObject* object) override;
    void Insert(int index, const QString& s) override;
    void InsertObject(int index, const QString& s, TObject* object) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const QString& s) override;
    int AddObject(const QString& s, TObject* object) override;
    int IndexOf(const QString& s) const override;
    void Exchange(int index1, int index2) override;
    void Move(int curIndex, int newIndex) override;
    int Capacity() const override { return int(list_.capacity()); }
    void SetCapacity(int capacity) override;

    // Binary search (the list must be sorted): true when found; index is the first equal line or
    // the place where s would be inserted.
    virtual bool Find(const QString& s, int& index) const;
    virtual void Sort();
    virtual void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates duplicates)
    {
        duplicates_ = duplicates;
        ++revision_;
    }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool caseSensitive);
    // Changes whenever the lines, their order or the rules of comparing and finding them change,
    // so that a cache of lookups can tell that it is out of date.
    quint64 Revision() const { return revision_; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    virtual void Changed();
    virtual void Changing();
    void SetUpdateState(bool updating) override;
    int CompareStrings(const QString& s1, const QString& s2) const override;
    virtual void InsertItem(int index, const QString& s, TObject* object);
    void ExchangeItems(int index1, int index2);

private:
    struct Item
    {
        QString string;
        TObject* object = nullptr;
    };
    void CheckIndex(int index) const;
    void QuickSort(int l, int r, const TStringListSortCompare& compare);

    std::vector<Item> list_;
    quint64 revision_ = 0;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
};

// IndexOf of one list, for a caller that asks it again and again with a few names while the list
// rarely changes: the answers are kept (at most MaxNames of them) until the list's Revision moves.
// Belongs to one thread, as the list does.
class TStringListLookup
{
public:
    explicit TStringListLookup(const TStringList* list) : list_(list) {}
    int IndexOf(const QString& s);

    static constexpr int MaxNames = 1024;

private:
    const TStringList* list_;
    quint64 revision_ = 0;
    QHash<QString, int> answers_;
};

