// String-list, list and stream behaviour against the rows printed by Free Pascal's Classes unit
// (tools/rtl-oracle/classes_oracle.pas). Rows where we differ on purpose are listed with our
// answer and the reason in classes_oracle_differences.txt.

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <functional>
#include <memory>

#include "platform/rtl/Classes.h"

namespace {

// Each row of the oracle file has four fields separated by tabs: section, case, arguments and
// expected text. The test passes the first three to Ours, which picks the code by section,
// rebuilds any list from its printed form, runs our classes and prints the outcome in the oracle's
// notation, so the check is a plain text comparison. Raised exceptions are turned into text too.
// Ops, Lists and Streams choose by case and run one sequence of steps with early returns, so a
// step inserted or moved there changes the starting state of all cases after it.
QString Esc(const QString& s)
{
    QString r;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // The backslash and the bar are escaped because they have a meaning in the printed list:
        // an item a|b prints as a\|b and cannot be taken for two items. Tabs and line breaks would
        // split a row of the file.
        if (u == '\\')
            r += QLatin1String("\\\\");
        else if (u == '|')
            r += QLatin1String("\\|");
        else if (u == '\r')
            r += QLatin1String("\\r");
        else if (u == '\n')
            r += QLatin1String("\\n");
        else if (u == '\t')
            r += QLatin1String("\\t");
        else if (u < 32 || u > 126)
            r += QLatin1String("\\x") +
                 QString::number(int(u), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            r += c;
    }
    return r;
}

// Reads an escaped text up to one of the stop characters; pos moves past what was read.
QString Unesc(const QString& s, int& pos, const QString& stops = QString())
{
    QString r;
    // The stop test sees only unescaped characters, since an escape is consumed as a pair. With
    // the stops | and ], reading a\|b|c gives a|b and leaves pos on the second bar; skipping that
    // bar is the caller's job.
    while (pos < s.size() && !stops.contains(s[pos])) {
        // A backslash at the very end has no partner and is kept as an ordinary character.
        if (s[pos] == QLatin1Char('\\') && pos + 1 < s.size()) {
            const QChar n = s[pos + 1];
            pos += 2;
            if (n == QLatin1Char('r'))
                r += QLatin1Char('\r');
            else if (n == QLatin1Char('n'))
                r += QLatin1Char('\n');
            else if (n == QLatin1Char('t'))
                r += QLatin1Char('\t');
            else if (n == QLatin1Char('x')) {
                // pos is already behind the x here, so exactly two hexadecimal digits are taken:
                // \x1F gives the character 31.
                r += QChar(s.mid(pos, 2).toInt(nullptr, 16));
                pos += 2;
            } else
                r += n;
        } else {
            r += s[pos++];
        }
    }
    return r;
}

QString Unesc(const QString& s)
{
    int pos = 0;
    return Unesc(s, pos);
}

QString ListStr(const TStrings& l)
{
    // The count tells an empty list, 0:[], from a list holding one empty item, 1:[].
    QString r = QString::number(l.Count()) + QLatin1String(":[");
    for (int i = 0; i < l.Count(); ++i) {
        if (i > 0)
            r += QLatin1Char('|');
        r += Esc(l[i]);
    }
    return r + QLatin1Char(']');
}

// Parses "n:[a|b]" starting at pos into the list; pos moves behind the closing bracket.
void ParseList(const QString& s, int& pos, TStrings& list)
{
    const int colon = s.indexOf(QLatin1Char(':'), pos);
    const int n = s.mid(pos, colon - pos).toInt();
    // Skips the colon and the opening bracket. For 2:[a|b] the colon is at 1 and reading starts at
    // 3; each item then steps over the bar or bracket that ended it, leaving pos at 7, behind the
    // list.
    pos = colon + 2;
    for (int i = 0; i < n; ++i) {
        list.Add(Unesc(s, pos, QStringLiteral("|]")));
        ++pos;
    }
    // With no items the loop never steps over the closing bracket, so it is done here.
    if (n == 0)
        ++pos;
}

std::unique_ptr<TStringList> List(const QString& s)
{
    auto l = std::make_unique<TStringList>();
    int pos = 0;
    ParseList(s, pos, *l);
    return l;
}

// A shorthand for plain items, with neither count nor escapes. The empty text is handled apart
// because splitting it would give one empty item instead of none.
std::unique_ptr<TStringList> Items(const QString& bars)
{
    auto l = std::make_unique<TStringList>();
    if (!bars.isEmpty())
        for (const QString& s : bars.split(QLatin1Char('|')))
            l->Add(s);
    return l;
}

QString ErrStr(const Exception& e)
{
    // The message is escaped so that a line break or tab in it still compares with a single field
    // of a row.
    return QLatin1Char('!') + e.ClassName() + QLatin1String(": ") + Esc(e.Message());
}

// A call that raises nothing gives "no error", so a missing exception shows up as a text mismatch.
// Exceptions outside the library's Exception family are not caught.
template <class F>
QString Catch(F f)
{
    try {
        f();
        return QStringLiteral("no error");
    } catch (const Exception& e) {
        return ErrStr(e);
    }
}

// Any name other than ignore and accept counts as error.
TDuplicates Dup(const QString& name)
{
    return name == QLatin1String("ignore") ? dupIgnore
           : name == QLatin1String("accept") ? dupAccept
                                             : dupError;
}

QString StreamStr(TMemoryStream& s)
{
    // Latin-1 maps each byte to the character with the same number, so every byte can be printed,
    // the unprintable ones as escapes.
    return QStringLiteral("size=%1 pos=%2 data=%3")
        .arg(s.Size())
        .arg(s.Position())
        .arg(Esc(QString::fromLatin1(s.Bytes())));
}

QString Ops(const QString& id)
{
    if (id == QLatin1String("get-out-of-range"))
        return Catch([] { Items("a|b|c")->Get(3); });
    if (id == QLatin1String("delete-negative"))
        return Catch([] { Items("a|b|c")->Delete(-1); });
    if (id == QLatin1String("insert-past-end"))
        return Catch([] { Items("a|b|c")->Insert(4, "x"); });
    // From here the cases share one list. Index 3 equals the count and therefore still appends,
    // while index 4 in the case above is past the end. By the library's rules the list runs a b c
    // d, then b c d a after the move, a c d b after the exchange, and a b c d once sorted.
    auto l = Items("a|b|c");
    l->Insert(3, "d");
    if (id == QLatin1String("insert-at-end"))
        return ListStr(*l);
    l->Move(0, 3);
    if (id == QLatin1String("move"))
        return ListStr(*l);
    l->Exchange(0, 3);
    if (id == QLatin1String("exchange"))
        return ListStr(*l);
    l->SetSorted(true);
    if (id == QLatin1String("sorted-on"))
        return ListStr(*l);
    // The list is sorted by now, so this case and the next try to place an item by position
    // against the sort order.
    if (id == QLatin1String("sorted-insert"))
        return Catch([&] { l->Insert(0, "z"); });
    if (id == QLatin1String("sorted-put"))
        return Catch([&] { l->Put(0, "z"); });
    if (id == QLatin1String("text-empty-count")) {
        auto t = Items("a|b");
        t->SetText(QString());
        return ListStr(*t);
    }
    if (id == QLatin1String("sort-keeps-objects")) {
        TStringList s;
        s.Add("b");
        s.Add("a");
        // The list's own address serves as a recognisable object pointer. It is looked up again
        // after the sort to see that it moved along with its string.
        s.AddObject("c", &s);
        s.Sort();
        return ListStr(s) + QStringLiteral(" objectat=%1").arg(s.IndexOfObject(&s));
    }
    return QStringLiteral("unknown case");
}

void* P(qintptr v)
{
    // The lists store bare pointers, so small numbers can stand in for them and be printed back;
    // nothing here dereferences them.
    return reinterpret_cast<void*>(v);
}

QString Lists(const QString& id)
{
    TList t;
    if (id == QLatin1String("add-remove-extract-pack")) {
        // Adds 10, 20 and 30, then takes out 30 and 10; 99 is never present, which shows the
        // answers for a missing item. Only 20 is left before the next additions.
        QString r;
        for (int i = 1; i <= 3; ++i)
            r += QString::number(t.Add(P(i * 10))) + QLatin1Char(',');
        r += QStringLiteral("remove30=%1").arg(t.Remove(P(30)));
        r += QStringLiteral(" remove99=%1").arg(t.Remove(P(99)));
        r += QStringLiteral(" extract99=%1").arg(qintptr(t.Extract(P(99))));
        r += QStringLiteral(" extract10=%1").arg(qintptr(t.Extract(P(10))));
        r += QStringLiteral(" count=%1").arg(t.Count());
        // Nil items are put on both sides of 40, so packing 20, nil, 40, nil should leave 20 and
        // 40, the two items read below.
        t.Add(nullptr);
        t.Add(P(40));
        t.Add(nullptr);
        t.Pack();
        r += QStringLiteral(" packed=%1:%2,%3").arg(t.Count()).arg(qintptr(t[0])).arg(qintptr(t[1]));
        return r;
    }
    if (id == QLatin1String("index-error"))
        return Catch([&] { t.Get(5); });
    if (id == QLatin1String("count-error"))
        return Catch([&] { t.SetCount(-1); });
    if (id == QLatin1String("capacity-growth")) {
        QStringList caps;
        for (int i = 0; i < 20; ++i) {
            t.Add(nullptr);
            // The capacity is recorded after every single addition, so the growth steps themselves
            // are compared, not just the final size.
            caps << QString::number(t.Capacity());
        }
        return caps.join(QLatin1Char(' '));
    }
    return QStringLiteral("unknown case");
}

QString Streams(const QString& id)
{
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    if (id == QLatin1String("write"))
        return StreamStr(m);
    char buf[16] = {};
    // Four bytes, cdef, remain from position 2, so asking for 10 gives a short read and not an
    // error. The next read then starts at the end and gets 0.
    m.SetPosition(2);
    qint64 n = m.Read(buf, 10);
    if (id == QLatin1String("read-short"))
        return QStringLiteral("n=%1 got=%2 ").arg(n).arg(QString::fromLatin1(buf, int(n))) +
               StreamStr(m);
    n = m.Read(buf, 10);
    if (id == QLatin1String("read-at-end"))
        return QStringLiteral("n=%1").arg(n);
    if (id == QLatin1String("seek")) {
        // Of six bytes, two back from the end is 4, and one on from there is 5. The results are
        // taken in separate steps because the second seek counts from where the first one stopped.
        const qint64 a = m.Seek(-2, soEnd);
        const qint64 b = m.Seek(1, soCurrent);
        return QStringLiteral("%1 %2 %3").arg(a).arg(b).arg(m.Seek(3, soBeginning));
    }
    // Two bytes are overwritten and one is added: abcdef becomes abcdXYZ, size 7.
    m.SetPosition(4);
    m.WriteBuffer("XYZ", 3);
    if (id == QLatin1String("overwrite-grow"))
        return StreamStr(m);
    // Position 9 lies past the size of 7, so the write extends the stream to 10 and leaves a gap
    // at 7 and 8 whose content becomes part of the compared text.
    m.SetPosition(9);
    m.WriteBuffer("!", 1);
    if (id == QLatin1String("write-past-end"))
        return StreamStr(m);
    m.SetPosition(0);
    // Asks for one byte more than the ten in the stream, yet stays within the 16 of buf.
    if (id == QLatin1String("readbuffer-short"))
        return Catch([&] { m.ReadBuffer(buf, 11); });
    // The position is put at the old end first, so that shrinking to 3 also shows what becomes of
    // a position beyond the new size.
    m.SetPosition(10);
    m.SetSize(3);
    if (id == QLatin1String("shrink"))
        return StreamStr(m);
    TMemoryStream m2;
    // By the library's rules a count of 0 copies the whole source from its start, so position 1
    // should not matter and all three bytes arrive.
    m.SetPosition(1);
    n = m2.CopyFrom(&m, 0);
    if (id == QLatin1String("copyfrom-all"))
        return QStringLiteral("n=%1 ").arg(n) + StreamStr(m2);
    // With a count the copy begins at the source's position: bc is taken and appended to the abc
    // already in the target.
    m.SetPosition(1);
    n = m2.CopyFrom(&m, 2);
    if (id == QLatin1String("copyfrom-count"))
        return QStringLiteral("n=%1 ").arg(n) + StreamStr(m2);
    if (id == QLatin1String("copyfrom-short"))
        return Catch([&] {
            // One byte is left from position 2, so a request for five cannot be met.
            m.SetPosition(2);
            m2.CopyFrom(&m, 5);
        });
    if (id.startsWith(QLatin1String("stringstream"))) {
        TStringStream s(QStringLiteral("hello"));
        s.SetPosition(1);
        // Writing in the middle replaces and does not insert: hello becomes hEllo, and the size
        // stays 5.
        s.WriteString(QStringLiteral("E"));
        if (id == QLatin1String("stringstream-overwrite"))
            return QStringLiteral("%1 pos=%2 size=%3").arg(Esc(s.DataString())).arg(s.Position()).arg(s.Size());
        s.SetPosition(0);
        return Esc(s.ReadString(3));
    }
    if (id == QLatin1String("open-missing"))
        return Catch([] { TFileStream f("/nonexistent-dir/x.txt", fmOpenRead); });
    if (id == QLatin1String("create-missing-dir"))
        return Catch([] { TFileStream f("/nonexistent-dir/x.txt", fmCreate); });
    return QStringLiteral("unknown case");
}

// Our answer for one row of the oracle.
QString Ours(const QString& section, const QString& id, const QString& args)
{
    if (section == QLatin1String("text.set")) {
        TStringList l;
        l.SetText(Unesc(args));
        return ListStr(l);
    }
    if (section == QLatin1String("text.get"))
        return Esc(List(args)->Text());
    if (section == QLatin1String("comma.set")) {
        TStringList l;
        l.SetCommaText(Unesc(args));
        return ListStr(l);
    }
    if (section == QLatin1String("comma.get"))
        return Esc(List(args)->CommaText());
    if (section == QLatin1String("delim.set") || section == QLatin1String("delim.get")) {
        TStringList l;
        // Both characters differ from the comma and double quote of comma text, so these rows show
        // that the properties are really used.
        l.SetDelimiter(QLatin1Char(';'));
        l.SetQuoteChar(QLatin1Char('\''));
        if (section == QLatin1String("delim.get")) {
            int pos = 0;
            ParseList(args, pos, l);
            return Esc(l.DelimitedText());
        }
        l.SetDelimitedText(Unesc(args));
        return ListStr(l);
    }
    if (section == QLatin1String("sorted.add")) {
        const QStringList parts = args.split(QLatin1Char(' '));
        TStringList src, l;
        int pos = 0;
        // The arguments are the duplicates rule, the case flag and the list. Items may contain
        // blanks, so the pieces after the second blank are joined again before parsing.
        ParseList(parts.mid(2).join(QLatin1Char(' ')), pos, src);
        // Sorting is switched on while the list is empty, so every Add below has to find its own
        // place and apply the duplicates rule.
        l.SetSorted(true);
        l.SetDuplicates(Dup(parts[0]));
        l.SetCaseSensitive(parts[1] == QLatin1String("cs=1"));
        QString rets;
        try {
            for (int i = 0; i < src.Count(); ++i) {
                if (i > 0)
                    rets += QLatin1Char(',');
                rets += QString::number(l.Add(src[i]));
            }
            return ListStr(l) + QLatin1String(" ret=") + rets;
        } catch (const Exception& e) {
            // After an error the list still shows what was added before it. The comma is written
            // ahead of the failing Add, so a second a under the error rule gives ret=0, followed
            // by the error.
            return ListStr(l) + QLatin1String(" ret=") + rets + QLatin1Char(' ') + ErrStr(e);
        }
    }
    if (section == QLatin1String("sorted.find")) {
        const int space = args.indexOf(QLatin1Char(' '));
        TStringList l;
        l.SetDuplicates(Dup(args.left(space)));
        l.SetSorted(true);
        TStringList src;
        int pos = space + 1;
        ParseList(args, pos, src);
        l.AddStrings(&src);
        // ParseList stops behind the bracket; this skips the blank between the list and the key.
        ++pos;
        const QString key = Unesc(args, pos);
        // The index is printed even when nothing is found, since Find then reports where the key
        // would be inserted.
        int index = -1;
        const bool found = l.Find(key, index);
        return QStringLiteral("found=%1 index=%2 indexof=%3").arg(int(found)).arg(index).arg(l.IndexOf(key));
    }
    if (section == QLatin1String("sort")) {
        // The first five characters are the flag and its blank, as in "cs=1 ". The flag is set
        // before sorting because it decides the order.
        auto l = List(args.mid(5));
        l->SetCaseSensitive(args.startsWith(QLatin1String("cs=1")));
        l->Sort();
        return ListStr(*l);
    }
    if (section == QLatin1String("sorted.switch")) {
        auto l = List(args);
        l->SetSorted(true);
        // Printed before the switch, because changing the case rule of a sorted list can reorder
        // it.
        const QString sorted = ListStr(*l);
        l->SetCaseSensitive(true);
        return sorted + QLatin1String(" cs=") + ListStr(*l);
    }
    if (section == QLatin1String("names")) {
        auto l = List(args);
        QStringList r;
        for (int i = 0; i < l->Count(); ++i)
            r << Esc(l->Names(i)) + QLatin1String("=>") + Esc(l->ValueFromIndex(i));
        return r.join(QLatin1Char('|'));
    }
    if (section == QLatin1String("values.get")) {
        TStringList l;
        int pos = 0;
        ParseList(args, pos, l);
        ++pos;
        const QString name = Unesc(args, pos);
        return Esc(l.Values(name)) + QStringLiteral(" indexofname=%1").arg(l.IndexOfName(name));
    }
    if (section == QLatin1String("values.set")) {
        // Two blanks are needed even for an empty value: a trailing blank makes the third piece an
        // empty text. Blanks inside the items have to be escaped, as the split comes before Unesc.
        const QStringList parts = args.split(QLatin1Char(' '));
        auto l = Items(Unesc(parts[0]));
        l->SetValues(parts[1], parts[2]);
        return ListStr(*l);
    }
    if (section == QLatin1String("ops"))
        return Ops(id);
    if (section == QLatin1String("list"))
        return Lists(id);
    if (section == QLatin1String("stream"))
        return Streams(id);
    // A row whose section has no branch above gets this text and so fails the comparison instead
    // of being passed over.
    return QStringLiteral("unknown section");
}

QStringList ReadLines(const QString& path)
{
    QFile f(path);
    // An ASSERT cannot be used in a function that returns a value. If the file does not open, the
    // result is an empty list, which the row count in the test then rejects.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The line break at the end of the file yields an empty last line, which would fail the check
    // for four fields.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

TEST(ClassesOracle, RowsAgreeWithFreePascalApartFromMarkedDifferences)
{
    const QString dir = QStringLiteral(KILNAR_TEST_DIR "/fixtures/");
    struct Difference
    {
        QString ours;
        QString reason;
        // Set when a row uses the entry, so that entries left behind can be found at the end.
        bool used = false;
    };
    QHash<QString, Difference> differences;
    for (const QString& line : ReadLines(dir + "classes_oracle_differences.txt")) {
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 4) << line.toStdString();
        ASSERT_FALSE(f[3].trimmed().isEmpty()) << "a difference needs its reason: " << line.toStdString();
        // The key is section and case joined by a tab, which cannot occur inside either since the
        // line was split on it. A later line with the same key replaces the earlier one.
        differences.insert(f[0] + QLatin1Char('\t') + f[1], Difference{f[2], f[3]});
    }

    const QStringList rows = ReadLines(dir + "classes_oracle.txt");
    // Keeps a missing or cut-off file from passing because there was nothing to compare.
    ASSERT_GT(rows.size(), 80);
    for (const QString& row : rows) {
        const QStringList f = row.split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 4) << row.toStdString();
        const QString key = f[0] + QLatin1Char('\t') + f[1];
        const QString ours = Ours(f[0], f[1], f[2]);
        auto it = differences.find(key);
        if (it == differences.end()) {
            EXPECT_EQ(ours.toStdString(), f[3].toStdString()) << key.toStdString() << " args " << f[2].toStdString();
        } else {
            it->used = true;
            EXPECT_EQ(ours.toStdString(), it->ours.toStdString()) << key.toStdString();
            // A recorded difference must still be one: once the expected text equals our recorded
            // answer, the entry has to be removed from the list.
            EXPECT_NE(it->ours.toStdString(), f[3].toStdString()) << key.toStdString() << ": no longer differs";
        }
    }
    // Catches entries whose row was renamed or dropped from the oracle, which the loop above never
    // meets.
    for (auto it = differences.cbegin(); it != differences.cend(); ++it)
        EXPECT_TRUE(it->used) << "difference without a row: " << it.key().toStdString();
}
