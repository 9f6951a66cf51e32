#pragma once

// Any graphic (a report object's metafile, a bitmap) written as a picture file of a chosen type:
// what the exports that embed pictures use, and the file extension of each type.

#include <QByteArray>
#include <QString>

#include <future>
#include <utility>
#include <vector>

class TGraphic;
class TStream;
class TTypeInfo;

enum TfrxPictureType { gpPNG, gpBMP, gpEMF, gpWMF, gpJPG, gpGIF };

// The enumeration as filters publish it ("TfrxPictureType").
const TTypeInfo* PictureTypeInfo();

// "png", "bmp", "emf", "wmf", "jpg", "gif"; empty for any other value.
QString GetPicFileExtension(int pictureType);

// The key colour of PNG and BMP output: what the graphic leaves unpainted.
constexpr quint32 PictureKeyColor = 0x123456;

// Writes the graphic from the stream's position. A type outside the enumeration writes nothing.
// A graphic with no width or height raises EInvalidGraphic before anything is written, as does a
// size the format cannot hold. A WMF or EMF file held as bytes is written unchanged as its own
// type; it draws nothing, so as any other type it gives an empty picture.
void SaveGraphicAs(TGraphic* graphic, TStream* stream, int pictureType);
// The same into a file through the safe-write routine: nothing is created when it raises.
void SaveGraphicAs(TGraphic* graphic, const QString& fileName, int pictureType);
// Pictures made while an export goes on: the bytes SaveGraphicAs writes, under keys of the
// caller's. A PNG picture is drawn when added and encoded (what costs most) on a thread of its own,
// a few at a time; any other type is made when added. Add raises as SaveGraphicAs does; TakeAll
// raises what an encoding raised.
class TfrxPictureJobs
{
public:
    TfrxPictureJobs() = default;
    TfrxPictureJobs(const TfrxPictureJobs&) = delete;
    TfrxPictureJobs& operator=(const TfrxPictureJobs&) = delete;
    ~TfrxPictureJobs() { Clear(); }

    void Add(const QByteArray& key, TGraphic* graphic, int pictureType);
    bool IsEmpty() const { return FJobs.empty(); }
    // Every picture's key and bytes in the order added; the list is empty afterwards.
    std::vector<std::pair<QByteArray, QByteArray>> TakeAll();
    // Drops every picture, waiting for the encodings still running (what they raise is dropped).
    void Clear();

private:
    struct Job
    {
        QByteArray Key;
        std::future<QByteArray> Running;
        QByteArray Bytes;
    };
    static constexpr size_t MaxRunning = 2;
    static void Wait(Job& job);
    std::vector<Job> FJobs;
    size_t FWaited = 0;  // the jobs before this one are no longer running
};
