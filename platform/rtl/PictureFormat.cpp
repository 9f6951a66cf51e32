#include "platform/rtl/FloatFormat.h"

// Placeholder until the picture language lands: general form.
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs)
{
    Q_UNUSED(format);
    return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

QString FormatFloat(const QString& format, double value)
{
    return FormatFloat(format, value, FormatSettings);
}
