// Defined properties of the report's own classes as form records: the wide-string list, the
// picture's data and collections in both of their forms.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/testmain/QtPrinters.h"
#include "report/core/tests/SerializerFixtures.h"

using namespace sfixture;

namespace {

QByteArray Records(TPersistent *obj)
{
    TMemoryStream stream;
    TWriter writer(&stream);
    obj->DefineProperties(&writer);
    return stream.Bytes();
}

void ReadRecords(TPersistent *obj, const QByteArray &bytes)
{
    TMemoryStream stream;
    SetBytes(stream, bytes);
    TReader reader(&stream);
    while (stream.Position() < stream.Size())
        reader.ReadProperty(obj);
}

} // namespace

TEST(SerializerForms, WideStringsAsUtf8Records)
{
    TWideStrings lines;
    EXPECT_TRUE(Records(&lines).isEmpty());  // nothing for an empty list
    lines.Add(QStringLiteral("Привет"));
    lines.Add(QStringLiteral("ok"));
    const QByteArray bytes = Records(&lines);
    EXPECT_EQ(bytes.toHex().toUpper(), QByteArray("0455544638") + "01" + "060CD09FD180D0B8D0B2D0B5D182" + "06026F6B" + "00");

    TWideStrings back;
    back.Add("stale");
    ReadRecords(&back, bytes);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Get(0), "Привет");
    EXPECT_EQ(back.Get(1), "ok");

    // "Strings" from older records: an 8-bit entry in the system page and a wide one.
    TWideStrings old;
    ReadRecords(&old, QByteArray::fromHex("07537472696E677301" "0602CFF0" "120200000041044204" "00"));
    ASSERT_EQ(old.Count(), 2);
    EXPECT_EQ(old.Get(0), "Пр");
    EXPECT_EQ(old.Get(1), "ст");
}

TEST(SerializerForms, PictureDataThroughPropData)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    image.setPixel(1, 1, qRgb(255, 0, 0));
    TBitmap bitmap;
    bitmap.SetImage(image);
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);

    for (TGraphic *graphic : std::initializer_list<TGraphic *>{&bitmap, &jpeg}) {
        SCOPED_TRACE(graphic->ClassName().toStdString());
        TTestReport report;
        auto *view = new TTestView(&report);
        view->Picture->SetGraphic(graphic);
        TfrxXMLSerializer s(nullptr);
        const QString text = s.ObjToXML(view);
        ASSERT_TRUE(text.contains(" Picture.PropData=\"0444617461")) << text.left(200).toStdString();

        auto *copy = new TTestView(&report);
        s.XMLToObj(text, copy);
        TGraphic *got = copy->Picture->Graphic();
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->ClassName(), graphic->ClassName());
        TMemoryStream a, b;
        graphic->SaveToStream(&a);
        got->SaveToStream(&b);
        EXPECT_EQ(a.Bytes(), b.Bytes());
    }
}

// Free Pascal's TWriter stored a collection as the collection value (type 14), one caption in the
// old 7-bit form: character 1 then c stands for the byte c + 128 of the system page.
TEST(SerializerForms, CollectionValueFromTheOracle)
{
    QFile file(QStringLiteral(KILNAR_SOURCE_DIR "/platform/rtl/tests/fixtures/filer_oracle.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray items;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Items\t"))
            items = QByteArray::fromHex(line.mid(6));
    ASSERT_FALSE(items.isEmpty());

    TMemoryStream stream;
    SetBytes(stream, items);
    TReader reader(&stream);
    TTestReport report;
    report.Variables.Add<TTestItem>()->Caption = "old";
    ASSERT_EQ(reader.ReadStr(), "Items");
    frxReadCollection(&report.Variables, &reader, &report);
    ASSERT_EQ(report.Variables.Count(), 2);
    auto *a = report.Variables.Items<TTestItem>(0);
    auto *b = report.Variables.Items<TTestItem>(1);
    EXPECT_EQ(a->Caption, "abc");
    EXPECT_EQ(a->Amount, 5);
    EXPECT_EQ(a->Rate, 2.5);
    EXPECT_EQ(b->Caption, "xБп");  // 0xC1 and 0xEF in the default page 1251
    EXPECT_EQ(b->Amount, -300);
}
