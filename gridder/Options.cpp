// Options record, the options file "surfopt.ini" and the message table.
#include "gridder/GridderInternal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gridder {

namespace {

// One row of the message table: the id WriteMessage looks up and its text.
struct MessageText {
    int id;
    const char* text;
};

// WriteMessage scans every entry and keeps the last text whose id matches, so an id missing here
// gives an empty message; only the texts holding %s take the file or format argument.
const MessageText kMessages[] = {
    {100, "INFO:  Max string length 100.  Items 107-118 are internal errors."},
    {101, "Unable to open data file %s"},
    {102, "Insufficient data in selected region to calculate"},
    {103, "Unable to open grid file %s"},
    {104, "The height range in the selected area is too large for gradient estimation"},
    {105, "The height range in the selected area is too small for gradient estimation"},
    {106, "The ratio of width to length of the selected area is too extreme for good interpolation"},
    {107, "Unable to allocate storage for ivector"},
    {108, "Unable to allocate storage for dvector"},
    {109, "Unable to allocate storage for **imatrix"},
    {110, "Unable to allocate storage for imatrix[]"},
    {111, "Unable to allocate storage for **fmatrix"},
    {112, "Unable to allocate storage for fmatrx[]"},
    {113, "Unable to allocate storage for **dmatrix"},
    {114, "Unable to allocate storage for dmatrix[]"},
    {115, "Unable to allocate storage for raw data"},
    {116, "Unable to allocate storage for simplex"},
    {117, "Unable to allocate storage for temp"},
    {118, "Unable to allocate storage for neig"},
    {120, "The grid needs at least 2 columns and 2 rows"},
    {121, "The selected region has no width or no height"},
    {122, "The x, y and z scales must not be 0"},
    {123, "Invalid data file format %s"},
    {124, "Invalid grid file format %s"},
};

// Input formats read doubles with %lf; the XY format reads two numbers and skips one further field
// with %*s.
const char kDefaultXY[] = "%lf%lf%*s";
const char kDefaultXYZ[] = "%lf%lf%lf";
const char kDefaultValue[] = "%12.4f";
const char kDefaultValueAspectSlope[] = "%12.4f %8.3f %8.3f";
const char kDefaultXYZOut[] = "%12.4f %12.4f %12.4f";
const char kDefaultXYZAspectSlope[] = "%12.4f %12.4f %12.4f %8.3f %8.3f";

// Reads at most SrcMax bytes of Src, so a record's array need not hold a terminator, then cuts to
// N - 1 and always terminates; a 300-character name copied into DataFile keeps its first 255
// characters.
template <size_t N>
void CopyText(char (&dst)[N], const char* src, size_t srcMax = N) {
    size_t len = strnlen(src, srcMax);
    if (len > N - 1) len = N - 1;
    std::memcpy(dst, src, len);
    dst[len] = 0;
}

// NullValue, Reserved and the derived fields are left alone here; GetOptions calls DeriveSteps
// afterwards. The defaults give a 5 x 5 grid over 1..10 in x and y.
void SetDefaults(Options& o) {
    CopyText(o.DataFile, "???????????");
    CopyText(o.GridFile, "scratch.grd");
    o.UseGradients = o.NonFunctional = o.Density = o.TriangularGrid = o.NonNegative = 0;
    o.SlopeAspect = o.Radians = o.OptimiseSpeed = 0;
    o.ValueOnly = o.Extrapolate = 1;
    o.XScale = o.YScale = o.ZScale = 1;
    o.RowDirection = 1;
    o.Tautness1 = 1.5;
    o.Tautness2 = 7;
    o.XMin = o.YMin = o.XMargin = o.YMargin = 1;
    o.XMax = o.YMax = 10;
    o.Columns = o.Rows = 5;
    CopyText(o.FormatXY, kDefaultXY);
    CopyText(o.FormatXYZ, kDefaultXYZ);
    CopyText(o.FormatValue, kDefaultValue);
    CopyText(o.FormatValueAspectSlope, kDefaultValueAspectSlope);
    CopyText(o.FormatXYZOut, kDefaultXYZOut);
    CopyText(o.FormatXYZAspectSlope, kDefaultXYZAspectSlope);
}

// One line without its end; false at the end of the file.
bool ReadLine(FILE* f, std::string& line) {
    // True when any character was read, so an empty line still counts and a last line without a
    // newline is returned; a trailing carriage return from a CRLF file is dropped.
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

bool ParseInt(const std::string& s, int& v) {
    char* end = nullptr;
    errno = 0;
    long x = std::strtol(s.c_str(), &end, 10);
    // Fails on no digits or an out-of-range value, but text after the number is ignored: "12abc"
    // gives 12.
    if (end == s.c_str() || errno != 0 || x < INT32_MIN || x > INT32_MAX) return false;
    v = static_cast<int>(x);
    return true;
}

bool ParseDouble(const std::string& s, double& v) {
    char* end = nullptr;
    // Only a missing number fails; errno is not checked, so an overflowing value is accepted as
    // the value strtod returns.
    v = std::strtod(s.c_str(), &end);
    return end != s.c_str();
}

// Reads one value per line in a fixed order, the same order WriteInit writes. After the first
// failure Ok stays false and every later reader returns at once, but fields already read have been
// stored in O, which is why GetOptions passes a copy.
bool ReadOptionsFile(Options& o) {
    FILE* f = std::fopen("surfopt.ini", "r");
    if (!f) return false;
    std::string line;
    bool ok = true;
    // Keeps only the first whitespace-separated token of the line, cut to Size - 1; a blank line
    // fails.
    auto word = [&](char* dst, size_t size) {
        if (!ok || !ReadLine(f, line)) return void(ok = false);
        char buf[256];
        if (std::sscanf(line.c_str(), "%255s", buf) != 1) return void(ok = false);
        size_t len = std::strlen(buf);
        if (len > size - 1) len = size - 1;
        std::memcpy(dst, buf, len);
        dst[len] = 0;
    };
    auto integer = [&](int& v) {
        if (!ok || !ReadLine(f, line) || !ParseInt(line, v)) ok = false;
    };
    auto number = [&](double& v) {
        if (!ok || !ReadLine(f, line) || !ParseDouble(line, v)) ok = false;
    };
    // Keeps the whole line, spaces included, cut to Size - 1; a line shorter than MinLen fails.
    auto format = [&](char* dst, size_t size, size_t minLen) {
        if (!ok || !ReadLine(f, line) || line.size() < minLen) return void(ok = false);
        size_t len = line.size() > size - 1 ? size - 1 : line.size();
        std::memcpy(dst, line.data(), len);
        dst[len] = 0;
    };
    // Takes the lines that have no field in Options, where WriteInit writes zeros.
    int placeholder = 0;
    word(o.DataFile, sizeof o.DataFile);
    word(o.GridFile, sizeof o.GridFile);
    for (int* v : {&o.UseGradients, &o.NonFunctional, &o.Density, &o.TriangularGrid, &o.Columns,
                   &o.Rows, &o.NonNegative, &o.ValueOnly, &placeholder, &o.SlopeAspect, &o.Radians,
                   &o.OptimiseSpeed})
        integer(*v);
    for (double* v : {&o.RowDirection, &o.Tautness1, &o.Tautness2, &o.XScale, &o.YScale,
                      &o.ZScale, &o.XMin, &o.YMin, &o.XMax, &o.YMax, &o.XMargin, &o.YMargin,
                      &o.NullValue})
        number(*v);
    for (int* v : {&o.Extrapolate, &placeholder, &placeholder, &placeholder, &placeholder,
                   &o.Reserved})
        integer(*v);
    format(o.FormatXY, sizeof o.FormatXY, 4);
    format(o.FormatXYZ, sizeof o.FormatXYZ, 6);
    format(o.FormatValue, sizeof o.FormatValue, 2);
    format(o.FormatValueAspectSlope, sizeof o.FormatValueAspectSlope, 6);
    format(o.FormatXYZOut, sizeof o.FormatXYZOut, 6);
    format(o.FormatXYZAspectSlope, sizeof o.FormatXYZAspectSlope, 10);
    // Lines after the last format are never read.
    std::fclose(f);
    return ok;
}

} // namespace

// A null ErrorText writes nothing; otherwise the buffer must hold 121 bytes, since up to 120
// characters and a terminator are written.
void WriteMessage(char* errorText, int id, const char* arg) {
    if (!errorText) return;
    const char* text = "";
    for (const auto& m : kMessages)
        if (m.id == id) text = m.text;
    char buf[512];
    // A text without %s is printed through "%s", so any other % in it is never taken as a
    // conversion.
    if (std::strstr(text, "%s"))
        std::snprintf(buf, sizeof buf, text, arg ? arg : "");
    else
        std::snprintf(buf, sizeof buf, "%s", text);
    size_t len = std::strlen(buf);
    if (len > 120) len = 120;
    std::memcpy(errorText, buf, len);
    errorText[len] = 0;
}

// Dx and Dy are the node spacings; 1e-8 is added to the maximum before dividing. With XMin 1, XMax
// 10 and 5 columns, Dx = (9 + 1e-8) / 4 = 2.25000000025. CheckOptionRanges rejects fewer than 2
// columns or rows, for which the divisor would be 0 or negative.
void DeriveSteps(Options& o) {
    o.ScaleFlag = o.XScale != 1 || o.YScale != 1 || o.ZScale != 1;
    o.Dx = (o.XMax + 1e-8 - o.XMin) / (o.Columns - 1);
    o.Dy = (o.YMax + 1e-8 - o.YMin) / (o.Rows - 1);
}

// The checks run in this order, and the first one that fails supplies the message.
bool CheckOptionRanges(const Options& o, char* errorText) {
    if (o.Columns < 2 || o.Rows < 2) {
        WriteMessage(errorText, MsgGridSize);
        return false;
    }
    // Written negated so that a NaN bound also fails.
    if (!(o.XMax > o.XMin) || !(o.YMax > o.YMin)) {
        WriteMessage(errorText, MsgWindow);
        return false;
    }
    if (o.XScale == 0 || o.YScale == 0 || o.ZScale == 0) {
        WriteMessage(errorText, MsgScale);
        return false;
    }
    return true;
}

namespace {

// No number printed as a double needs a wider field or more digits than this;
// a larger width or precision only makes printf build huge lines.
constexpr int kMaxFieldDigits = 64;

// Steps over a run of digits; false when it gives more than kMaxFieldDigits.
bool SkipFieldNumber(const char*& p, bool limited) {
    // Value stops growing once it passes kMaxFieldDigits, so a long run of digits cannot overflow.
    // Unlimited input widths are skipped whatever their size, while on output "%999f" fails.
    long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (value <= kMaxFieldDigits) value = value * 10 + (*p - '0');
    return !limited || value <= kMaxFieldDigits;
}

} // namespace

// Formats come from the caller's record or the options file: only
// conversions of doubles (and, on input, skipped fields) are let through to
// the run-time's scanf and printf.
bool CheckFormat(const char* fmt, int count, bool input) {
    // Counts the conversions that store a value; the format passes only when that count equals
    // Count. For input "%lf%lf%*s" with Count 2, the two %lf are counted and %*s is skipped, so it
    // passes. Output formats may carry flags, a width and a precision of at most 64.
    int assigned = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        bool suppressed = false;
        if (input && *p == '*') {
            suppressed = true;
            ++p;
        }
        if (!input)
            while (*p && std::strchr("-+ #0", *p)) ++p;
        if (!SkipFieldNumber(p, !input)) return false;
        if (!input && *p == '.') {
            ++p;
            if (!SkipFieldNumber(p, true)) return false;
        }
        bool longFlag = false;
        if (*p == 'l') {
            longFlag = true;
            ++p;
        }
        // A format ending after % or its modifiers fails here, so the loop never steps past the
        // terminator.
        if (!*p) return false;
        const bool floating = std::strchr("fFeEgGaA", *p) != nullptr;
        if (suppressed) {
            if (!std::strchr("fFeEgGaAdiuoxXsc", *p)) return false;
            continue;
        }
        // Input needs the l, since scanf stores %f into a float; on output any conversion that
        // does not print a floating value fails.
        if (!floating || (input && !longFlag)) return false;
        ++assigned;
    }
    return assigned == count;
}

} // namespace gridder

