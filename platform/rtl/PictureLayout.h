#pragma once

// How the first section of a picture (FormatFloat's format) lays out a number: the digits always
// shown after the decimal separator ('0' places), the digits shown at most ('0' and '#' places),
// grouping by thousands, and the scientific form.

#include <QString>

struct TPictureLayout
{
    int MinDecimals = 0;
    int MaxDecimals = 0;
    bool Thousands = false;
    bool Scientific = false;
};

TPictureLayout PictureLayout(const QString& format);
