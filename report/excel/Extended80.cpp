#include "report/excel/Extended80.h"

#include <QtEndian>
#include <bit>
#include <cstdint>
#include <limits>

void ExtendedToBytes80(Extended value, uchar* bytes)
{
    const quint64 bits = std::bit_cast<quint64>(value);
    const quint16 sign = quint16((bits >> 63) << 15);
    const int exponent = int((bits >> 52) & 0x7FF);
    const quint64 fraction = bits & ((quint64(1) << 52) - 1);
    quint64 mantissa = 0;
    int exponent80 = 0;
    if (exponent == 0x7FF) {
        // Infinities and NaNs; the quiet bit lands on the extended format's quiet bit.
        exponent80 = 0x7FFF;
        mantissa = (quint64(1) << 63) | (fraction << 11);
    } else if (exponent == 0) {
        if (fraction != 0) {
            // Subnormal doubles are normal extended values.
            const int top = 63 - std::countl_zero(fraction);
            mantissa = fraction << (63 - top);
            exponent80 = top - 1074 + 16383;
        }
    } else {
        exponent80 = exponent - 1023 + 16383;
        mantissa = (quint64(1) << 63) | (fraction << 11);
    }
    qToLittleEndian<quint64>(mantissa, bytes);
    qToLittleEndian<quint16>(quint16(sign | exponent80), bytes + 8);
}

Extended Bytes80ToExtended(const uchar* bytes)
{
    quint64 mantissa = qFromLittleEndian<quint64>(bytes);
    const quint16 top = qFromLittleEndian<quint16>(bytes + 8);
    const quint64 sign = quint64(top >> 15) << 63;
    const int exponent80 = top & 0x7FFF;
    if (exponent80 == 0x7FFF) {
        if ((mantissa << 1) == 0)
            return std::bit_cast<double>(sign | (quint64(0x7FF) << 52));
        return std::bit_cast<double>(sign | (quint64(0x7FF) << 52) | (quint64(1) << 51)
                                     | ((mantissa >> 11) & ((quint64(1) << 52) - 1)));
    }
    if (mantissa == 0)
        return std::bit_cast<double>(sign);
    // value = mantissa / 2^63 * 2^e, with the mantissa normalised.
    const int shiftUp = std::countl_zero(mantissa);
    mantissa <<= shiftUp;
    int e = (exponent80 == 0 ? 1 : exponent80) - 16383 - shiftUp;
    if (e > 1023)
        return std::bit_cast<double>(sign | (quint64(0x7FF) << 52));
    // Bits dropped: 11 for a normal double, more below its smallest exponent.
    const int drop = e >= -1022 ? 11 : 11 + (-1022 - e);
    quint64 kept = 0;
    bool roundUp = false;
    if (drop < 64) {
        kept = mantissa >> drop;
        const quint64 rest = mantissa & ((quint64(1) << drop) - 1);
        const quint64 half = quint64(1) << (drop - 1);
        roundUp = rest > half || (rest == half && (kept & 1));
    } else if (drop == 64) {
        roundUp = mantissa > (quint64(1) << 63);  // exactly half rounds to the even 0
    }
    if (roundUp)
        ++kept;
    if (e < -1022) {
        // Subnormal (or, rounded up, the smallest normal: the carry sets the exponent field).
        return std::bit_cast<double>(sign | kept);
    }
    if (kept == (quint64(1) << 53)) {
        kept >>= 1;
        ++e;
        if (e > 1023)
            return std::bit_cast<double>(sign | (quint64(0x7FF) << 52));
    }
    return std::bit_cast<double>(sign | (quint64(e + 1023) << 52) | (kept & ((quint64(1) << 52) - 1)));
}