using namespace gridder;

extern "C" {

// A null record returns 0. Every field is copied, with each text bounded by the size of the
// record's array, and the steps are derived; ranges and formats are not checked here.
GRIDDER_API int32_t SetOptions(const GridOptions* r) {
    if (!r) return 0;
    Options& o = S().opt;
    CopyText(o.DataFile, r->DataFile, sizeof r->DataFile);
    CopyText(o.GridFile, r->GridFile, sizeof r->GridFile);
    o.UseGradients = r->UseGradients;
    o.NonFunctional = r->NonFunctional;
    o.Density = r->Density;
    o.TriangularGrid = r->TriangularGrid;
    o.Columns = r->Columns;
    o.Rows = r->Rows;
    o.NonNegative = r->NonNegative;
    o.ValueOnly = r->ValueOnly;
    o.SlopeAspect = r->SlopeAspect;
    o.Radians = r->Radians;
    o.OptimiseSpeed = r->OptimiseSpeed;
    o.RowDirection = r->RowDirection;
    o.Tautness1 = r->Tautness1;
    o.Tautness2 = r->Tautness2;
    o.XScale = r->XScale;
    o.YScale = r->YScale;
    o.ZScale = r->ZScale;
    o.XMin = r->XMin;
    o.YMin = r->YMin;
    o.XMax = r->XMax;
    o.YMax = r->YMax;
    o.XMargin = r->XMargin;
    o.YMargin = r->YMargin;
    o.NullValue = r->NullValue;
    o.Extrapolate = r->Extrapolate;
    o.Reserved = r->Reserved;
    CopyText(o.FormatXY, r->FormatXY, sizeof r->FormatXY);
    CopyText(o.FormatXYZ, r->FormatXYZ, sizeof r->FormatXYZ);
    CopyText(o.FormatValue, r->FormatValue, sizeof r->FormatValue);
    CopyText(o.FormatValueAspectSlope, r->FormatValueAspectSlope, sizeof r->FormatValueAspectSlope);
    CopyText(o.FormatXYZOut, r->FormatXYZOut, sizeof r->FormatXYZOut);
    CopyText(o.FormatXYZAspectSlope, r->FormatXYZAspectSlope, sizeof r->FormatXYZAspectSlope);
    DeriveSteps(o);
    return 1;
}

// A file that is missing or unreadable part way leaves the options untouched by it and falls back
// to the defaults; the result is 1 in either case.
GRIDDER_API int32_t GetOptions(void) {
    Options& o = S().opt;
    Options read = o;
    if (ReadOptionsFile(read)) {
        o = read;
    } else {
        SetDefaults(o); // NullValue and Reserved keep their values
    }
    DeriveSteps(o);
    return 1;
}

// Doubles are written with %e, which keeps seven significant digits: 0.123456789 is written as
// 1.234568e-01 and read back as that. A name containing spaces is read back only up to its first
// space. The result is 1 only when no write failed and the file closed cleanly.
GRIDDER_API int32_t WriteInit(void) {
    const Options& o = S().opt;
    FILE* f = std::fopen("surfopt.ini", "w");
    if (!f) return 0;
    std::fprintf(f, "%s\n%s\n", o.DataFile, o.GridFile);
    for (int v : {o.UseGradients, o.NonFunctional, o.Density, o.TriangularGrid, o.Columns,
                  o.Rows, o.NonNegative, o.ValueOnly, 0, o.SlopeAspect, o.Radians,
                  o.OptimiseSpeed})
        std::fprintf(f, "%5d\n", v);
    for (double v : {o.RowDirection, o.Tautness1, o.Tautness2, o.XScale, o.YScale, o.ZScale,
                     o.XMin, o.YMin, o.XMax, o.YMax, o.XMargin, o.YMargin, o.NullValue})
        std::fprintf(f, "%e\n", v);
    // These zeros fill the lines that ReadOptionsFile reads into its placeholder.
    for (int v : {o.Extrapolate, 0, 0, 0, 0, o.Reserved}) std::fprintf(f, "%5d\n", v);
    for (const char* s : {o.FormatXY, o.FormatXYZ, o.FormatValue, o.FormatValueAspectSlope,
                          o.FormatXYZOut, o.FormatXYZAspectSlope})
        std::fprintf(f, "%s\n", s);
    const bool ok = std::ferror(f) == 0;
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}

} // extern "C"
