#pragma once

// Any graphic (a report object's metafile, a bitmap) written as a picture file of a chosen type:
// what the exports that embed pictures use, and the file extension of each type.

#include <QString>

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
