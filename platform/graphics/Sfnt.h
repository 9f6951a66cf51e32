#pragma once

// The table directory of sfnt font files (TrueType, OpenType, collections): reading it, and writing
// one face as a font file of its own with some tables replaced.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// One table of a face: (tag, offset in the file, length).
struct SfntTable
{
    QByteArray Tag;
    quint32 Offset = 0;
    quint32 Length = 0;
};

// The tables of one face of a font file or collection. Empty when the bytes are not an sfnt or the
// face is not there.
QList<SfntTable> SfntTables(const QByteArray &file, int faceIndex);

// One face as a standalone font file, each table named in `replaced` holding the bytes given there
// (tables not in the face are not added). A single font with nothing replaced is the file itself.
// Empty when the face cannot be read.
QByteArray SfntFace(const QByteArray &file, int faceIndex, const QHash<QByteArray, QByteArray> &replaced = {});

// A 'name' table (format 0) of Windows Unicode records in US English: (name ID, text) pairs.
QByteArray SfntNameTable(const QList<QPair<int, QString>> &names);
