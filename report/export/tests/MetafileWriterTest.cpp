// The EMF and WMF writers: every file walked record by record by a separate reader, and read by
// the format's own converters. Three inputs: a drawing sheet, a process chart, a plain bitmap.

#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "report/export/EmfWriter.h"
#include "report/export/PictureOutput.h"
#include "report/export/WmfWriter.h"
#include "report/export/tests/PictureTestTools.h"

namespace {

// Walks an EMF: the header, each record's size (a multiple of 4) adding up to nBytes, the record
// count, the object table (every handle created, selected and deleted below nHandles, created
// only in a free slot, selected and deleted only while it exists), EOF last. Prints the count of
// each record type.
const char* EmfWalker = R"PY(
import struct, sys, collections
d = open(sys.argv[1], 'rb').read()
rtype, size = struct.unpack_from('<II', d, 0)
assert rtype == 1 and size >= 88, 'header record'
sig, ver, nbytes, nrecords, nhandles = struct.unpack_from('<IIIIH', d, 40)
assert sig == 0x464D4520 and ver == 0x10000, 'signature and version'
assert nbytes == len(d), 'nBytes %d, file %d' % (nbytes, len(d))
dev = struct.unpack_from('<4i', d, 72)
assert dev == (1920, 1440, 508, 381), 'reference device %r' % (dev,)
assert struct.unpack_from('<2i', d, 100) == (508000, 381000), 'micrometres'
pos = 0; count = 0; last = None
live = set()
kinds = collections.Counter()
while pos < len(d):
    rtype, size = struct.unpack_from('<II', d, pos)
    assert size >= 8 and size % 4 == 0 and pos + size <= len(d), 'record %d at %d: size %d' % (rtype, pos, size)
    if rtype in (38, 39, 82, 95):
        h = struct.unpack_from('<I', d, pos + 8)[0]
        assert 0 < h < nhandles and h not in live, 'created handle %d (%d) at %d' % (h, nhandles, pos)
        live.add(h)
    if rtype in (37, 40):
        h = struct.unpack_from('<I', d, pos + 8)[0]
        if not h & 0x80000000:
            assert h in live, 'handle %d used at %d is not alive' % (h, pos)
            if rtype == 40: live.discard(h)
        else:
            assert rtype == 37, 'a stock object is never deleted'
    kinds[rtype] += 1
    last = rtype; pos += size; count += 1
assert count == nrecords, 'nRecords %d, walked %d' % (nrecords, count)
assert last == 14, 'EOF last'
assert struct.unpack_from('<III', d, len(d) - 12)[2] == 20, 'EOF ends with its own size'
print(' '.join('%d:%d' % kv for kv in sorted(kinds.items())))
)PY";

// Walks a placeable WMF: the key, the box, 96 units per inch and the checksum; the standard
// header's size in words, its largest record and its object count; each record's size; the
// object table as readers fill it (each new object in the lowest free slot, selected and deleted
// only while it exists); EOF last. Prints the count of each record function.
const char* WmfWalker = R"PY(
import struct, sys, collections
d = open(sys.argv[1], 'rb').read()
key, hmf, left, top, right, bottom, inch, reserved, checksum = struct.unpack_from('<IHhhhhHIH', d, 0)
assert key == 0x9AC6CDD7 and hmf == 0 and reserved == 0, 'placeable key'
assert (left, top, right, bottom) == (0, 0, int(sys.argv[2]), int(sys.argv[3])), 'box %r' % ((left, top, right, bottom),)
assert inch == 96, 'units per inch'
x = 0
for w in struct.unpack_from('<10H', d, 0): x ^= w
assert x == checksum, 'checksum'
mtype, hsize, ver, size, nobjects, maxrec, nparams = struct.unpack_from('<HHHIHIH', d, 22)
assert mtype == 1 and hsize == 9 and ver == 0x300 and nparams == 0, 'standard header'
assert size * 2 == len(d) - 22, 'size %d words, file %d bytes' % (size, len(d) - 22)
pos = 22 + 18; largest = 0; last = None
table = []; kinds = collections.Counter()
creators = (0x02FA, 0x02FB, 0x02FC, 0x00F7, 0x0142, 0x01F9, 0x06FF)
while pos < len(d):
    words, func = struct.unpack_from('<IH', d, pos)
    assert words >= 3 and pos + words * 2 <= len(d), 'record %04x at %d' % (func, pos)
    largest = max(largest, words)
    if func in creators:
        free = [i for i, used in enumerate(table) if not used]
        if free: table[free[0]] = True
        else: table.append(True)
    if func in (0x012D, 0x01F0):
        slot = struct.unpack_from('<H', d, pos + 6)[0]
        assert slot < len(table) and table[slot], 'slot %d used at %d is not alive' % (slot, pos)
        if func == 0x01F0: table[slot] = False
    kinds[func] += 1
    last = func; pos += words * 2
assert last == 0, 'EOF last'
assert largest == maxrec, 'largest record %d, header %d' % (largest, maxrec)
assert len(table) == nobjects, 'object table %d, header %d' % (len(table), nobjects)
print(' '.join('%d:%d' % kv for kv in sorted(kinds.items())))
)PY";

