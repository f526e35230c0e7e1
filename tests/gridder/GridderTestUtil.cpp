/*
 * Helpers for the gridder tests write sample points to a text file, fill in a GridOptions record,
 * run the gridding calls in order and read the grid file back as rows of numbers. RunGrid ties
 * these together: it writes the points to o.DataFile and removes any old o.GridFile. It then calls
 * InitGrid, SetOptions, ReadData, Gradient and ChoroPleth when asked for, MakeGrid and DoneGrid,
 * and finally parses the grid file.
 */
#include "tests/gridder/GridderTestUtil.h"

#include "tests/support/TestEnv.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace gtest_gridder {

std::string TempPath(const std::string& name) {
    // The name is appended with no separator added.
    return o4test::ProgramDir().toStdString() + name;
}

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string PointsText(const std::vector<Point>& pts) {
    std::string text;
    char line[128];
    for (const Point& p : pts) {
        // %.17g prints enough digits for each double to read back as the same value; the 128-byte
        // buffer holds three such numbers.
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
        text += line;
    }
    return text;
}

void SetFormat(char* dst, size_t size, const char* text) {
    // The field is zeroed and at most size - 1 characters are copied, so the result always ends in
    // NUL and longer text is cut short; size must be the field's full sizeof.
    std::memset(dst, 0, size);
    std::strncpy(dst, text, size - 1);
}

GridOptions BaseOptions(const std::string& dataFile, const std::string& gridFile) {
    GridOptions o;
    // Zeroing first leaves every field not set below at 0.
    std::memset(&o, 0, sizeof o);
    SetFormat(o.DataFile, sizeof o.DataFile, dataFile.c_str());
    SetFormat(o.GridFile, sizeof o.GridFile, gridFile.c_str());
    o.Columns = 5;
    o.Rows = 5;
    o.ValueOnly = 1;
    o.RowDirection = 1;
    o.Tautness1 = 1;
    o.Tautness2 = 8;
    o.XScale = o.YScale = o.ZScale = 1;
    o.XMin = 0;
    o.YMin = 0;
    o.XMax = 10;
    o.YMax = 10;
    o.NullValue = -1001;
    // %*s reads and discards a word after the two numbers.
    SetFormat(o.FormatXY, sizeof o.FormatXY, "%lf%lf%*s");
    SetFormat(o.FormatXYZ, sizeof o.FormatXYZ, "%lf%lf%lf");
    SetFormat(o.FormatValue, sizeof o.FormatValue, "%12.4f");
    SetFormat(o.FormatValueAspectSlope, sizeof o.FormatValueAspectSlope, "%12.4f %8.3f %8.3f");
    SetFormat(o.FormatXYZOut, sizeof o.FormatXYZOut, "%12.4f %12.4f %12.4f");
    SetFormat(o.FormatXYZAspectSlope, sizeof o.FormatXYZAspectSlope,
              "%12.4f %12.4f %12.4f %8.3f %8.3f");
    return o;
}

void PreciseFormats(GridOptions& o) {
    // Writes every output value with 17 significant digits, so grid values read back as the exact
    // doubles that were computed.
    SetFormat(o.FormatValue, sizeof o.FormatValue, "%.17g");
    SetFormat(o.FormatValueAspectSlope, sizeof o.FormatValueAspectSlope, "%.17g %.17g %.17g");
    SetFormat(o.FormatXYZOut, sizeof o.FormatXYZOut, "%.17g %.17g %.17g");
    SetFormat(o.FormatXYZAspectSlope, sizeof o.FormatXYZAspectSlope,
              "%.17g %.17g %.17g %.17g %.17g");
}

std::vector<std::vector<double>> ReadGrid(const std::string& path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    // Each line becomes one row, split on whitespace and cut at the first token that is not a
    // number. A blank line gives an empty row, and a file that cannot be opened gives no rows.
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::vector<double> row;
        double v;
        while (s >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

RunResult RunGrid(GridOptions o, const std::vector<Point>& pts, bool choroPleth) {
    WriteText(o.DataFile, PointsText(pts));
    std::remove(o.GridFile);
    RunResult r;
    // ReadData's message is copied into readText straight away, because the later calls write into
    // the same buffer and text holds whatever it contains at the end.
    char err[121] = "";
    InitGrid();
    SetOptions(&o);
    r.read = ReadData(err);
    r.readText = err;
    if (r.read && !err[0] && o.UseGradients) Gradient(err, nullptr);
    if (r.read && choroPleth) ChoroPleth(err);
    if (r.read) MakeGrid(err, nullptr);
    // DoneGrid runs even when ReadData fails, so every InitGrid is matched.
    DoneGrid();
    r.text = err;
    r.grid = ReadGrid(o.GridFile);
    return r;
}

std::vector<Point> RandomPoints(unsigned seed, int count, double x0, double x1, double y0,
                                double y1, double (*f)(double, double)) {
    // mt19937 output is fixed by the standard but uniform_real_distribution is not, so a seed
    // repeats its points only on one standard library. x is drawn before y for each point, and z
    // is f(x, y).
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
    std::vector<Point> pts;
    for (int i = 0; i < count; ++i) {
        const double x = ux(gen), y = uy(gen);
        pts.push_back({x, y, f(x, y)});
    }
    return pts;
}

} // namespace gtest_gridder
