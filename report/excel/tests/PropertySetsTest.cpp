/*
 * Checks the bytes of property set streams by flushing them to memory and parsing them again with
 * small readers that know the layout. The readers take the first set alone and trust its offsets,
 * so a wrong size or offset shows up as wrong values. The tests go from a stream with an empty
 * set, through a set with one value of each kind, to the summary sets filled from a workbook's
 * texts.
 */
#include <QtEndian>
#include <gtest/gtest.h>

#include "platform/rtl/CodePages.h"
#include "report/excel/PropertySets.h"

namespace {

// There is no bounds check: four bytes must exist at the offset.
quint32 U32(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

QByteArray FlushBytes(TOlepsStream& stream)
{
    TMemoryStream out;
    stream.Flush(&out);
    return out.Bytes();
}

// The offset counts from the start of the set, not of the stream, and the value leaves out the
// four bytes of the type field.
struct Property { quint32 id; quint16 type; QByteArray value; qint64 offset; };

// The properties of the stream's first set, each value up to the next property or the set's end.
std::vector<Property> Properties(const QByteArray& stream)
{
    // A 28-byte header and the 16-byte format id come first, so the set's offset stands at 44.
    const qint64 set = U32(stream, 44);
    const qint64 size = U32(stream, set);
    const int count = int(U32(stream, set + 4));
    std::vector<Property> props;
    for (int i = 0; i < count; ++i) {
        const qint64 offset = U32(stream, set + 12 + 8 * i);
        // The end is taken from the next entry of the table, so values must be stored in table
        // order.
        const qint64 end = i + 1 < count ? U32(stream, set + 12 + 8 * (i + 1)) : size;
        props.push_back({U32(stream, set + 8 + 8 * i), qFromLittleEndian<quint16>(stream.constData() + set + offset),
                         stream.mid(set + offset + 4, end - offset - 4), offset});
    }
    return props;
}

TEST(PropertySets, StreamLayout)
{
    TOlepsStream empty;
    empty.Add(FMTID_SummaryInformation);
    const QByteArray bytes = FlushBytes(empty);
    // 28 bytes of header, 20 for the format id and offset, and 8 for a set holding just its size
    // and count.
    EXPECT_EQ(bytes.size(), 56);
    EXPECT_EQ(bytes.left(8).toHex(), "feff000001000200");
    EXPECT_EQ(bytes.mid(8, 16), QByteArray(16, '\0'));
    EXPECT_EQ(U32(bytes, 24), 1u);
    EXPECT_EQ(bytes.mid(28, 16).toHex(), "e0859ff2f94f6810ab9108002b27b3d9");
    EXPECT_EQ(U32(bytes, 44), 48u);
    EXPECT_EQ(bytes.mid(48).toHex(), "0800000000000000");
    EXPECT_EQ(GuidBytes(FMTID_DocSummaryInformation).toHex(), "02d5cdd59c2e1b10939708002b2cf9ae");
}

TEST(PropertySets, ValuesOfEveryKindStartOnMultiplesOfFour)
{
    TOlepsStream stream;
    TOlepsPropSet* set = stream.Add(FMTID_SummaryInformation);
    set->AddAnsi(2, "Title");
    // An empty text adds no property, so id 3 is missing from the expected list.
    EXPECT_EQ(set->AddAnsi(3, QString()), nullptr);
    set->AddUnicode(4, QStringLiteral("Жук"));
    set->AddUCS(5, "ab");
    set->AddTime(12, 0x0123456789ABCDEFull);
    set->Add(19, VT_I4)->WriteVal(0, 4);
    set->AddAnsi(6, "x");
    const auto props = Properties(FlushBytes(stream));
    // Six values were added; the seventh is the code page, which the set puts first by itself.
    ASSERT_EQ(props.size(), 7u);
    QByteArray codePage(4, '\0');
    qToLittleEndian<quint16>(quint16(SystemAnsiCodePage()), codePage.data());
    struct Expected { quint32 id; quint16 type; QByteArray value; };
    const Expected expected[] = {
        {1, 2, codePage},
        {2, 30, QByteArray::fromHex("06000000") + "Title" + QByteArray(3, '\0')},
        {4, 31, QByteArray::fromHex("04000000" "1604" "4304" "3a04" "0000")},  // characters + 1
        {5, 30, QByteArray::fromHex("06000000" "6100" "6200" "0000" "0000")},  // bytes
        {12, 64, QByteArray::fromHex("efcdab8967452301")},
        {19, 3, QByteArray(4, '\0')},
        {6, 30, QByteArray::fromHex("02000000") + "x" + QByteArray(3, '\0')},
    };
    for (size_t i = 0; i < props.size(); ++i) {
        EXPECT_EQ(props[i].id, expected[i].id) << i;
        EXPECT_EQ(props[i].type, expected[i].type) << i;
        EXPECT_EQ(props[i].value.toHex(), expected[i].value.toHex()) << i;
        EXPECT_EQ(props[i].offset % 4, 0) << i;
    }
}

TEST(PropertySets, TheSummarySetsOfAWorkbook)
{
    TDocumentTexts texts;
    texts.Title = "Title";
    texts.Author = QStringLiteral("Автор");
    TOlepsStream summary;
    // The date is local time, so the zone is fixed to get the same UTC ticks on every machine.
    qputenv("TZ", "UTC");
    FillSummaryInformation(&summary, texts, 36526.5);  // 2000-01-01 12:00
    qunsetenv("TZ");
    const auto props = Properties(FlushBytes(summary));
    std::vector<quint32> ids;
    for (const Property& p : props)
        ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<quint32>{1, 2, 4, 8, 12, 13, 19}));
    EXPECT_EQ(props[1].value.size(), 12);  // a title of 5 characters
    // The text starts after its four-byte count. Comparing five bytes needs an ANSI code page with
    // one byte a letter.
    EXPECT_EQ(props[2].value.mid(4, 5), UnicodeToAnsi(texts.Author));
    EXPECT_EQ(props[3].value, props[2].value);
    // 2000-01-01 12:00 UTC: 125912016000000000 ticks of 100 ns since 1601.
    EXPECT_EQ(qFromLittleEndian<quint64>(props[4].value.constData()), 125912016000000000ull);
    EXPECT_EQ(props[5].value, props[4].value);

    TOlepsStream documentSummary;
    FillDocumentSummaryInformation(&documentSummary, TDocumentTexts());
    EXPECT_EQ(FlushBytes(documentSummary).size(), 56);  // no texts: no properties at all
}

} // namespace
