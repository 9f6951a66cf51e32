#pragma once

// An icon file read through Qt's icon reader; the file's bytes are kept and saved unchanged.

#include <QImage>

#include "platform/graphics/Graphic.h"

class TIcon : public TGraphic
{
    KILNAR_CLASS(TIcon, TGraphic)
public:
    TIcon() = default;

    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    bool Empty() const override { return data_.isEmpty(); }
    const QImage& Image() const { return image_; }
    const QByteArray& Data() const { return data_; }

    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const QRect& r, bool smooth) override;
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

private:
    QByteArray data_;
    QImage image_;
};
