#include "platform/rtl/SysUtils.h"

QString Format(const QString& format, const std::vector<FormatArg>& args, const TFormatSettings& fs)
{
    Q_UNUSED(args);
    Q_UNUSED(fs);
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

QString Format(const QString& format, const std::vector<FormatArg>& args)
{
    return Format(format, args, FormatSettings);
}
