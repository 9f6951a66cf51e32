/*
 * Exercises the string list, its cached lookup and the pointer list by running chains of changes
 * on one object and comparing the contents along the way. Later expectations rest on the state the
 * earlier calls left, so a call put in the middle can shift the indexes after it. After refused
 * string list calls the lines are compared again and must be as before. The file and stream test
 * fixes the code page first, since the expected bytes depend on it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/testmain/ExceptionMessage.h"

namespace {

// Joins the lines with bars so one comparison covers content, order and count; no test line may
// hold a bar itself.
QString Lines(const TStrings& l)
{
    QStringList r;
    for (int i = 0; i < l.Count(); ++i)
        r << l[i];
    return r.join(QLatin1Char('|'));
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // An assertion that returns early cannot stand in a function with a result, so a failed open
    // is only recorded and the read then gives no bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The ANSI page is 1251 unless the environment says otherwise; these tests want 1251.
class AnsiPage1251
{
public:
    AnsiPage1251()
    {
        const char* old = std::getenv("KILNAR_ANSI_CODEPAGE");
        if (old)
            saved_ = old;
        // Kept apart from the text, so a variable that was set but empty goes back to empty and
        // not to unset.
        had_ = old != nullptr;
        setenv("KILNAR_ANSI_CODEPAGE", "1251", 1);
    }
    ~AnsiPage1251()
    {
        if (had_)
            setenv("KILNAR_ANSI_CODEPAGE", saved_.c_str(), 1);
        else
            unsetenv("KILNAR_ANSI_CODEPAGE");
    }

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace

TEST(StringList, ObjectsTravelWithTheirLines)
{
    TStringList l;
    TObject a, b, c;
    l.AddObject("c", &c);
    l.AddObject("a", &a);
    l.AddObject("b", &b);
    l.Sort();
    EXPECT_EQ(Lines(l), "a|b|c");
    EXPECT_EQ(l.Objects(0), &a);
    EXPECT_EQ(l.Objects(2), &c);
    // From a|b|c the exchange gives c|b|a, and the move then takes c behind b: b|c|a.
    l.Exchange(0, 2);
    EXPECT_EQ(l.Objects(0), &c);
    l.Move(0, 1);
    EXPECT_EQ(Lines(l), "b|c|a");
    EXPECT_EQ(l.Objects(1), &c);
    EXPECT_EQ(l.IndexOfObject(&a), 2);
    l.Delete(0);
    EXPECT_EQ(l.IndexOfObject(&b), -1);
    l.SetObjects(0, nullptr);
    EXPECT_EQ(l.Objects(0), nullptr);

    // An ignored duplicate keeps the object of the line already there.
    TStringList s;
    s.SetSorted(true);
    s.AddObject("x", &a);
    EXPECT_EQ(s.AddObject("X", &b), 0);
    EXPECT_EQ(s.Objects(0), &a);
}

TEST(StringList, MoveOnASortedListRaisesAndLosesNothing)
{
    TStringList l;
    l.SetSorted(true);
    l.Add("a");
    l.Add("b");
    try {
        l.Move(0, 1);
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "Operation not allowed on sorted list");
    }
    EXPECT_EQ(Lines(l), "a|b");
    l.SetValues("c", "3");  // a new name is added in order
    l.Add("bb");
    EXPECT_EQ(Lines(l), "a|b|bb|c=3");
    // Changing the value of a name already there writes a line in place, which a sorted list
    // refuses; an empty value, as below, removes the line, which cannot upset the order.
    EXPECT_THROW(l.SetValues("c", "4"), EStringListError);
    EXPECT_EQ(Lines(l), "a|b|bb|c=3");
    l.SetValues("c", "");
    EXPECT_EQ(Lines(l), "a|b|bb");
}

TEST(StringList, ChangeEventsAndUpdateBrackets)
{
    TStringList l;
    QStringList events;
    l.OnChanging = [&](TObject* s) {
        EXPECT_EQ(s, &l);
        events << "changing";
    };
    l.OnChange = [&](TObject*) { events << "change"; };
    l.Add("a");
    EXPECT_EQ(events, QStringList({"changing", "change"}));
    events.clear();
    l.BeginUpdate();
    l.Add("b");
    l.Add("c");
    l.Delete(0);
    // The inner pair fires nothing: brackets are counted, and the change event waits for the
    // EndUpdate that matches the first BeginUpdate.
    l.BeginUpdate();
    l.EndUpdate();
    EXPECT_EQ(events, QStringList({"changing"}));
    l.EndUpdate();
    EXPECT_EQ(events, QStringList({"changing", "change"}));
    events.clear();
    l.SetText("x\ny");  // one bracket around the whole replacement
    EXPECT_EQ(events, QStringList({"changing", "change"}));
    events.clear();
    l.Clear();
    l.Clear();  // nothing left to clear: no event
    EXPECT_EQ(events, QStringList({"changing", "change"}));
}

TEST(StringList, AssignCopiesLinesObjectsAndSeparators)
{
    TStringList a, b;
    TObject o;
    a.AddObject("one", &o);
    a.Add("two");
    a.SetDelimiter(QLatin1Char(';'));
    a.SetQuoteChar(QLatin1Char('\''));
    b.Add("old");
    b.Assign(&a);
    EXPECT_EQ(Lines(b), "one|two");
    EXPECT_EQ(b.Objects(0), &o);
    EXPECT_EQ(b.Delimiter(), QLatin1Char(';'));
    EXPECT_EQ(b.QuoteChar(), QLatin1Char('\''));
    b.Assign(&b);
    EXPECT_EQ(Lines(b), "one|two");
}

TEST(StringList, CustomSortAndCaseSensitivity)
{
    TStringList l;
    l.SetCommaText("ccc,a,bb");
    // The compare gets indexes into the list, not lines; lengths 3, 1 and 2 come out as 1, 2, 3.
    l.CustomSort([](TStringList* list, int i, int j) {
        return int(list->Get(i).size()) - int(list->Get(j).size());
    });
    EXPECT_EQ(Lines(l), "a|bb|ccc");

    TStringList s;
    s.SetSorted(true);
    s.SetDuplicates(dupAccept);
    s.Add("b");
    s.Add("B");
    s.Add("a");
    EXPECT_EQ(s.IndexOf("B"), 0 + 1);  // the first of the equal lines
    s.SetCaseSensitive(true);           // the order itself changes
    EXPECT_EQ(Lines(s), "B|a|b");
    EXPECT_EQ(s.IndexOf("b"), 2);
    EXPECT_EQ(s.IndexOf("A"), -1);
}

// The kept answers follow every kind of change to the list: after each step, every probe gets what
// a fresh search of the list gives (first equal line, the list's letter-case rule).
TEST(StringListLookup, AnswersAsTheListDoesThroughEveryChange)
{
    TStringList l;
    l.SetCommaText(QStringLiteral("Date,Time,Page,Page#,DATE,Дата"));
    TStringListLookup lookup(&l);
    const QStringList probes = {"date", "Date", "DATE", "time", "Page#", "page#", "дата", "ДАТА", "Line",
                                "", "b", "B", "x"};
    // Run in this order on the one list. After "replaced" the first match for "date" is at 1;
    // "deleted" takes it out and the next, "DATE", answers at 4. "moved" brings that line to 0,
    // where it stays the answer until case counts.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"as made", [] {}},
        {"added", [&] { l.Add("Line"); }},
        {"inserted in front", [&] { l.Insert(0, "date"); }},
        {"replaced", [&] { l.SetStrings(0, "x"); }},
        {"deleted", [&] { l.Delete(1); }},
        {"exchanged", [&] { l.Exchange(0, 3); }},
        {"moved", [&] { l.Move(4, 0); }},
        {"case-sensitive", [&] { l.SetCaseSensitive(true); }},
        {"sorted", [&] { l.SetSorted(true); }},
        {"duplicates accepted, b and B added", [&] {
             l.SetDuplicates(dupAccept);
             l.Add("b");
             l.Add("B");
             l.Add("b");
         }},
        {"case-insensitive again", [&] { l.SetCaseSensitive(false); }},
        {"duplicates ignored", [&] { l.SetDuplicates(dupIgnore); }},
        {"unsorted, text set", [&] {
             l.SetSorted(false);
             l.SetText("B\r\nb\r\nDate");
         }},
        {"cleared", [&] { l.Clear(); }},
    };
    for (const auto& [what, step] : steps) {
        step();
        for (int pass = 0; pass < 2; ++pass)  // the second pass answers from what was kept
            for (const QString& probe : probes)
                EXPECT_EQ(lookup.IndexOf(probe), l.IndexOf(probe)) << what << ": " << qPrintable(probe);
    }

    // More names than it keeps: it starts again and still answers.
    l.SetCommaText(QStringLiteral("a,b"));
    for (int i = 0; i < TStringListLookup::MaxNames + 10; ++i)
        EXPECT_EQ(lookup.IndexOf(QString::number(i)), -1);
    EXPECT_EQ(lookup.IndexOf("B"), 1);
}

TEST(StringList, FilesAndStreamsCarryTheLegacyCodePage)
{
    AnsiPage1251 page;
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.txt");
    TStringList l;
    l.Add("Привет");
    l.Add("a€b");   // the euro sign is 0x88 in 1251
    l.Add("日本");   // not in the page
    l.SaveToFile(path);
    // The literal is broken after \x88 because a hex escape takes in all hex digits that follow,
    // and "b" is one. Each of the two characters outside the page becomes one question mark, and
    // the last line gets its line end too.
    EXPECT_EQ(ReadFile(path), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\r\na\x88" "b\r\n??\r\n"));

    TStringList back;
    back.Add("stale");
    back.LoadFromFile(path);
    EXPECT_EQ(Lines(back), "Привет|a€b|??");

    // Reading a stream starts at its position.
    TMemoryStream m;
    m.WriteBuffer(QByteArray("skip\xC4\xE0\nx"));
    m.SetPosition(4);
    // A bare line feed ends a line too, and the last line needs no end; saving writes both with CR
    // LF.
    back.LoadFromStream(&m);
    EXPECT_EQ(Lines(back), "Да|x");

    TMemoryStream out;
    back.SaveToStream(&out);
    EXPECT_EQ(out.Bytes(), QByteArray("\xC4\xE0\r\nx\r\n"));

    try {
        back.LoadFromFile(dir.filePath("missing.txt"));
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + dir.filePath("missing.txt") +
                                   "\". No such file or directory");
    }
    // A failed open leaves the lines alone, so the file has to be open before the list is emptied.
    EXPECT_EQ(Lines(back), "Да|x");
}

TEST(StringList, IndexErrorsNameTheIndex)
{
    TStringList l;
    l.Add("a");
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Objects(1); }), "List index out of bounds (1)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Put(-2, "x"); }), "List index out of bounds (-2)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Exchange(0, 1); }), "List index out of bounds (1)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Move(0, 1); }), "List index out of bounds (1)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Names(3); }), "List index out of bounds (3)");
    EXPECT_EQ(Lines(l), "a");
}

TEST(List, SortMoveExchangeAndCapacity)
{
    TList l;
    int v[] = {3, 1, 2};
    // By reference: the list keeps the addresses, and a copy would give the loop variable's own
    // each time.
    for (int& x : v)
        l.Add(&x);
    l.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
    EXPECT_EQ(*l.Item<int>(0), 1);
    EXPECT_EQ(*l.Item<int>(2), 3);
    // Sorted is 1, 2, 3; the move gives 2, 3, 1 and the exchange 3, 2, 1.
    l.Move(0, 2);
    EXPECT_EQ(*l.Item<int>(2), 1);
    l.Exchange(0, 1);
    EXPECT_EQ(*l.Item<int>(0), 3);
    l.Insert(0, nullptr);
    EXPECT_EQ(l.Count(), 4);
    // With four items, index 6 is beyond the end and capacity 2 is below the count, so both are
    // refused.
    EXPECT_THROW(l.Insert(6, nullptr), EListError);
    EXPECT_THROW(l.SetCapacity(2), EListError);
    // Growing the count fills with null: one null in front, three values, two nulls behind; Pack
    // drops the three nulls.
    l.SetCount(6);
    EXPECT_EQ(l.Last(), nullptr);
    l.Pack();
    EXPECT_EQ(l.Count(), 3);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Capacity(), 0);
}
