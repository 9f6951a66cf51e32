// Test equipment: writes the workbook writer's sample files into the folder named on the command
// line, for the independent readers' checks in tests/check_samples.py. Not installed.

#include <QDir>
#include <cstdio>
#include <exception>

#include "platform/rtl/Exceptions.h"
#include "tools/excel-samples/Samples.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: excel-samples <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    try {
        WriteEncoderSamples(folder);
        WriteCompoundSamples(folder);
        WriteWorkbookSamples(folder);
        WriteFormulaSamples(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "excel-samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
