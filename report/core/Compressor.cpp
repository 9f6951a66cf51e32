/*
 * Keeps one process-wide slot for the compressor class and gives each compressor its work stream,
 * in memory or in a temporary file. The constructor remembers the slot's former class and the
 * destructor restores it, so compressors have to be freed in reverse order of making. A temporary
 * file belongs to its compressor and is deleted with it.
 */
#include "report/core/Compressor.h"

#include <QFile>

#include "platform/rtl/Streams.h"
#include "report/core/Report.h"
#include "report/core/Utils.h"

TClass frxCompressorClass = nullptr;

TfrxCustomCompressor::TfrxCustomCompressor(TComponent *owner, TClass ownClass)
    : TComponent(owner),
      FOldCompressor(frxCompressorClass)
{
    frxCompressorClass = ownClass;
}

TfrxCustomCompressor::~TfrxCustomCompressor()
{
    frxCompressorClass = FOldCompressor;
    // The stream is closed before its file is removed, since Windows refuses to delete a file that
    // is open this way.
    FStream.reset();
    if (!FTempFile.isEmpty())
        QFile::remove(FTempFile);
}

void TfrxCustomCompressor::CreateStream()
{
    // The report's engine options decide between memory and a temporary file.
    if (Report)
        CreateStream(Report->EngineOptions()->UseFileCache, Report->EngineOptions()->TempDir);
    else
        CreateStream(false, QString());
}

void TfrxCustomCompressor::CreateStream(bool useFileCache, const QString &tempDir)
{
    // A second call replaces the work stream; its file goes with it.
    FStream.reset();
    if (!FTempFile.isEmpty()) {
        QFile::remove(FTempFile);
        FTempFile.clear();
    }
    if (ReportFileMode || !useFileCache) {
        FStream = std::make_unique<TMemoryStream>();
        return;
    }
    const QString name = frxCreateTempFile(tempDir);
    // The name is kept before the file is opened, so the file is still removed if opening raises.
    FTempFile = name;
    FStream = std::make_unique<TFileStream>(name, fmOpenReadWrite);
}

std::unique_ptr<TfrxCustomCompressor> frxCreateCompressor(TfrxReport *report, bool reportFileMode)
{
    if (!frxCompressorClass || !frxCompressorClass->CanCreateComponent())
        return nullptr;
    std::unique_ptr<TfrxCustomCompressor> compressor(
        dynamic_cast<TfrxCustomCompressor *>(frxCompressorClass->CreateComponent(nullptr)));
    if (compressor) {
        // Both values must be set before CreateStream, which reads them to choose the kind of
        // stream.
        compressor->Report = report;
        compressor->ReportFileMode = reportFileMode;
        compressor->CreateStream();
    }
    return compressor;
}
