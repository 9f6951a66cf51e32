#pragma once

#include "report/core/Compressor.h"

// Packs report templates and prepared reports as gzip streams.
class TfrxGZipCompressor : public TfrxCustomCompressor
{
    KILNAR_CLASS(TfrxGZipCompressor, TfrxCustomCompressor)
public:
    explicit TfrxGZipCompressor(TComponent *owner);

    // When the source's next two bytes are the gzip magic 1F 8B, unpacks it into the work stream.
    // The work stream is rewound in every case; answers whether the source was gzip.
    bool Decompress(TStream *source) override;
    // A template as "1.fr3" at the highest level, a prepared report as "1.fp3" at the default one.
    void Compress(TStream *dest) override;
};
