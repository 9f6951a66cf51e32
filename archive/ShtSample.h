#pragma once

#include <QtGlobal>

struct ShtReading
{
    float temperature = 0; // °C
    float humidity = 0;    // % relative humidity, 0.1 to 100
};

// The humidity sensor's raw temperature and humidity words (sample words 0 and 1) in °C and %RH.
// sht21 is the header's sensor flag (SHT21 when set, SHT15 otherwise). The SHT15 temperature is kept
// within -55..125 °C. A computation that goes non-finite gives 0 for both.
ShtReading ConvertShtSample(quint16 r0, quint16 r1, bool sht21);
