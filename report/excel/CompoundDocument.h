#pragma once

#include <QString>

#include "platform/rtl/Streams.h"
#include "report/excel/BlockStream.h"
#include "report/excel/ObjList.h"

// Special sector numbers of the compound file format.
constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;

// One directory entry: a storage (it has children) or a stream (its bytes are written into
// Content). Owns its children.
class TCbffDir : public TObject
{
    KILNAR_CLASS(TCbffDir, TObject)
public:
    explicit TCbffDir(const QString& name, TCbffDir* parent = nullptr);
    ~TCbffDir() override;

    // A new child named name, appended after the children added before.
    TCbffDir* Add(const QString& name);
    // Appends the 128-byte directory record.
    void Flush(TStream* stream);

    QString Name;
    TBlockStream* Content;
    TObjList* Children;
    TCbffDir* NextSibling = nullptr;
    TCbffDir* Parent;
    quint8 Color = 1;
    quint8 EntryType = 0;
    quint32 StartSector = kEndOfChain;
    quint32 LeftSibling = kNoStream;
    quint32 RightSibling = kNoStream;
    quint32 ChildEntry = kNoStream;
    qint32 EntryIndex = -1;
};

// A sector store (Sectors) and its allocation table (Table, one 32-bit entry per sector).
class TCbffStream : public TObject
{
    KILNAR_CLASS(TCbffStream, TObject)
public:
    TCbffStream() : TCbffStream(4) {}
    explicit TCbffStream(int sectorShift);
    ~TCbffStream() override;

    // Stores the bytes as one chain, the last sector padded with 0xFF, and answers its first
    // sector; no bytes take no sector and answer the end-of-chain mark.
    quint32 WriteStream(const char* data, qint64 size);
    quint32 SectorCount() { return quint32(Sectors->GetBlocksCount()); }

    TBlockStream* Sectors;
    TBlockStream* Table;
};

// A compound document (512-byte sectors, 64-byte mini sectors, streams under 4,096 bytes in the
// mini stream) built in memory and written in one pass. Layout after the header: the large
// streams, the mini stream container, the directory, the mini FAT, the FAT, the DIFAT.
class TCbffDocument : public TObject
{
    KILNAR_CLASS(TCbffDocument, TObject)
public:
    TCbffDocument();
    ~TCbffDocument() override;

    // Writes the whole file at Output's position with two writes (header, then the sectors),
    // without seeking or sizing Output. A stream of 4 GiB or more raises before anything is
    // written.
    void Flush(TStream* output);

    TCbffDir* Root;
    const int SectorShift = 9;
    const int MiniSectorShift = 6;
    const int MiniStreamCutoff = 4096;
};
