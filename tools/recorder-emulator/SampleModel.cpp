/*
 * Computes sensor words for a drying run from formulas in physical units plus a hashed jitter, and
 * keeps no state, so equal arguments give equal bytes. Record works out temperature, humidity and
 * shrinkage for one sample, passes the first two through the word methods and packs everything low
 * byte first. Words for the sht21 come from direct inversion, the others from bisecting the
 * forward formula.
 */
#include "tools/recorder-emulator/SampleModel.h"

#include <algorithm>
#include <cmath>

namespace {

double Noise(quint32 index, quint32 seed)
{
    quint32 x = index * 2654435761u ^ (seed + 0x9E3779B9u);
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return (double(x % 2001) - 1000.0) / 1000.0; // -1 .. 1
}

double Sht15Temperature(double r0)
{
    const double d = r0 - 7000.0;
    return d * d * -2e-8 + r0 * 0.01 - 39.55;
}

double Sht15Humidity(double r1, double t)
{
    const double lin = (-2.8e-6 * r1 + 0.0405) * r1 - 4;
    return (r1 * 0.00008 + 0.01) * (t - 25) + lin;
}

// Tops out at 0xFFFE, so the 0xFFFF of a disconnected sensor never comes out of here.
quint16 Clamp16(double v)
{
    return quint16(std::clamp(std::lround(v), 0L, 0xFFFEL));
}

void Put(QByteArray &out, int at, quint16 w)
{
    out[at] = char(w & 0xFF);
    out[at + 1] = char(w >> 8);
}

} // namespace

quint16 SampleModel::TemperatureWord(double celsius, bool sht21)
{
    if (sht21)
        return Clamp16((celsius + 46.85) / 0.01072509765625);
    // Monotonic over the sensor's range: bisect.
    double lo = 0, hi = 16383;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (Sht15Temperature(mid) < celsius ? lo : hi) = mid;
    }
    return Clamp16(lo);
}

quint16 SampleModel::HumidityWord(double percent, double celsius, bool sht21)
{
    if (sht21)
        return Clamp16((percent + 6) / 0.030517578125);
    // The quadratic in Sht15Humidity peaks near 7232, so ending at 4000 keeps the search on its
    // rising side.
    double lo = 0, hi = 4000;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (Sht15Humidity(mid, celsius) < percent ? lo : hi) = mid;
    }
    return Clamp16(lo);
}

// Needs at least 3 channels, as the first three words are written unconditionally.
QByteArray SampleModel::Record(int index, int total, int channels, bool sht21, quint32 seed)
{
    const double p = total > 1 ? double(index) / double(total - 1) : 0.0;
    const double t = 20.0 + 55.0 * (1.0 - std::exp(-4.0 * p)) + 0.2 * Noise(quint32(index), seed);
    const double rh = 85.0 - 50.0 * p + 0.5 * Noise(quint32(index), seed + 1);
    const double shrink = 15000.0 - 1200.0 * p + 3.0 * Noise(quint32(index), seed + 2);
    QByteArray out(2 * channels, '\0');
    Put(out, 0, TemperatureWord(t, sht21));
    Put(out, 2, HumidityWord(rh, t, sht21));
    Put(out, 4, Clamp16(shrink));
    // Signed steps of 1/256 degree: t = 20 gives 23 * 256 = 5888, stored as 00 17.
    if (channels >= 4)
        Put(out, 6, quint16(qint16(std::lround((t + 3.0) * 256))));
    if (channels >= 5)
        Put(out, 8, quint16(qint16(std::lround((t - 2.0) * 256))));
    return out;
}

void SampleModel::RestWords(bool sht21, quint16 words[3])
{
    words[0] = TemperatureWord(21.5, sht21);
    words[1] = HumidityWord(48.0, 21.5, sht21);
    words[2] = 15000;
}
