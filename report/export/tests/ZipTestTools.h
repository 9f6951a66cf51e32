#pragma once

// Shared by the zip writer's tests: a folder of test files and a reader written in Python that
// walks an archive field by field.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"

// Writes bytes to dir/relative, making the folders on the way.
inline QString MakeFile(const QString &dir, const QString &relative, const QByteArray &bytes = {})
{
    const QString path = (dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/')) + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileBytes(path, bytes);
    return path;
}

// Walks an archive at the offsets of the format: from the end record to the central directory,
// from each central entry to its local header; checks every copied field, the signatures, that
// the parts follow each other with no gap, and decompresses and checks each entry's data against
// its CRC. Prints one JSON object; an assertion that fails ends with a non-zero exit.
inline const char *ZipWalker = R"PY(
import json, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
start = int(sys.argv[2]) if len(sys.argv) > 2 else 0
end = len(data) - 22
sig, disk, cddisk, n1, n2, cdsize, cdoff, clen = struct.unpack_from('<IHHHHIIH', data, end)
assert sig == 0x06054B50 and disk == 0 and cddisk == 0 and n1 == n2 and clen == 0, 'end record'
assert cdoff + cdsize == end, 'central directory ends at the end record'
entries = []
pos = cdoff
expect_local = start
for i in range(n1):
    (sig, made, need, flags, method, time, date, crc, csize, usize, nlen, elen, klen, dstart,
     iattr, eattr, off) = struct.unpack_from('<IHHHHHHIIIHHHHHII', data, pos)
    # UTF-8 names are marked as made on NTFS, the rest on FAT.
    assert sig == 0x02014B50 and made == (0x0B14 if flags & 0x800 else 20) and need == 20, 'central header %d' % i
    assert elen == 0 and klen == 0 and dstart == 0 and iattr == 0 and eattr == 0, 'central fields %d' % i
    name = data[pos + 46:pos + 46 + nlen]
    pos += 46 + nlen
    assert off == expect_local, 'entry %d: local header at %d, expected %d' % (i, off, expect_local)
    lsig, lneed, lflags, lmethod, ltime, ldate, lcrc, lcsize, lusize, lnlen, lelen = struct.unpack_from(
        '<IHHHHHIIIHH', data, off)
    assert lsig == 0x04034B50 and lneed == 20 and lelen == 0, 'local header %d' % i
    assert (lflags, lmethod, ltime, ldate, lcrc, lcsize, lusize) == (flags, method, time, date, crc, csize, usize), \
        'local and central fields of %d' % i
    assert data[off + 30:off + 30 + lnlen] == name, 'local name %d' % i
    body = data[off + 30 + lnlen:off + 30 + lnlen + csize]
    content = body if method == 0 else zlib.decompress(body, -15)
    assert method in (0, 8) and len(content) == usize and zlib.crc32(content) == crc, 'data of %d' % i
    expect_local = off + 30 + lnlen + csize
    entries.append({'name': name.decode('utf-8' if flags & 0x800 else 'cp437'), 'flags': flags,
                    'method': method, 'time': time, 'date': date, 'csize': csize, 'usize': usize,
                    'offset': off, 'content': content.hex() if usize <= 4096 else ''})
assert expect_local == cdoff and pos == end, 'no gaps'
print(json.dumps({'entries': entries, 'cdoff': cdoff, 'cdsize': cdsize, 'count': n1}))
)PY";

// The walker's view of an archive; fails the test when the walk fails.
inline QJsonObject WalkZip(const QString &archive, qint64 start = 0)
{
    const QString python = Tool("python3");
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 missing";
        return {};
    }
    const ToolRun run = RunToolCaptured(python, {QStringLiteral("-c"), QString::fromLatin1(ZipWalker), archive,
                                     QString::number(start)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

inline QJsonArray Entries(const QJsonObject &walk)
{
    return walk.value(QStringLiteral("entries")).toArray();
}

inline QStringList EntryNames(const QJsonObject &walk)
{
    QStringList names;
    for (const QJsonValue &e : Entries(walk))
        names << e[QStringLiteral("name")].toString();
    return names;
}

// Names in a folder, hidden ones included: no temporary file may be left behind.
inline QStringList FolderListing(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
