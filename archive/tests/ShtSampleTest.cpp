#include "archive/ShtSample.h"

#include <gtest/gtest.h>

// Expected values worked out independently (double precision, single-precision stores).
TEST(ShtSample, BothSensorsWithTheirLimits)
{
    struct Case {
        bool sht21;
        quint16 r0, r1;
        float t, rh;
    };
    const Case cases[] = {
        {true, 6000, 2000, 17.500586f, 55.035156f},
        {true, 10000, 3000, 60.400978f, 85.552734f},
        {true, 0, 0, -46.85f, 0.1f},         // humidity limited below, temperature never
        {true, 65535, 4000, 656.01929f, 100}, // humidity limited above
        {false, 6000, 1500, 20.43f, 49.855900f},
        {false, 20000, 1500, 125, 63.45f},   // 157.07 °C limited; humidity from the limited value
        {false, 0, 1500, -40.53f, 41.931103f},
        {false, 1000, 1000, -30.27f, 28.725700f},
        {false, 0, 0, -40.53f, 0.1f},
        {false, 7000, 3500, 30.45f, 100},
        {false, 39768, 65535, 125, 0.1f},    // d wraps to -32768; the square still fits 32 bits
    };
    for (const Case &c : cases) {
        const ShtReading r = ConvertShtSample(c.r0, c.r1, c.sht21);
        EXPECT_NEAR(r.temperature, c.t, 1e-4) << (c.sht21 ? "SHT21 " : "SHT15 ") << c.r0 << " " << c.r1;
        EXPECT_NEAR(r.humidity, c.rh, 1e-4) << (c.sht21 ? "SHT21 " : "SHT15 ") << c.r0 << " " << c.r1;
    }
    // The lower humidity limit is the single-precision value nearest 0.1 exactly.
    EXPECT_EQ(ConvertShtSample(0, 0, true).humidity, 0.1f);
    EXPECT_EQ(ConvertShtSample(7000, 3500, false).humidity, 100.0f);
    EXPECT_EQ(ConvertShtSample(20000, 0, false).temperature, 125.0f);
}
