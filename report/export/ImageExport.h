#pragma once

// The picture export filters. Each page's views are drawn on a white bitmap at the chosen
// resolution (or recorded into a metafile for EMF) and saved as one file per page, or all pages
// placed one under another as a single picture. The picture can be cropped to the area the
// objects cover.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Extended.h"
#include "report/core/ExportFilter.h"
#include "report/core/Utils.h"

class SafeFileWriter;
class WriterFolder;
class TBitmap;
class TCanvas;
class TMetafile;
class TMetafileCanvas;
class TStream;

class TfrxCustomImageExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxCustomImageExport, TfrxCustomExportFilter)
public:
    explicit TfrxCustomImageExport(TComponent *owner);
    ~TfrxCustomImageExport() override;
    static void PublishProperties(TPublisher<TfrxCustomImageExport> &p);

    // The options dialog, then the save dialog.
    int ShowModal() override;
    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void Finish() override;

    int JPEGQuality = 90;
    bool CropImages = false;
    bool Monochrome = false;
    int Resolution = 96;
    bool SeparateFiles = true;

    // ---- working state of a run ----
    Extended ScaleFactor = 1;
    int PageCounter = 0;
    int YOffset = 0;
    int CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
    bool FirstPage = true;
    QString FileSuffix;
    // Millimetres, of the last finished page.
    Extended PaperWidth = 0, PaperHeight = 0;

    // The page bitmap while a picture is being drawn.
    TBitmap *Bitmap() const { return FBitmap.get(); }

protected:
    // Sets FileSuffix; the formats write the bitmap.
    virtual void Save();
    // Crops, reduces a monochrome picture and saves; the picture is freed in any case.
    virtual void FinishExport();
    // Frees the picture unwritten: the run was cut short.
    virtual void DropExport();
    // The target file of the current picture: FileName with its extension replaced.
    QString OutputFileName() const;
    // Writes through the caller's Stream, or into the output file through the safe save. A file
    // per page is held under no final name until Finish, which puts them all in place when the
    // run completed and drops them all when it was stopped or failed.
    void WriteOutput(const std::function<void(TStream *)> &write);
    // The prepared report's page sizes in report units; empty without a report.
    virtual std::vector<TfrxPoint> PreparedPageSizes();
    // Grows the crop box by a view's rectangle (the page background excepted).
    void GrowCrop(TfrxComponent *view, Extended scale);
    // The canvas the views draw on.
    virtual TCanvas *DrawCanvas();
    void NewBitmap(int width, int height);
    // Whether an object grew the crop box on this picture.
    bool FCropUsed = false;
    // Size of the single picture as made by the first page.
    int FTotalWidth = 0, FTotalHeight = 0;
    std::unique_ptr<TBitmap> FBitmap;

private:
    void FinishOrDrop();
    // Puts the held page files in place, or drops them after a stopped or failed run.
    void CommitPageFiles();

    // The pages released wait in a folder of the run's own, which goes after them.
    std::unique_ptr<WriterFolder> FReleased;
    std::vector<std::unique_ptr<SafeFileWriter>> FPageFiles;
};

class TfrxBMPExport : public TfrxCustomImageExport
{
    KILNAR_CLASS(TfrxBMPExport, TfrxCustomImageExport)
public:
    explicit TfrxBMPExport(TComponent *owner);
    QString GetDescription() const override;

protected:
    void Save() override;
};

class TfrxTIFFExport : public TfrxCustomImageExport
{
    KILNAR_CLASS(TfrxTIFFExport, TfrxCustomImageExport)
public:
    explicit TfrxTIFFExport(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxTIFFExport> &p);
    QString GetDescription() const override;

    // Writes the bitmap as a little-endian TIFF image from the stream's end; with split, as tiles
    // of the last page's paper size. first writes the header; otherwise the new image is linked
    // from the previous image's next-IFD field (the stream's last four bytes).
    void SaveTiffToStream(TStream *stream, TBitmap *bitmap, bool split, bool first);

    bool MultiImage = false;

protected:
    void Save() override;
};

class TfrxJPEGExport : public TfrxCustomImageExport
{
    KILNAR_CLASS(TfrxJPEGExport, TfrxCustomImageExport)
public:
    explicit TfrxJPEGExport(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxJPEGExport> &p);
    QString GetDescription() const override;

protected:
    void Save() override;
};

class TfrxGIFExport : public TfrxCustomImageExport
{
    KILNAR_CLASS(TfrxGIFExport, TfrxCustomImageExport)
public:
    explicit TfrxGIFExport(TComponent *owner);
    QString GetDescription() const override;

protected:
    void Save() override;
};

class TfrxPNGExport : public TfrxCustomImageExport
{
    KILNAR_CLASS(TfrxPNGExport, TfrxCustomImageExport)
public:
    explicit TfrxPNGExport(TComponent *owner);
    QString GetDescription() const override;

protected:
    void Save() override;
};

class TfrxEMFExport : public TfrxCustomImageExport
{
    KILNAR_CLASS(TfrxEMFExport, TfrxCustomImageExport)
public:
    explicit TfrxEMFExport(TComponent *owner);
    ~TfrxEMFExport() override;
    QString GetDescription() const override;

    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;

    // The recording's size in pixels while a picture is being recorded.
    int MetaWidth() const { return FMetaWidth; }
    int MetaHeight() const { return FMetaHeight; }

protected:
    void FinishExport() override;
    void DropExport() override;
    TCanvas *DrawCanvas() override;

private:
    void NewMetafile(int width, int height);
    void FreeMetafile();

    std::unique_ptr<TMetafile> FMetafile;
    std::unique_ptr<TMetafileCanvas> FMetaCanvas;
    int FMetaWidth = 0, FMetaHeight = 0;
};

// The fixed scale of the EMF filter's recordings.
constexpr Extended EmfScaleFactor = 0.911;
