#pragma once

// The number and date formatting as it was before it was made faster: the reference the generated
// checks compare FormatFloat and FormatDateTime with.

#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/SysUtils.h"

namespace formatref {

FloatRec FloatToDecimalFull(double value, int precision, int decimals);
FloatRec FloatToDecimal(double value, int precision, int decimals);
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs);
QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs);

} // namespace formatref
