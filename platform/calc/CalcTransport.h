#pragma once

// How the spreadsheet server's dispatch objects reach the office: one request, one answer. The
// program's transport is the bridge process (CalcBridge.h); tests put a recording one in its place.
//
// A request is a JSON object whose "op" names one of the bridge's operations:
//   new                         a new hidden spreadsheet document
//   cells     ranges, props     cell properties on blocks of cells
//   rows      ranges, props     row properties (Height) on the rows of blocks
//   columns   ranges, props     column properties (Width) on the columns of blocks
//   rowbreak  row               a manual page break above the row (0-based)
//   merge     ranges            each block merged
//   border    ranges, edge      a thin line on that outer edge of each block
//   numberformat ranges, format the format (English notation) on the blocks
//   style     name, props       a named cell style made when new, then its properties set
//   pagestyle props             properties of the sheet's page style
//   data      range, rows       the values of a block in one call
//   graphic   cell, format, data a picture (base64) anchored at the cell at its own size
//   shapeget  index             a picture's x, y, width, height
//   shape     index, x/y/width/height  moves or sizes a picture
//   gridlines value             the sheet's grid shown or not
//   lock / unlock               screen updating off and on
//   store     url, filter       the document stored
//   close / terminate           the document closed, the office ended
// Lengths are hundredths of a millimetre; blocks are [col0, row0, col1, row1], 0-based, with a
// negative col1 for the whole sheet.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "platform/rtl/Exceptions.h"

// The office refused a request; the message is the office's.
KILNAR_EXCEPTION_CLASS(ECalcError, Exception)
// The bridge or the office is gone, or did not answer in time; every later request fails too.
KILNAR_EXCEPTION_CLASS(ECalcServerEnded, Exception)

class TCalcTransport
{
public:
    virtual ~TCalcTransport() = default;
    // The answer's result (null when it has none).
    virtual QJsonValue Request(const QJsonObject &request) = 0;
    // Ends the office if this transport started it; nothing more is sent afterwards.
    virtual void Shutdown() {}
    // Requests sent so far.
    virtual int RequestCount() const = 0;
};
