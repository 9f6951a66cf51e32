/*
 * Checks the binary streaming of properties against bytes recorded from Free Pascal's writer. An
 * oracle component defines one property for each kind of value; written one at a time, they must
 * give the recorded bytes or a listed deliberate difference, and the recorded bytes read back must
 * give the original values. Further tests cover the 80-bit float form, other string forms, damaged
 * or deeply nested data, and references by name, which are resolved only after reading.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <map>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Variant.h"
#include "platform/testmain/QtPrinters.h"

namespace {

enum TTestColor { tcRed, tcGreen, tcBlue, tcGray };

const TTypeInfo *TestColorsType()
{
    // The names stand in the order of the enumeration's values, because bit n of a set stands for
    // value n.
    return TTypeInfo::Set(QStringLiteral("TTestColors"),
                          TTypeInfo::Enumeration(QStringLiteral("TTestColor"), {"tcRed", "tcGreen", "tcBlue", "tcGray"}));
}

class TOracleItem : public TCollectionItem
{
    KILNAR_CLASS(TOracleItem, TCollectionItem)
public:
    explicit TOracleItem(TCollection *c) : TCollectionItem(c) {}
    static void PublishProperties(TPublisher<TOracleItem> &p)
    {
        p.String("Caption", &TOracleItem::Caption, &TOracleItem::Caption);
        // The default equals the field's initial value, so an item whose record holds no Amount
        // still ends up with the same number.
        p.Integer("Amount", &TOracleItem::Amount, &TOracleItem::Amount).Default(0);
        p.Float("Rate", &TOracleItem::Rate, &TOracleItem::Rate);
    }
    QString Caption;
    qint32 Amount = 0;
    double Rate = 0;
};

// The values lie at the limits of signed 8-, 16- and 32-bit integers and one step beyond, such as
// 127 and 128, so a wrong choice of width shows in the bytes or in the value read back.
const QList<qint64> Ints = {0, 127, -128, 128, -129, 32767, -32768, 32768, -32769, 2147483647, -2147483648LL,
                            2147483648LL, -2147483649LL, 0x123456789ABCDEFLL};
// These are compared exactly after reading. The 80-bit form has a 64-bit significand against the
// double's 53, so even 0.1, which is inexact in binary, must return as the same double.
const QList<double> Floats = {0, 1.5, -2.25, 10.1, 0.1, 1e300, -1e-300, 3.14159265358979};

// Writes (when Only names the property) and reads back the same defined properties as the oracle's
// component.
class TOracleComp : public TComponent
{
    KILNAR_CLASS(TOracleComp, TComponent)
public:
    explicit TOracleComp(TComponent *owner) : TComponent(owner)
    {
        auto *a = Items.Add<TOracleItem>();
        a->Caption = "abc";
        a->Amount = 5;
        a->Rate = 2.5;
        auto *b = Items.Add<TOracleItem>();
        // An octal escape ends after three digits, so the A after \001 stays a letter; after \x01
        // it would be taken as another hex digit.
        b->Caption = QStringLiteral("x\001A\001o");
        b->Amount = -300;
    }

    // One set of definitions serves both directions. The last argument tells a writer whether
    // there is anything to store, so Only picks the single record written; a reader goes by the
    // name in the stream and calls the matching read function.
    void DefineProperties(TFiler *filer) override
    {
        // Puts list marks around what the body writes. The body is captured by value because the
        // returned function outlives this call.
        auto list = [](const std::function<void(TWriter *)> &body) {
            return [body](TWriter *w) {
                w->WriteListBegin();
                body(w);
                w->WriteListEnd();
            };
        };
        // Each call of one must consume a value, since the loop stops only at the end mark, which
        // ReadListEnd then takes.
        auto readList = [](const std::function<void(TReader *)> &one) {
            return [one](TReader *r) {
                r->ReadListBegin();
                while (!r->EndOfList())
                    one(r);
                r->ReadListEnd();
            };
        };
        filer->DefineProperty("Ints", readList([this](TReader *r) { ReadInts << r->ReadInteger(); }),
                              list([](TWriter *w) { for (qint64 v : Ints) w->WriteInteger(v); }), Only == "Ints");
        filer->DefineProperty("Ext", readList([this](TReader *r) { ReadFloats << r->ReadFloat(); }),
                              list([](TWriter *w) { for (double v : Floats) w->WriteFloat(v); }), Only == "Ext");
        filer->DefineProperty("Bools", readList([this](TReader *r) { ReadTexts << (r->ReadBoolean() ? "T" : "F"); }),
                              list([](TWriter *w) {
                                  w->WriteBoolean(true);
                                  w->WriteBoolean(false);
                              }),
                              Only == "Bools");
        filer->DefineProperty("Idents", readList([this](TReader *r) { ReadTexts << r->ReadIdent(); }),
                              list([](TWriter *w) {
                                  for (const char *s : {"clRed", "nil", "True", "false"})
                                      w->WriteIdent(QString::fromLatin1(s));
                              }),
                              Only == "Idents");
        // The chosen values are bits 0, 2 and 3, so the set is 1 + 4 + 8 = 13, the number checked
        // after reading.
        filer->DefineProperty(
            "Colors", [this](TReader *r) { ReadBits = r->ReadSet(TestColorsType()); },
            [](TWriter *w) { w->WriteSet(1 << tcRed | 1 << tcBlue | 1 << tcGray, TestColorsType()); }, Only == "Colors");
        auto text = [this](const char *name, const QString &value) {
            return std::make_pair([this](TReader *r) { ReadTexts << r->ReadString(); },
                                  [value](TWriter *w) { w->WriteString(value); });
        };
        // The 300 characters of Long exceed what a one-byte length can state, so it needs a string
        // form with a wider length.
        for (auto [name, value] : {std::pair<const char *, QString>{"Short", "hello"},
                                   {"Long", QString(300, u'z')},
                                   {"Cyrillic", QStringLiteral("Привет")}}) {
            auto [read, write] = text(name, value);
            filer->DefineProperty(QString::fromLatin1(name), read, write, Only == name);
        }
        filer->DefineProperty(
            "Wide", [this](TReader *r) { ReadTexts << r->ReadWideString(); },
            [](TWriter *w) { w->WriteWideString(QStringLiteral("Привет, мир")); }, Only == "Wide");
        filer->DefineProperty("Chars", readList([this](TReader *r) { ReadTexts << r->ReadString(); }),
                              list([](TWriter *w) {
                                  w->WriteChar(u'Q');
                                  w->WriteString(QString());
                              }),
                              Only == "Chars");
        // The cast requires the reader to hand over binary data in a TMemoryStream.
        filer->DefineBinaryProperty(
            "Bin", [this](TStream *s) { ReadBytes = static_cast<TMemoryStream *>(s)->Bytes(); },
            [](TStream *s) {
                for (char i = 0; i < 10; ++i)
                    s->WriteBuffer(&i, 1);
            },
            Only == "Bin");
        // Reading fills a separate collection, so items put into Items by the constructor cannot
        // pass for read ones.
        filer->DefineProperty(
            "Items", [this](TReader *r) { r->ReadCollection(&ReadItems); },
            [this](TWriter *w) { w->WriteCollection(&Items); }, Only == "Items");
    }

    QString Only;
    TCollection Items{TOracleItem::StaticClass()};
    QList<qint64> ReadInts;
    QList<double> ReadFloats;
    QStringList ReadTexts;
    quint32 ReadBits = 0;
    QByteArray ReadBytes;
    TCollection ReadItems{TOracleItem::StaticClass()};
};

// Reads tab-separated rows: the name first, hex bytes in the given column, blank lines and lines
// starting with # skipped. A repeated name keeps its last row. The map sorts by name, and the
// order of texts expected by the reading test depends on that. A file that cannot be opened is
// reported and gives an empty map.
std::map<QString, QByteArray> LoadRows(const QString &path, int column)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::map<QString, QByteArray> rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> cells = line.split('\t');
        rows[QString::fromUtf8(cells[0])] = QByteArray::fromHex(cells[column]);
    }
    return rows;
}

QString Fixture(const char *name)
{
    return QStringLiteral(KILNAR_TEST_DIR "/fixtures/") + QString::fromLatin1(name);
}

// Gives the bytes of one property record, name and value, with no component around it, since
// DefineProperties is called directly. They are taken while the writer is still alive, so it must
// already have passed everything on to the stream.
QByteArray Write(const QString &only)
{
    TOracleComp comp(nullptr);
    comp.Only = only;
    TMemoryStream stream;
    TWriter writer(&stream);
    comp.DefineProperties(&writer);
    return stream.Bytes();
}

} // namespace

// Free Pascal's TWriter wrote the rows; ours writes the same bytes except where we differ on
// purpose, and such a row fails once it stops differing.
TEST(Filer, WritesTheOracleBytes)
{
    const auto oracle = LoadRows(Fixture("filer_oracle.txt"), 1);
    const auto differences = LoadRows(Fixture("filer_oracle_differences.txt"), 1);
    // DefineProperties has twelve properties and the fixture one row for each; an empty or
    // shortened file would otherwise let the loop pass with little compared.
    ASSERT_EQ(oracle.size(), 12u);
    for (const auto &[name, bytes] : oracle) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray ours = Write(name);
        const auto diff = differences.find(name);
        if (diff == differences.end()) {
            EXPECT_EQ(ours.toHex().toUpper(), bytes.toHex().toUpper());
        } else {
            EXPECT_EQ(ours.toHex().toUpper(), diff->second.toHex().toUpper());
            EXPECT_NE(ours, bytes) << "no longer differs from the oracle: drop the row";
        }
    }
    // A difference under a name the oracle lacks is not looked up in the loop above, so it is
    // reported here.
    for (const auto &[name, bytes] : differences)
        EXPECT_TRUE(oracle.count(name)) << name.toStdString() << " is not an oracle row";
}

TEST(Filer, ReadsTheOracleBytes)
{
    const auto oracle = LoadRows(Fixture("filer_oracle.txt"), 1);
    TOracleComp comp(nullptr);
    for (const auto &[name, bytes] : oracle) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        TReader reader(&stream);
        reader.ReadProperty(&comp);
        // Ending exactly at the stream's end shows that the value was consumed whole.
        EXPECT_EQ(stream.Position(), stream.Size()) << name.toStdString();
    }
    EXPECT_EQ(comp.ReadInts, Ints);
    ASSERT_EQ(comp.ReadFloats.size(), Floats.size());
    for (int i = 0; i < Floats.size(); ++i)
        EXPECT_EQ(comp.ReadFloats[i], Floats[i]) << i;
    // Rows in name order: Bools, Chars, Cyrillic, Idents, Long, Short, Wide.
    EXPECT_EQ(comp.ReadTexts, (QStringList{"T", "F", "Q", "", "??????", "clRed", "nil", "True", "False",
                                           QString(300, u'z'), "hello", "Привет, мир"}));
    EXPECT_EQ(comp.ReadBits, 13u);
    EXPECT_EQ(comp.ReadBytes, QByteArray::fromHex("00010203040506070809"));
    ASSERT_EQ(comp.ReadItems.Count(), 2);
    auto *a = comp.ReadItems.Items<TOracleItem>(0);
    auto *b = comp.ReadItems.Items<TOracleItem>(1);
    EXPECT_EQ(a->Caption, "abc");
    EXPECT_EQ(a->Amount, 5);
    EXPECT_EQ(a->Rate, 2.5);
    EXPECT_EQ(b->Caption, QStringLiteral("x\001A\001o"));
    EXPECT_EQ(b->Amount, -300);
}

TEST(Filer, ExtendedForms)
{
    for (double v : {0.0, -0.0, 1.0, -1.5, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, double(INFINITY), -double(INFINITY)}) {
        const QByteArray bytes = DoubleToExtended80(v);
        const double back = Extended80ToDouble(bytes.constData());
        EXPECT_EQ(back, v) << v;
        // -0.0 and 0.0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << v;
    }
    // NaN is unequal even to itself and cannot go through the comparison loop.
    EXPECT_TRUE(std::isnan(Extended80ToDouble(DoubleToExtended80(NAN).constData())));
}

TEST(Filer, ReadingRecordsOfOtherForms)
{
    // A string in the system page from an 8-bit writer (not valid UTF-8), a UTF-8 string value,
    // a published property through a sub-path that does not exist, and truncated data.
    auto read = [](const QByteArray &bytes) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        TReader reader(&stream);
        return reader.ReadString();
    };
    EXPECT_EQ(read(QByteArray::fromHex("0602CFF0")), "Пр");         // 1251, the default page
    // Here the length takes four bytes, low byte first: 4 bytes of UTF-8 for two Cyrillic letters.
    EXPECT_EQ(read(QByteArray::fromHex("1404000000D09FD180")), "Пр");
    // The length announces 16 bytes but none follow, which must raise an error instead of giving a
    // short string.
    EXPECT_THROW(read(QByteArray::fromHex("0C10000000")), EReadError);
    EXPECT_THROW(read(QByteArray::fromHex("07")), EReadError);
    EXPECT_THROW(read(QByteArray::fromHex("02")), EReadError);

    // Skipping: every oracle value is passed over whole; hostile nesting is refused.
    for (const auto &[name, bytes] : LoadRows(Fixture("filer_oracle.txt"), 1)) {
        TMemoryStream values;
        values.WriteBuffer(bytes);
        // The first byte is the length of the name, so for Ints the value begins at 4 + 1 = 5.
        values.SetPosition(bytes[0] + 1);  // behind the name
        TReader skipper(&values);
        skipper.SkipValue();
        EXPECT_EQ(values.Position(), values.Size()) << name.toStdString();
    }
    TMemoryStream nested;
    // Each byte opens another list inside the last and none is closed, so skipping must end in an
    // error instead of going 100000 levels deep.
    nested.WriteBuffer(QByteArray(100000, '\x01'));
    nested.SetPosition(0);
    TReader deep(&nested);
    EXPECT_THROW(deep.SkipValue(), EReadError);

    TOracleComp comp(nullptr);
    TMemoryStream stream;
    stream.WriteBuffer(QByteArray::fromHex("084E6F2E537563680600"));  // "No.Such"
    stream.SetPosition(0);
    TReader reader(&stream);
    EXPECT_THROW(reader.ReadProperty(&comp), EReadError);
}

TEST(Filer, GlobalComponentsAndReferences)
{
    TComponent form(nullptr);
    form.SetName("Form1");
    auto *target = new TComponent(&form);
    target->SetName("Target");
    RegisterGlobalComponent(&form);
    EXPECT_EQ(FindGlobalComponent("FORM1"), &form);
    EXPECT_EQ(FindGlobalComponent("Form2"), nullptr);

    // A reference read between BeginReferences and FixupReferences resolves at the end; an unknown
    // one goes to the ancestor-not-found handler and otherwise stays as it was.
    class TRefHolder : public TComponent
    {
        KILNAR_CLASS(TRefHolder, TComponent)
    public:
        explicit TRefHolder(TComponent *o) : TComponent(o) {}
        static void PublishProperties(TPublisher<TRefHolder> &p)
        {
            p.Object("Ref", &TRefHolder::Ref, &TRefHolder::Ref);
        }
        TComponent *Ref = nullptr;
    };
    TComponent root(nullptr);
    TRefHolder holder(nullptr);
    TComponent keep(nullptr);
    // A non-null starting value tells an untouched reference apart from one set to null.
    holder.Ref = &keep;
    TMemoryStream stream;
    TWriter writer(&stream);
    // Two records of the same property follow each other, and each ReadProperty call below takes
    // one.
    writer.WritePropName("Ref");
    writer.WriteIdent("Form1.Target");
    writer.WritePropName("Ref");
    writer.WriteIdent("Nowhere");
    stream.SetPosition(0);
    TReader reader(&stream);
    reader.Root = &root;
    reader.BeginReferences();
    // Reading does not set Ref yet. FixupReferences then finds the target through the registered
    // Form1, as root owns no component.
    reader.ReadProperty(&holder);
    EXPECT_EQ(holder.Ref, &keep);
    reader.FixupReferences();
    EXPECT_EQ(holder.Ref, target);
    QString asked;
    // The handler could supply a component through c; with null, Ref keeps the target found for
    // the first record.
    reader.OnAncestorNotFound = [&](TReader *, const QString &name, TComponent *&c) {
        asked = name;
        c = nullptr;
    };
    reader.ReadProperty(&holder);
    reader.FixupReferences();
    reader.EndReferences();
    EXPECT_EQ(asked, "Nowhere");
    EXPECT_EQ(holder.Ref, target);
    // The form is a local object, so it must leave the global list before it goes out of scope.
    UnregisterGlobalComponent(&form);
    EXPECT_EQ(FindGlobalComponent("Form1"), nullptr);
}