struct Input {
    const char* name;
    std::unique_ptr<TGraphic> graphic;
};

std::vector<Input> Inputs()
{
    std::vector<Input> inputs;
    inputs.push_back({"sheet", SheetMetafile()});
    inputs.push_back({"chart", ChartMetafile()});
    inputs.push_back({"bitmap", PlainBitmap()});
    return inputs;
}

QMap<int, int> RecordKinds(const QByteArray& walk)
{
    QMap<int, int> kinds;
    for (const QByteArray& pair : walk.trimmed().split(' ')) {
        const QList<QByteArray> kv = pair.split(':');
        if (kv.size() == 2)
            kinds.insert(kv[0].toInt(), kv[1].toInt());
    }
    return kinds;
}

class MetafileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsurePngRegistered(); }
    static QString Artefact(const QString& name) { return QStringLiteral(KILNAR_ARTEFACTS_DIR "/") + name; }
};

TEST_F(MetafileWriterTest, EmfRecordsAddUpAndConvertersReadThem)
{
    const QString converter = Tool("emf2svg-conv");
    for (Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const QString file = Artefact(QString::fromLatin1(input.name) + ".emf");
        SaveGraphicAs(input.graphic.get(), file, gpEMF);
        const QMap<int, int> kinds = RecordKinds(RunPython(EmfWalker, {file}));
        ASSERT_FALSE(kinds.isEmpty());
        if (QByteArray(input.name) == "bitmap") {
            EXPECT_EQ(kinds.value(81), 1);  // one STRETCHDIBITS
        } else {
            EXPECT_GT(kinds.value(95), 1);  // pens
            EXPECT_GT(kinds.value(39), 1);  // brushes
            EXPECT_GT(kinds.value(35), 0);  // world transforms
        }
        if (QByteArray(input.name) == "chart") {
            EXPECT_GT(kinds.value(82), 0);  // the labels' fonts
            EXPECT_GT(kinds.value(84), 10); // and their text
        }
        if (QByteArray(input.name) == "sheet") {
            EXPECT_GT(kinds.value(59), 10); // paths: the glyph outlines among them
            EXPECT_GT(kinds.value(5), 0);   // curves
            EXPECT_GT(kinds.value(30), 0);  // the clip rectangle
            EXPECT_GT(kinds.value(81) + kinds.value(114), 0);  // the stretched bitmap
        }
        if (!converter.isEmpty()) {
            const QString svg = Artefact(QString::fromLatin1(input.name) + ".emf.svg");
            RunTool(converter, {QStringLiteral("-i"), file, QStringLiteral("-o"), svg});
            EXPECT_GT(QFileInfo(svg).size(), 200);
        }
    }
}

TEST_F(MetafileWriterTest, WmfHeaderAndObjectTableHoldAndConvertersReadThem)
{
    const QString converter = Tool("wmf2svg");
    for (Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const QString file = Artefact(QString::fromLatin1(input.name) + ".wmf");
        SaveGraphicAs(input.graphic.get(), file, gpWMF);
        const QMap<int, int> kinds = RecordKinds(RunPython(
            WmfWalker, {file, QString::number(input.graphic->Width()), QString::number(input.graphic->Height())}));
        ASSERT_FALSE(kinds.isEmpty());
        if (QByteArray(input.name) == "bitmap") {
            EXPECT_EQ(kinds.value(0x0F43), 1);  // one STRETCHDIB
        } else {
            EXPECT_GT(kinds.value(0x02FA), 1);  // pens
            EXPECT_GT(kinds.value(0x02FC), 1);  // brushes
        }
        if (QByteArray(input.name) == "chart") {
            EXPECT_GT(kinds.value(0x02FB), 0);  // the labels' fonts
            EXPECT_GT(kinds.value(0x0A32), 10); // and their text
        }
        if (QByteArray(input.name) == "sheet") {
            EXPECT_GT(kinds.value(0x0538), 10); // filled shapes, glyph outlines among them
            EXPECT_GT(kinds.value(0x0416), 0);  // the clip rectangle
        }
        if (!converter.isEmpty()) {
            const QString svg = Artefact(QString::fromLatin1(input.name) + ".wmf.svg");
            RunTool(converter, {QStringLiteral("-o"), svg, file});
            EXPECT_GT(QFileInfo(svg).size(), 200);
        }
    }
}

