#include "report/export/WmfWriter.h"

#include "platform/graphics/Graphic.h"

QByteArray WriteWmf(const QPicture&, const QSize&)
{
    throw EInvalidGraphicOperation(QStringLiteral("WMF pictures cannot be written yet"));
}
