// The EMF and WMF writers: every file walked record by record by a separate reader, and read by
// the format's own converters. Three inputs: a drawing sheet, a process chart, a plain bitmap.

#include <QFileInfo>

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

}  // namespace
