#pragma once

#include <QByteArray>
#include <QtGlobal>

// Plausible sensor words for a drying run: the kiln warms up, the humidity falls, the wood shrinks
// slowly, the thermocouples follow the air temperature. Deterministic for a given seed.
struct SampleModel {
    // Raw words of the humidity sensor for a temperature in °C and a relative humidity in %.
    static quint16 TemperatureWord(double celsius, bool sht21);
    static quint16 HumidityWord(double percent, double celsius, bool sht21);

    // One record of `channels` words (3 to 5) for sample `index` of `total`, little-endian.
    static QByteArray Record(int index, int total, int channels, bool sht21, quint32 seed = 0);
    // The three words the sensors give at rest (room air, wood not yet shrinking).
    static void RestWords(bool sht21, quint16 words[3]);
};
