#pragma once
// 2-D gradient noise and two fractal sums of it (the cloud layer). The
// tables are drawn from the global generator right after the value-noise
// table: call InitPerlin() once at start-up, after InitNoiseTable().
#include "common/Utility.h"

#include <cstdint>

namespace o4 {

struct TPerlinTables {
    int32_t P[514];
    double Grad1[514];
    double Grad2[514][2];
    double Grad3[514][3];
};

// Read access for diagnostics and tests.
const TPerlinTables& PerlinTables();

// Builds the tables from the next draws of the global generator. Grad1 and
// Grad3 are not read by the noise, but their draws are interleaved with
// those of Grad2 and so fix the sequence.
void InitPerlinTables();
// The unit's start-up: InitPerlinTables, then MaskFPUExceptions.
void InitPerlin();

// Gradient noise at V; 0 at whole-numbered points and for non-finite input.
double PerlinNoise2D(TDoublePoint V);
// Sum of PerlinNoise2D(V f) / f for f = 1, 1.7, 1.7^2, ... while f <= Limit.
double PerlinSum(TDoublePoint V, double Limit);
// As PerlinSum with each term divided by sqrt(f) instead of f; first masks
// and clears the floating-point exceptions.
double PerlinSumRoot(TDoublePoint V, double Limit);

} // namespace o4
