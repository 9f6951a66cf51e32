#pragma once

#include <QtGlobal>

#include "platform/rtl/Extended.h"

// The 10-byte 80-bit extended float as stored in files: 64-bit mantissa with its explicit leading
// bit, then sign and 15-bit exponent, little-endian (1.0 is 00 00 00 00 00 00 00 80 FF 3F).
// Every double converts exactly; the way back rounds to nearest, ties to even.
constexpr int kExtended80Size = 10;

void ExtendedToBytes80(Extended value, uchar* bytes);
Extended Bytes80ToExtended(const uchar* bytes);
