#pragma once

// The stream compressor for report and prepared-report files. Making a compressor installs its
// class in frxCompressorClass; freeing it puts back the class installed before, so nested
// compressors unwind in reverse order. While no compressor exists the slot is empty and such files
// are plain XML.

#include <QString>

#include <memory>

#include "platform/rtl/Component.h"

class TStream;
class TfrxReport;

class TfrxCustomCompressor : public TComponent
{
    KILNAR_CLASS(TfrxCustomCompressor, TComponent)
public:
    ~TfrxCustomCompressor() override;

    // Unpacks the source into the work stream; answers whether it could.
    virtual bool Decompress(TStream *source) = 0;
    // Writes the work stream's content packed into the destination.
    virtual void Compress(TStream *dest) = 0;

    // Makes the work stream: in memory for a template or without the report's file cache;
    // otherwise a new temporary file in tempDir (frxCreateTempFile), named in TempFile. A file
    // that cannot be made raises the file error.
    void CreateStream();
    void CreateStream(bool useFileCache, const QString &tempDir);

    TfrxReport *Report = nullptr;
    // A report template (true) or a prepared report (false).
    bool ReportFileMode = false;
    TStream *Stream() const { return FStream.get(); }
    const QString &TempFile() const { return FTempFile; }

protected:
    // ownClass is the class being made; it goes into frxCompressorClass.
    TfrxCustomCompressor(TComponent *owner, TClass ownClass);

private:
    std::unique_ptr<TStream> FStream;
    QString FTempFile;
    TClass FOldCompressor;
};

// The installed compressor class; none unless a compressor object exists.
extern TClass frxCompressorClass;

// A compressor of the installed class with its work stream, for a report template (reportFileMode)
// or a prepared report; none while no compressor class is installed.
std::unique_ptr<TfrxCustomCompressor> frxCreateCompressor(TfrxReport *report, bool reportFileMode);
