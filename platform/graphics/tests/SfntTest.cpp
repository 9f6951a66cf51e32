#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/Sfnt.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"

// A face written with a name table of its own, read back by fontTools: the new names, every other
// table as it was (head but for its whole-font checksum adjustment), every checksum right.
TEST(Sfnt, AFaceWithItsNamesReplacedKeepsEveryOtherTable)
{
    const FontFileRef ref = FontResolver::Resolve(QStringLiteral("Arial"), {});
    const QByteArray file = FontFace::Get(ref.File, ref.FaceIndex)->FileData();
    const QByteArray renamed = SfntFace(
        file, 0,
        {{"name", SfntNameTable({{6, QStringLiteral("LiberationSans")}, {1, QStringLiteral("Kiln Ä Face")},
                                 {2, QStringLiteral("Regular")}})},
         {"none", QByteArray("not a table of the face")}});
    ASSERT_FALSE(renamed.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("renamed.ttf"));
    WriteFileBytes(out, renamed);
    const QByteArray report = RunTool(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys\nfrom fontTools.ttLib import TTFont\na = TTFont(sys.argv[1], checkChecksums=2)\n"
                        "b = TTFont(sys.argv[2])\nassert sorted(a.reader.keys()) == sorted(b.reader.keys())\n"
                        "for t in b.reader.keys():\n"
                        "    x, y = a.reader[t], b.reader[t]\n"
                        "    if t == 'head':\n        x, y = x[:8] + x[12:], y[:8] + y[12:]\n"
                        "    assert t == 'name' or x == y, t\n"
                        "n = a['name']\nprint(len(n.names), n.getDebugName(1), n.getDebugName(2), n.getDebugName(6))\n"),
         out, ref.File});
    EXPECT_EQ(QString::fromUtf8(report).trimmed(), QStringLiteral("3 Kiln Ä Face Regular LiberationSans"));
    // Nothing replaced: a single font is the file itself.
    EXPECT_EQ(SfntFace(file, 0), file);
    EXPECT_TRUE(SfntFace(file, 1, {{"name", QByteArray()}}).isEmpty());
}
