#pragma once

// Writers of the sample files that the independent readers check (tests/check_samples.py).

#include <QByteArray>
#include <QString>
#include <functional>

class TOlepsStream;

// Random data pushed through the Base64 and hexadecimal encoders and the line splitter.
void WriteEncoderSamples(const QString& folder);

// Compound documents of every shape the checks need, with manifest.json naming what went in.
void WriteCompoundSamples(const QString& folder);

// A workbook of four sheets (the last one empty) in a compound document with its two property
// streams, the bare Workbook stream beside it, and workbook.json naming what went in.
void WriteWorkbookSamples(const QString& folder);

// A workbook of formulas: one cell for each function of the function table at its least and at its
// most arguments, the operators, references to a second and to a missing sheet; formulas.json
// names each cell's formula.
void WriteFormulaSamples(const QString& folder);

// The bytes of a property-set stream that fill has filled.
QByteArray PropertyStream(const std::function<void(TOlepsStream*)>& fill);