// The chart's labels in the ANSI page: Cyrillic where the page holds it, "?" where it does not.
TEST_F(MetafileWriterTest, WmfTextIsInTheAnsiPageWithAMatchingCharset)
{
    QPicture picture;
    {
        QPainter p(&picture);
        p.setFont(QFont(QStringLiteral("Arial"), 12));
        p.drawText(10, 30, QStringLiteral("Печь °C 日"));
    }
    const QByteArray wmf = WriteWmf(picture, QSize(200, 50));
    // The strings of the text records (Qt hands the text over in runs) and the fonts' charsets.
    QByteArray text;
    QSet<int> charsets;
    for (qsizetype pos = 22 + 18; pos + 6 <= wmf.size();) {
        const quint32 words = qFromLittleEndian<quint32>(wmf.constData() + pos);
        const quint16 function = qFromLittleEndian<quint16>(wmf.constData() + pos + 4);
        if (function == 0x0A32)
            text += wmf.mid(pos + 14, qFromLittleEndian<qint16>(wmf.constData() + pos + 10));
        if (function == 0x02FB)
            charsets.insert(quint8(wmf.at(pos + 6 + 13)));
        if (words < 3)
            break;
        pos += qsizetype(words) * 2;
    }
    EXPECT_EQ(text, UnicodeToAnsi(QStringLiteral("Печь °C ?")));
    const int charset = SystemAnsiCodePage() == 1251 ? 204 : SystemAnsiCodePage() == 1252 ? 0 : -1;
    if (charset >= 0) {
        EXPECT_EQ(charsets, QSet<int>({charset}));
    }
}

// WMF has no transform: text turned by the painter gets the font's escapement, counter-clockwise
// in tenths of a degree, and its origin in device coordinates.
TEST_F(MetafileWriterTest, WmfTurnedTextTakesTheEscapement)
{
    QPicture picture;
    {
        QPainter p(&picture);
        p.setFont(QFont(QStringLiteral("Arial"), 12));
        p.translate(40, 90);
        p.rotate(-90);  // reading upwards
        p.drawText(0, 0, QStringLiteral("Up"));
    }
    const QByteArray wmf = WriteWmf(picture, QSize(100, 100));
    int escapement = -1;
    QPoint origin;
    for (qsizetype pos = 22 + 18; pos + 6 <= wmf.size();) {
        const quint32 words = qFromLittleEndian<quint32>(wmf.constData() + pos);
        const quint16 function = qFromLittleEndian<quint16>(wmf.constData() + pos + 4);
        if (function == 0x02FB)
            escapement = qFromLittleEndian<qint16>(wmf.constData() + pos + 6 + 4);
        if (function == 0x0A32)
            origin = QPoint(qFromLittleEndian<qint16>(wmf.constData() + pos + 8),
                            qFromLittleEndian<qint16>(wmf.constData() + pos + 6));
        if (words < 3)
            break;
        pos += qsizetype(words) * 2;
    }
    EXPECT_EQ(escapement, 900);
    EXPECT_EQ(origin, QPoint(40, 90));
}

// What the writers do not render themselves reaches them from QPainter as images.
TEST_F(MetafileWriterTest, GradientsAndTranslucentFillsArriveAsImages)
{
    QPicture picture;
    {
        QPainter p(&picture);
        QLinearGradient gradient(0, 0, 100, 0);
        gradient.setColorAt(0, Qt::red);
        gradient.setColorAt(1, Qt::blue);
        p.fillRect(QRect(0, 0, 100, 40), gradient);
        p.fillRect(QRect(20, 50, 60, 40), QColor(0, 128, 0, 100));
        // A pattern the formats have no brush for: painted by the writer itself.
        p.fillRect(QRect(0, 92, 100, 8), QBrush(Qt::darkBlue, Qt::Dense4Pattern));
    }
    const QString emf = Artefact(QStringLiteral("emulated.emf")), wmf = Artefact(QStringLiteral("emulated.wmf"));
    WriteFileBytes(emf, WriteEmf(picture, QSize(100, 100)));
    WriteFileBytes(wmf, WriteWmf(picture, QSize(100, 100)));
    const QMap<int, int> emfKinds = RecordKinds(RunPython(EmfWalker, {emf}));
    EXPECT_EQ(emfKinds.value(81), 1);   // the gradient, opaque
    EXPECT_EQ(emfKinds.value(114), 2);  // the translucent fill and the pattern's gaps, blended
    EXPECT_EQ(emfKinds.value(59), 0);
    const QMap<int, int> wmfKinds = RecordKinds(RunPython(WmfWalker, {wmf, QStringLiteral("100"), QStringLiteral("100")}));
    EXPECT_EQ(wmfKinds.value(0x0F43), 3);  // all three, on white
}

TEST_F(MetafileWriterTest, WmfRefusesCoordinatesBeyond16Bits)
{
    QPicture far;
    {
        QPainter p(&far);
        p.setBrush(Qt::red);
        p.drawRect(QRect(40000, 10, 20, 20));
    }
    EXPECT_THROW(WriteWmf(far, QSize(100, 100)), EInvalidGraphic);
    EXPECT_THROW(WriteWmf(QPicture(), QSize(40000, 10)), EInvalidGraphic);
    EXPECT_THROW(WriteWmf(QPicture(), QSize(0, 10)), EInvalidGraphic);
    // The file form leaves no file.
    TMetafile wide;
    wide.SetPicture(far);
    wide.SetWidth(100);
    wide.SetHeight(100);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("far.wmf"));
    EXPECT_THROW(SaveGraphicAs(&wide, file, gpWMF), EInvalidGraphic);
    EXPECT_FALSE(QFileInfo::exists(file));
    // EMF holds them.
    EXPECT_FALSE(WriteEmf(far, QSize(100, 100)).isEmpty());
}

}  // namespace
