#pragma once

// The fuzz targets' own check: a failed condition names its line and aborts, so that the fuzzer
// keeps the input that led there.

#include <cstdio>
#include <cstdlib>

inline void FuzzCheck(bool condition, int line)
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

#define CHECK(condition) FuzzCheck(condition, __LINE__)
