// Small fixtures for the gridding library's tests: point files, option
// records and grid files read back as numbers.
#pragma once

#include "gridder/Gridder.h"

#include <string>
#include <vector>

namespace gtest_gridder {

struct Point {
    double x, y, z;
};

std::string TempPath(const std::string& name);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
std::string PointsText(const std::vector<Point>& pts);

// Options for a 5 x 5 grid over 0..10 with the caller's usual formats.
GridOptions BaseOptions(const std::string& dataFile, const std::string& gridFile);
void SetFormat(char* dst, size_t size, const char* text);
// Full-precision output formats, so results can be compared closely.
void PreciseFormats(GridOptions& o);

// The numbers of every line of a grid file.
std::vector<std::vector<double>> ReadGrid(const std::string& path);

struct RunResult {
    int read = 0;
    std::string readText;  // ErrorText after ReadData
    std::string text;      // ErrorText at the end
    std::vector<std::vector<double>> grid;
};

// InitGrid, SetOptions, ReadData, Gradient (when UseGradients is set and no
// message came), MakeGrid and DoneGrid on the given points.
RunResult RunGrid(GridOptions o, const std::vector<Point>& pts, bool choroPleth = false);

std::vector<Point> RandomPoints(unsigned seed, int count, double x0, double x1, double y0,
                                double y1, double (*f)(double, double));

} // namespace gtest_gridder
