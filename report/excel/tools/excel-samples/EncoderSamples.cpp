#include <QByteArray>
#include <random>

#include "platform/rtl/Streams.h"
#include "report/excel/Encoders.h"
#include "tools/excel-samples/Samples.h"

namespace {

// Writes data to the stream in random chunks, with runs of one-byte writes among them.
void WriteInChunks(TStream* stream, const QByteArray& data, std::mt19937& random)
{
    int i = 0;
    while (i < data.size()) {
        const int chunk = random() % 4 == 0 ? 1 : 1 + int(random() % 300);
        const int n = std::min(chunk, int(data.size()) - i);
        stream->WriteBuffer(data.constData() + i, n);
        i += n;
    }
}

void WriteSample(const QString& folder, const QString& name, int size, quint32 seed)
{
    std::mt19937 random(seed);
    QByteArray data(size, '\0');
    for (char& byte : data)
        byte = char(random());
    const QString base = folder + "/" + name;
    TFileStream raw(base + ".bin", fmCreate);
    raw.WriteBuffer(data);

    TFileStream base64File(base + ".b64", fmCreate);
    TBase64Encoder base64(&base64File);
    WriteInChunks(&base64, data, random);
    base64.Finalise();

    TFileStream hexFile(base + ".hex", fmCreate);
    THexEncoder hex(&hexFile);
    WriteInChunks(&hex, data, random);

    TFileStream linesFile(base + ".lines", fmCreate);
    TLineSplitter lines(&linesFile, 76, "\r\n");
    WriteInChunks(&lines, data, random);

    // Base64 in lines of 76 characters, as mail bodies carry it.
    TFileStream mimeFile(base + ".b64lines", fmCreate);
    TLineSplitter mimeLines(&mimeFile, 76, "\r\n");
    TBase64Encoder mime(&mimeLines);
    WriteInChunks(&mime, data, random);
    mime.Finalise();
}

} // namespace

void WriteEncoderSamples(const QString& folder)
{
    WriteSample(folder, "random-10007", 10007, 1);  // neither whole groups of 3 nor whole lines
    WriteSample(folder, "random-2280", 2280, 2);    // whole groups and whole lines: 30 x 76 bytes
    WriteSample(folder, "random-1", 1, 3);
}
