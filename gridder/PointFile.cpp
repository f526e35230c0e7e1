// Reading the input point file. The run-time's scanf reads a few hundred
// thousand numbers slowly; where the record format is one that only skips
// blanks and reads whole numbers, the file is read in one piece and its
// numbers converted directly. Anything that scanf might read differently
// (a width, a literal, a word where a number belongs, a number with trailing
// characters) sends the whole file through scanf instead.
#include "gridder/GridderInternal.h"

#include "common/Parallel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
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

// Character classes of the C locale, looked up rather than asked of the
// locale for every character.
struct CharClasses {
    bool blank[256] = {};
    bool numeric[256] = {};
    CharClasses() {
        for (const char* c = " \t\n\v\f\r"; *c; ++c) blank[static_cast<unsigned char>(*c)] = true;
        for (const char* c = "0123456789+-.eE"; *c; ++c) numeric[static_cast<unsigned char>(*c)] = true;
    }
};
const CharClasses kClasses;

inline bool Blank(char c) { return kClasses.blank[static_cast<unsigned char>(c)]; }

// A whole token made of digits, signs, points and exponents that converts
// completely; anything else is left to scanf.
bool WholeNumber(const char* begin, const char* end, double& value) {
    for (const char* p = begin; p < end; ++p)
        if (!kClasses.numeric[static_cast<unsigned char>(*p)]) return false;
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

// The tokens of one piece of the text: each one's number, or NaN where it is
// not a whole number (a number never converts to NaN here: letters are not
// let through).
void Tokens(const char* p, const char* end, std::vector<double>& out) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (;;) {
        while (p < end && Blank(*p)) ++p;
        if (p == end) return;
        const char* token = p;
        while (p < end && !Blank(*p)) ++p;
        double v;
        Push(out, WholeNumber(token, p, v) ? v : none, MsgRawData);
    }
}

// The numbers of every record into Values (Want per record); false when a
// token needs scanf's own reading. The text is cut at blanks into pieces
// whose tokens are converted on every core; the directives then walk the
// tokens in order.
bool ReadSimple(const std::string& data, const std::vector<Directive>& dirs, int want,
                std::vector<double>& values) {
    const char* const begin = data.data();
    const char* const end = begin + data.size();
    const int workers = ThreadCount();
    const size_t target = std::max<size_t>(1 << 16, data.size() / (static_cast<size_t>(workers) * 4) + 1);
    std::vector<const char*> cuts{begin};
    while (cuts.back() < end) {
        const char* c = cuts.back() + std::min<size_t>(target, static_cast<size_t>(end - cuts.back()));
        while (c < end && !Blank(*c)) ++c; // a token is never cut
        cuts.push_back(c);
    }
    const int pieces = static_cast<int>(cuts.size()) - 1;
    std::vector<std::vector<double>> tokens(static_cast<size_t>(std::max(pieces, 0)));
    o4::ParallelFor(pieces, workers, [&](int64_t i, int) {
        tokens[static_cast<size_t>(i)].reserve(static_cast<size_t>(cuts[i + 1] - cuts[i]) / 8 + 4);
        Tokens(cuts[i], cuts[i + 1], tokens[static_cast<size_t>(i)]);
    });
    size_t total = 0;
    for (const std::vector<double>& t : tokens) total += t.size();
    try {
        values.reserve(total);
    } catch (...) {
        throw AllocFailure{MsgRawData};
    }
    size_t d = 0;
    int assigned = 0;
    for (std::vector<double>& piece : tokens) {
        for (double v : piece) {
            const Directive dir = dirs[d];
            if (dir != Directive::SkipWord) {
                if (std::isnan(v)) return false;
                if (dir == Directive::Assign) {
                    values.push_back(v);
                    ++assigned;
                }
            }
            if (++d == dirs.size()) {
                d = 0;
                assigned = 0;
            }
        }
        std::vector<double>().swap(piece);
    }
    // End of the file inside a record: scanf still counts the numbers it
    // assigned, but a record short of Want ends the reading.
    if (d != 0 && assigned != want) values.resize(values.size() - static_cast<size_t>(assigned));
    return true;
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
