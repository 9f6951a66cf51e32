#pragma once

// The six picture filters, made (and so registered for the export menu) in the order an
// application that offers them all makes them.

#include "report/export/ImageExport.h"

struct ImageFilterSet {
    TfrxBMPExport bmp{nullptr};
    TfrxTIFFExport tif{nullptr};
    TfrxJPEGExport jpg{nullptr};
    TfrxGIFExport gif{nullptr};
    TfrxEMFExport emf{nullptr};
    TfrxPNGExport png{nullptr};
};
