// Reading the input point file. The run-time's scanf reads a few hundred
// thousand numbers slowly; where the record format is one that only skips
// blanks and reads whole numbers, the file is read in one piece and its
// numbers converted directly. Anything that scanf might read differently
// (a width, a literal, a word where a number belongs, a number with trailing
// characters) sends the whole file through scanf instead.
#include "GridderInternal.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace gridder {

namespace {

enum class Directive { Assign, SkipNumber, SkipWord };

// The directives of Fmt, or false when it is not of the simple kind.
bool SimpleDirectives(const char* fmt, std::vector<Directive>& out) {
    out.clear();
    for (const char* p = fmt; *p; ++p) {
        if (std::isspace(static_cast<unsigned char>(*p))) continue;
        if (*p != '%') return false;
        ++p;
        const bool suppressed = *p == '*';
        if (suppressed) ++p;
        const bool longFlag = *p == 'l';
        if (longFlag) ++p;
        if (!*p) return false;
        if (std::strchr("fFeEgGaA", *p)) {
            if (!suppressed && !longFlag) return false;
            out.push_back(suppressed ? Directive::SkipNumber : Directive::Assign);
        } else if (*p == 's' && suppressed && !longFlag) {
            out.push_back(Directive::SkipWord);
        } else {
            return false;
        }
    }
    return !out.empty();
}

bool Blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A whole token made of digits, signs, points and exponents that converts
// completely; anything else is left to scanf.
bool WholeNumber(const char* begin, const char* end, double& value) {
    for (const char* p = begin; p < end; ++p)
        if (!std::strchr("0123456789+-.eE", *p) || *p == 0) return false;
    const char* from = begin;
    if (*from == '+') {
        ++from;
        if (from == end || *from == '+' || *from == '-') return false;
    }
    const auto r = std::from_chars(from, end, value, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end;
}

bool ReadAll(FILE* f, std::string& data) {
    data.clear();
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
    return std::ferror(f) == 0;
}

// The numbers of every record into Values (Want per record); false when a
// token needs scanf's own reading.
bool ReadSimple(const std::string& data, const std::vector<Directive>& dirs, int want,
                std::vector<double>& values) {
    const char* p = data.data();
    const char* const end = p + data.size();
    for (;;) {
        int assigned = 0;
        for (Directive d : dirs) {
            while (p < end && Blank(*p)) ++p;
            if (p == end) {
                // End of the file: scanf still counts the numbers it assigned.
                if (assigned != want) values.resize(values.size() - static_cast<size_t>(assigned));
                return true;
            }
            const char* token = p;
            while (p < end && !Blank(*p)) ++p;
            if (d == Directive::SkipWord) continue;
            double v;
            if (!WholeNumber(token, p, v)) return false;
            if (d == Directive::Assign) {
                Push(values, v, MsgRawData);
                ++assigned;
            }
        }
    }
}

void ScanRecords(FILE* f, const char* fmt, int want, const std::function<void(const double*)>& add) {
    double v[3] = {0, 0, 1};
    // A record that cannot be read completely ends the file.
    while (std::fscanf(f, fmt, &v[0], &v[1], &v[2]) == want) add(v);
}

} // namespace

void ReadRecords(FILE* f, const char* fmt, int want, const std::function<void(const double*)>& add) {
    std::vector<Directive> dirs;
    if (!SimpleDirectives(fmt, dirs) || want < 1 || want > 3) return ScanRecords(f, fmt, want, add);
    std::string data;
    ReadAll(f, data); // a read error ends the file, as it ends scanf
    std::vector<double> values;
    if (ReadSimple(data, dirs, want, values)) {
        for (size_t k = 0; k + static_cast<size_t>(want) <= values.size(); k += want) add(&values[k]);
        return;
    }
    // The same bytes through scanf.
    FILE* copy = fmemopen(data.data(), data.size(), "r");
    if (!copy) throw AllocFailure{MsgRawData};
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{copy};
    ScanRecords(copy, fmt, want, add);
}

} // namespace gridder
