#pragma once

// A vector picture held as a QPicture, replayable at any scale. Its stream form is the QPicture's
// data (it starts with "QPIC"). Placeable WMF and EMF files are kept as bytes with their size but
// are not drawn: there is no player for them.

#include <QPicture>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/QtCanvas.h"

class TMetafile : public TGraphic
{
    KILNAR_CLASS(TMetafile, TGraphic)
public:
    TMetafile();

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    bool Empty() const override { return picture_.isNull() && foreign_.isEmpty(); }
    // Hundredths of a millimetre at 96 pixels per inch.
    int MMWidth() const;
    int MMHeight() const;
    void SetMMWidth(int mm100);
    void SetMMHeight(int mm100);
    bool Enhanced() const { return enhanced_; }
    void SetEnhanced(bool enhanced);

    const QPicture& Picture() const { return picture_; }
    void SetPicture(const QPicture& picture);
    // The bytes of a WMF or EMF file that was loaded, and the size of its header.
    const QByteArray& ForeignData() const { return foreign_; }
    int ForeignHeaderSize() const { return foreignHeaderSize_; }
    void Clear();

    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const QRect& r, bool smooth) override;
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

private:
    QPicture picture_;
    QByteArray foreign_;
    int foreignHeaderSize_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool enhanced_ = true;
};

// Records drawing into a metafile; the metafile takes the drawing when the canvas is destroyed.
// Without a size of its own the metafile takes the drawing's extent.
class TMetafileCanvas : public QtCanvas
{
    KILNAR_CLASS(TMetafileCanvas, QtCanvas)
public:
    // referenceDevice: the device whose resolution the drawing is for (0: the screen, 96 dpi).
    TMetafileCanvas(TMetafile* metafile, int referenceDevice);
    ~TMetafileCanvas() override;

private:
    TMetafile* metafile_;
    std::unique_ptr<QPicture> picture_;
};
