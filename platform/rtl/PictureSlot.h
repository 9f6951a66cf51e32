#pragma once

// The process's own picture clipboard: one picture held as the bytes of a picture file and the
// name of its format ("emf", "bmp"). What copies a picture for an automation object to paste
// puts it here; the desktop's clipboard is never touched. Putting replaces what was held.

#include <QByteArray>
#include <QString>

struct TSlotPicture
{
    QByteArray Bytes;
    QString Format;
    bool IsEmpty() const { return Bytes.isEmpty(); }
};

void PictureSlotPut(const QByteArray& bytes, const QString& format);
// The picture held, or an empty one.
TSlotPicture PictureSlotGet();
void PictureSlotClear();
