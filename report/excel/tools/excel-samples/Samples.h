#pragma once

// Writers of the sample files that the independent readers check (tests/check_samples.py).

#include <QString>

// Random data pushed through the Base64 and hexadecimal encoders and the line splitter.
void WriteEncoderSamples(const QString& folder);

// Compound documents of every shape the checks need, with manifest.json naming what went in.
void WriteCompoundSamples(const QString& folder);
