// Node lines without the run-time's printf where the format allows: a fixed
// conversion (%f with an optional width, precision and left flag) of a
// finite value is written from its exact binary value in integers, or by
// to_chars for values beyond them; both give the exactly rounded digits
// printf gives, ties to even included. Every other conversion, flag
// or value goes through snprintf with the whole format.
#include "gridder/GridderInternal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace gridder {

namespace {

// Fixed digits of the largest double (309) with the longest precision the
// format check lets through, and room to spare.
constexpr size_t kFixedBuffer = 512;

bool Digits(const char*& p, int& value) {
    const char* from = p;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 4096) return false;
    }
    return p != from;
}

// The digits of V with Prec decimals, exactly rounded half to even as printf
// rounds them, into Out; -1 when V needs more than 64 bits of digits. V is
// m 2^e: the digits are m 10^Prec 2^e, rounded, in 128-bit integers.
int FixedDigits(double v, int prec, char* out) {
    static const uint64_t kPow10[18] = {1ull,
                                        10ull,
                                        100ull,
                                        1000ull,
                                        10000ull,
                                        100000ull,
                                        1000000ull,
                                        10000000ull,
                                        100000000ull,
                                        1000000000ull,
                                        10000000000ull,
                                        100000000000ull,
                                        1000000000000ull,
                                        10000000000000ull,
                                        100000000000000ull,
                                        1000000000000000ull,
                                        10000000000000000ull,
                                        100000000000000000ull};
    if (prec < 0 || prec > 17) return -1;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((1ull << 52) - 1);
    int e = -1074;
    if (biased != 0) {
        mantissa |= 1ull << 52;
        e = biased - 1075;
    }
    using U128 = unsigned __int128;
    const U128 scaled = static_cast<U128>(mantissa) * kPow10[prec]; // below 2^110
    uint64_t q = 0;
    if (e >= 0) {
        if (e > 10) return -1;
        const U128 x = scaled << e;
        if (x >> 64) return -1;
        q = static_cast<uint64_t>(x);
    } else if (-e < 128) {
        const int shift = -e;
        const U128 quotient = scaled >> shift;
        const U128 rest = scaled & ((static_cast<U128>(1) << shift) - 1);
        const U128 half = static_cast<U128>(1) << (shift - 1);
        if (quotient >> 64) return -1;
        q = static_cast<uint64_t>(quotient);
        if (rest > half || (rest == half && (q & 1))) {
            if (q == UINT64_MAX) return -1;
            ++q;
        }
    } // else below half of the last place: 0
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + q % 10);
        q /= 10;
    } while (q);
    while (n < prec + 1) digits[n++] = '0';
    int len = 0;
    if (negative) out[len++] = '-'; // printf keeps the sign of values that round to 0
    for (int i = n - 1; i >= prec; --i) out[len++] = digits[i];
    if (prec > 0) {
        out[len++] = '.';
        for (int i = prec - 1; i >= 0; --i) out[len++] = digits[i];
    }
    return len;
}

} // namespace

void LineFormat::Compile(const char* fmt, int count) {
    format_ = fmt;
    count_ = count;
    pieces_.clear();
    fast_ = false;
    Piece literal;
    int conversions = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            literal.text.push_back(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            literal.text.push_back('%');
            continue;
        }
        Piece c;
        c.conversion = true;
        while (*p == '-') {
            c.left = true;
            ++p;
        }
        if (std::strchr("+ #0", *p)) return; // printf's own padding and signs
        Digits(p, c.width);
        if (*p == '.') {
            ++p;
            if (!Digits(p, c.precision)) c.precision = 0;
        } else {
            c.precision = 6;
        }
        if (c.width > 4096 || c.precision > 64) return;
        if (*p == 'l') ++p;
        if (*p != 'f' && *p != 'F') return;
        if (!literal.text.empty()) pieces_.push_back(literal);
        literal.text.clear();
        pieces_.push_back(c);
        ++conversions;
    }
    if (!literal.text.empty()) pieces_.push_back(literal);
    fast_ = conversions == count;
}

template <class... A>
void LineFormat::Printf(std::string& out, A... values) const {
    char buf[160];
    const int len = std::snprintf(buf, sizeof buf, format_.c_str(), values...);
    if (len < 0) throw WriteFailure{};
    if (static_cast<size_t>(len) < sizeof buf) {
        out.append(buf, static_cast<size_t>(len));
        return;
    }
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(len) + 1);
    std::snprintf(&out[at], static_cast<size_t>(len) + 1, format_.c_str(), values...);
    out.resize(at + static_cast<size_t>(len));
}

void LineFormat::Append(std::string& out, const double* v) const {
    bool fast = fast_;
    for (int k = 0; k < count_ && fast; ++k) fast = std::isfinite(v[k]);
    if (!fast) {
        switch (count_) {
        case 1: return Printf(out, v[0]);
        case 3: return Printf(out, v[0], v[1], v[2]);
        default: return Printf(out, v[0], v[1], v[2], v[3], v[4]);
        }
    }
    int k = 0;
    for (const Piece& piece : pieces_) {
        if (!piece.conversion) {
            out.append(piece.text);
            continue;
        }
        char buf[kFixedBuffer];
        const double value = v[k++];
        int digits = FixedDigits(value, piece.precision, buf);
        if (digits < 0) {
            const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, piece.precision);
            if (r.ec != std::errc()) throw WriteFailure{};
            digits = static_cast<int>(r.ptr - buf);
        }
        const size_t len = static_cast<size_t>(digits);
        const size_t pad = piece.width > static_cast<int>(len) ? piece.width - len : 0;
        if (!piece.left) out.append(pad, ' ');
        out.append(buf, len);
        if (piece.left) out.append(pad, ' ');
    }
}

} // namespace gridder
