#pragma once
// Small shared routines: the form broadcast (re-exported from the bus), the
// private temporary folder, value noise, numeric helpers, the process list and
// the number and line-end routines of the plugins.
#include "common/MessageBus.h"
#include "common/NoiseTable.h"

#include <QString>

#include <cstdint>

namespace o4 {

struct TDoublePoint {
    double X = 0;
    double Y = 0;
};
inline TDoublePoint MakeDoublePoint(double x, double y) { return {x, y}; }

// The per-process temporary folder with its closing '/'; empty on failure.
QString GetTempDirectory();

// Value noise in 0..1 from NoiseTable; 0 at whole numbers and for NaN or infinity.
float ValueNoise2D(float x, float y);

// Low when Value < Low, High when Value > High, else Value.
double Clamp(int32_t low, int32_t high, double value);
// The largest power of two not above N; 1 when N < 2.
int32_t FloorPowerOfTwo(int32_t n);
double PowerValue(double base, double exponent);
double SquareRoot(double x);

// True when a running process's executable has exactly this base name (case included).
bool IsProcessRunning(const QString& name);
// Base name of the process's executable; empty when it cannot be read.
QString ProcessBaseName(int32_t processId);

// S read with "." as the decimal point whatever the locale; raises EConvertError
// for text that is no number.
double ParseLocaleFloat(const QString& s);

// True when a CR LF pair lies wholly within the first Count bytes of the file;
// raises EFOpenError when the file cannot be opened.
bool HasDosLineEnds(const QString& fileName, int32_t count);

} // namespace o4
