/*
 * Turns two raw sensor words into temperature and humidity, by one formula for each sensor type,
 * with limits on the humidity in both cases.
 */
#include "archive/ShtSample.h"

#include <cmath>
#include <limits>

ShtReading ConvertShtSample(quint16 r0, quint16 r1, bool sht21)
{
    using Ext = long double;
    const Ext raw0 = r0;
    const Ext raw1 = r1;
    float t;
    Ext rh;
    bool finite = true;
    if (sht21) {
        const Ext te = raw0 * 0.01072509765625L - 46.85L;
        finite = std::isfinite(te);
        t = float(te);
        rh = raw1 * 0.030517578125L - 6;
    } else {
        // The difference is taken as a signed 16-bit value: 6500 gives -500, its square 250000,
        // and te = -0.005 + 65 - 39.55 = 25.445.
        const qint16 d = qint16(quint16(r0 - 7000));
        const qint32 dd = qint32(d) * qint32(d);
        Ext te = Ext(dd) * -2e-8L + raw0 * 0.01L - 39.55L;
        // Taken before the limits, which would turn a non-finite value into an ordinary one.
        finite = std::isfinite(te);
        if (!(te >= -55))
            te = -55;
        else if (te > 125)
            te = 125;
        t = float(te);
        const float rhLinear = float((-2.8e-6L * raw1 + 0.0405L) * raw1 - 4);
        rh = (raw1 * 0.00008L + 0.01L) * (Ext(t) - 25) + Ext(rhLinear);
    }
    if (!finite || !std::isfinite(rh))
        return {};
    float h;
    if (rh > 100)
        h = 100;
    else if (!(rh >= 0.1L))
        h = 0.1f;
    else
        h = float(rh);
    return {t, h};
}
