/*
 * Turns a plant text file into triangles. ParsePlant reads the numbers, the axiom and the rules,
 * and ExpandPlant rewrites the axiom one generation at a time, choosing at random among
 * alternative rules. BuildTriangles then walks the result with a 3D turtle: it emits six-sided
 * prisms for drawn segments and triangle fans for polygons into a fixed buffer. GrowPlant chains
 * the three stages and passes one Random through all of them, so rule choices and '~' jitter
 * repeat for a given seed. Limits bound every stage, and any failure leaves the buffer with Count
 * 0.
 */
#include "platform/lparser/LSystem.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace lparser {

// One splitmix64 step: the state advances by a fixed constant and the result is mixed from it, so
// the output depends only on the seed and the number of calls.
uint64_t Random::Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Drops the low 11 bits and scales the rest, so the result stays below 1.
double Random::Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }

namespace {

constexpr double Pi = 3.14159265358979323846;
// Symbols accepted besides letters; this set includes the double quote and the apostrophe, which
// scale the length.
constexpr const char* CommandSymbols = "+-&^<>\\/|$~[]%{.}!?\"';:";

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Printable ASCII is quoted and every other byte is shown in hex, so error text never carries
// control bytes. For example, byte 0x80 reads "0x80".
std::string Describe(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    char text[16];
    if (u >= 0x21 && u < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", c);
    else
        std::snprintf(text, sizeof text, "0x%02X", u);
    return text;
}

std::string AtLine(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Whole-string number in "." notation, independent of the locale.
bool ParseNumber(std::string_view s, double& value) {
    // from_chars does not accept a leading '+', so it is stripped here. The whole view must be
    // consumed, so "1.5x" fails, and "inf" and "nan" are rejected by the finiteness check.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// Each letter or command character becomes one token, optionally followed by "(number)". For
// example, "F(2.5)+" gives F with parameter 2.5, then '+' without one.
bool ParseSymbols(std::string_view s, int line, TokenString& out, std::string& error) {
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        // Checked before the letter test, because 't' is a letter and would otherwise be accepted.
        if (c == 't') {
            error = AtLine(line, "the gravity symbol 't' is not supported");
            return false;
        }
        // The zero check is needed because strchr also finds the string's terminator when
        // searching for '\0'.
        if (c == 0 || (!IsLetter(c) && !std::strchr(CommandSymbols, c))) {
            error = AtLine(line, "unknown symbol " + Describe(c));
            return false;
        }
        Token token;
        token.Symbol = c;
        ++i;
        if (i < s.size() && s[i] == '(') {
            // The parameter runs to the first ')', so nested parentheses are not possible.
            std::size_t close = s.find(')', i + 1);
            double value = 0;
            if (close == std::string_view::npos) {
                error = AtLine(line, "parameter of " + Describe(c) + " is not closed");
                return false;
            }
            // The 3.0e38 bound keeps the value inside float range, so the float conversion below
            // stays finite.
            if (!ParseNumber(s.substr(i + 1, close - i - 1), value) || std::fabs(value) > 3.0e38) {
                error = AtLine(line, "bad parameter of " + Describe(c));
                return false;
            }
            token.HasParam = true;
            token.Param = static_cast<float>(value);
            i = close + 1;
        }
        out.push_back(token);
    }
    return true;
}

struct Vec {
    double X = 0, Y = 0, Z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
Vec operator-(Vec a, Vec b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
Vec operator*(Vec a, double s) { return {a.X * s, a.Y * s, a.Z * s}; }
Vec operator-(Vec a) { return {-a.X, -a.Y, -a.Z}; }
double Dot(Vec a, Vec b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
Vec Cross(Vec a, Vec b) { return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X}; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }

// Heading H, left L and up U form a right-handed frame with U = H x L.
struct Turtle {
    // The turtle starts at the origin heading along +Z, with L = +X and U = +Y, which satisfies U
    // = H × L. Length is the step length, Thickness a percentage of it, Angle in degrees, and
    // Color an index from 0 to 15.
    Vec P;
    Vec H{0, 0, 1};
    Vec L{1, 0, 0};
    Vec U{0, 1, 0};
    double Length = 1;
    double Thickness = 0;
    double Angle = 0;
    int Color = 0;

    // Turns A towards B by Degrees within their plane, then squares the frame
    // up again so that long strings do not drift.
    void Rotate(Vec& a, Vec& b, double degrees) {
        double r = degrees * (Pi / 180.0), c = std::cos(r), s = std::sin(r);
        // Both new vectors are computed from the old ones before either is assigned; updating a
        // first would feed the turned a into b.
        Vec na = a * c + b * s, nb = b * c - a * s;
        a = na;
        b = nb;
        Orthonormalize();
    }
    // Normalises H, removes H's component from L and normalises L, then rebuilds U as H × L.
    // Zero-length vectors are left as they are rather than divided by zero.
    void Orthonormalize() {
        double h = lparser::Length(H);
        if (h > 0) H = H * (1.0 / h);
        Vec l = L - H * Dot(L, H);
        double n = lparser::Length(l);
        if (n > 0) L = l * (1.0 / n);
        U = Cross(H, L);
    }
};

// NaN fails the comparison, so a NaN coordinate is also reported as out of range.
bool InFloatRange(double v) { return std::fabs(v) <= static_cast<double>(FLT_MAX); }

// Maps any int, including negatives, to 0 to 15: for example, −1 gives 15.
int ColorIndex(int color) { return ((color % 16) + 16) % 16; }

class Output {
public:
    // Construction resets the count and the Z range, so every build starts from an empty buffer.
    Output(TLParserBuffer& buffer, int32_t max) : Buffer(buffer), Max(max) {
        Buffer.Count = 0;
        Buffer.MinZ = 0;
        Buffer.MaxZ = 0;
    }
    bool Full() const { return Buffer.Count >= Max; }
    // False when a coordinate leaves the float range.
    bool Add(int color, const Vec& a, const Vec& b, const Vec& c) {
        // A full buffer drops triangles silently and still reports success; the build loop stops
        // on Full.
        if (Full()) return true;
        TLParserTriangle& t = Buffer.Triangles[Buffer.Count];
        t.ColorIndex = ColorIndex(color);
        const Vec* v[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            const Vec& p = *v[k];
            // On failure, the slot may be partly written, but Count is not advanced, so the
            // triangle does not count.
            if (!InFloatRange(p.X) || !InFloatRange(p.Y) || !InFloatRange(p.Z)) return false;
            TLParserVertex& out = t.Vertices[k];
            out.X = static_cast<float>(p.X);
            out.Y = static_cast<float>(p.Y);
            out.Z = static_cast<float>(p.Z);
        }
        for (int k = 0; k < 3; ++k) {
            float z = t.Vertices[k].Z;
            // The first vertex of the first triangle seeds both MinZ and MaxZ, so the range is not
            // pinned to the initial zero.
            if (Buffer.Count == 0 && k == 0) Buffer.MinZ = Buffer.MaxZ = z;
            if (z < Buffer.MinZ) Buffer.MinZ = z;
            if (z > Buffer.MaxZ) Buffer.MaxZ = z;
        }
        ++Buffer.Count;
        return true;
    }

private:
    TLParserBuffer& Buffer;
    int32_t Max;
};

struct Polygon {
    // Taken from the turtle when '{' opens the polygon; later 'c' changes do not recolour it.
    int Color = 0;
    std::vector<Vec> Vertices;
};

} // namespace

// Works line by line. Text after '#' is dropped and all whitespace inside a line is removed, so "F
// F" reads as "FF". Fields come in order: recursion depth, angle, thickness, axiom, then rules
// until a line starting with '@'.
bool ParsePlant(std::string_view text, const Limits& limits, PlantFile& plant, std::string& error) {
    plant = PlantFile();
    int field = 0; // 0..2 numbers, 3 axiom, 4 rules
    int line = 0;
    std::size_t pos = 0;
    std::string clean;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // The position moves past the newline, and the loop ends once it passes the text's end.
        pos = end + 1;
        ++line;
        std::size_t hash = raw.find('#');
        if (hash != std::string_view::npos) raw = raw.substr(0, hash);
        clean.clear();
        for (char c : raw)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') clean += c;
        // Blank and comment-only lines do not advance the field.
        if (clean.empty()) continue;

        if (clean.front() == '@') {
            if (field < 4) {
                error = AtLine(line, "end mark before the axiom");
                return false;
            }
            // Rules are optional, and anything after the end mark is never read.
            return true;
        }
        if (field < 3) {
            double value = 0;
            if (!ParseNumber(clean, value)) {
                static const char* names[] = {"recursion depth", "angle", "thickness"};
                error = AtLine(line, std::string("expected the ") + names[field] + ", found \"" + clean + "\"");
                return false;
            }
            if (field == 0) {
                // The floor test rejects fractions such as 2.5 as well as values outside the
                // range.
                if (value < 0 || value > limits.MaxRecursion || value != std::floor(value)) {
                    error = AtLine(line, "recursion depth must be a whole number from 0 to " +
                                             std::to_string(limits.MaxRecursion));
                    return false;
                }
                plant.Recursion = static_cast<int>(value);
            } else if (field == 1) {
                plant.Angle = value;
            } else {
                if (value < 0) {
                    error = AtLine(line, "thickness must not be negative");
                    return false;
                }
                plant.Thickness = value;
            }
            ++field;
            continue;
        }
        if (field == 3) {
            if (!ParseSymbols(clean, line, plant.Axiom, error)) return false;
            ++field;
            continue;
        }
        std::size_t eq = clean.find('=');
        if (eq == std::string::npos) {
            error = AtLine(line, "expected a rule \"X=...\" or the end mark @");
            return false;
        }
        // The '=' must be the second character, as in "F=F[+F]F".
        if (eq != 1 || !IsLetter(clean[0])) {
            error = AtLine(line, "a rule must start with one letter and '='");
            return false;
        }
        TokenString successor;
        // Parsing the single letter applies the same checks as the successor, such as rejecting
        // 't'; the token itself is then discarded.
        if (!ParseSymbols(std::string_view(clean).substr(0, 1), line, successor, error)) return false;
        successor.clear();
        if (!ParseSymbols(std::string_view(clean).substr(2), line, successor, error)) return false;
        // Repeated rules for one letter collect here as alternatives, and ExpandPlant picks one at
        // random. The letter index is below 128.
        plant.Rules[static_cast<unsigned char>(clean[0])].push_back(std::move(successor));
    }
    error = "the file ends without the end mark @ (truncated?)";
    return false;
}

bool ExpandPlant(const PlantFile& plant, const Limits& limits, Random& random, TokenString& result,
                 std::string& error) {
    result = plant.Axiom;
    if (result.size() > limits.MaxTokens) {
        error = "the axiom is too long";
        return false;
    }
    TokenString next;
    std::size_t work = 0;
    for (int generation = 0; generation < plant.Recursion; ++generation) {
        bool rewritten = false;
        next.clear();
        for (const Token& token : result) {
            // Masking keeps the index within the 128 rule slots for any byte.
            const auto& alternatives = plant.Rules[static_cast<unsigned char>(token.Symbol) & 0x7F];
            if (alternatives.empty()) {
                if (next.size() >= limits.MaxTokens) {
                    error = "the expanded string exceeds " + std::to_string(limits.MaxTokens) + " symbols";
                    return false;
                }
                next.push_back(token);
                continue;
            }
            rewritten = true;
            std::size_t pick = 0;
            // The generator is drawn only when there is a choice, so plants with single rules
            // leave the sequence untouched for '~'.
            if (alternatives.size() > 1) pick = static_cast<std::size_t>(random.Next() % alternatives.size());
            const TokenString& successor = alternatives[pick];
            // Written as a subtraction so the check cannot overflow; next.size() never exceeds
            // MaxTokens at this point.
            if (successor.size() > limits.MaxTokens - next.size()) {
                error = "the expanded string exceeds " + std::to_string(limits.MaxTokens) + " symbols";
                return false;
            }
            next.insert(next.end(), successor.begin(), successor.end());
        }
        if (!rewritten) break; // nothing left to rewrite: further generations change nothing
        // Counts every symbol written across generations. With axiom "F", rule "F=FF" and depth 3,
        // the sizes are 2, 4 and 8, so work reaches 14.
        work += next.size();
        if (work > limits.MaxWork) {
            error = "rewriting needs more than " + std::to_string(limits.MaxWork) + " symbols";
            return false;
        }
        // Swapping lets next keep its capacity for the following generation. On any error the
        // result remains the last complete generation.
        result.swap(next);
    }
    return true;
}

bool BuildTriangles(const PlantFile& plant, const TokenString& symbols, const Limits& limits,
                    Random& random, int32_t maxTriangles, TLParserBuffer& buffer, std::string& error) {
    Output out(buffer, maxTriangles);
    Turtle turtle;
    turtle.Thickness = plant.Thickness;
    turtle.Angle = plant.Angle;
    std::vector<Turtle> branches;
    std::vector<Polygon> polygons;
    // A fan of n vertices gives n − 2 triangles, so maxTriangles + 2 vertices are already enough
    // to fill the buffer.
    const std::size_t maxPolygonVertices = static_cast<std::size_t>(maxTriangles) + 2;
    const char* outOfRange = "coordinates leave the float range";

    // Moves the turtle by length and draws a prism of PrismSides sides around the step. The radius
    // comes from the turtle's current Length, not the step: Thickness 10 with Length 1 gives 0.05.
    auto segment = [&](double length) -> bool {
        Vec start = turtle.P;
        Vec end = start + turtle.H * length;
        double radius = turtle.Thickness / 100.0 * turtle.Length / 2.0;
        turtle.P = end;
        // The position has already moved, so a zero, negative or NaN radius still advances without
        // drawing.
        if (!(radius > 0)) return true;
        Vec offset[PrismSides];
        for (int k = 0; k < PrismSides; ++k) {
            double a = 2.0 * Pi * k / PrismSides;
            // The offsets form a ring in the L–U plane, across the heading.
            offset[k] = (turtle.L * std::cos(a) + turtle.U * std::sin(a)) * radius;
        }
        for (int k = 0; k < PrismSides; ++k) {
            int n = (k + 1) % PrismSides;
            Vec s0 = start + offset[k], s1 = start + offset[n], e0 = end + offset[k], e1 = end + offset[n];
            // Each side is two triangles, so a whole segment writes 12, unless the buffer fills
            // first.
            if (!out.Add(turtle.Color, s0, s1, e1) || !out.Add(turtle.Color, s0, e1, e0)) return false;
        }
        return true;
    };

    for (std::size_t i = 0; i < symbols.size() && !out.Full(); ++i) {
        const Token& t = symbols[i];
        // A parameter on a turning symbol replaces the turtle's angle for that one turn only.
        const double angle = t.HasParam ? t.Param : turtle.Angle;
        switch (t.Symbol) {
        case 'F':
        case 'Z': {
            double length = t.HasParam ? t.Param : turtle.Length;
            if (t.Symbol == 'Z') length /= 2;
            if (!segment(length)) {
                error = outOfRange;
                return false;
            }
            break;
        }
        case 'f':
        case 'g':
        case 'z': {
            double length = t.HasParam ? t.Param : turtle.Length;
            if (t.Symbol == 'z') length /= 2;
            turtle.P = turtle.P + turtle.H * length;
            break;
        }
        // '+' and '-' turn in the heading–left plane, '&' and '^' in the heading–up plane, and
        // '\\', '/', '<' and '>' roll in the left–up plane.
        case '+': turtle.Rotate(turtle.H, turtle.L, angle); break;
        case '-': turtle.Rotate(turtle.H, turtle.L, -angle); break;
        case '&': turtle.Rotate(turtle.H, turtle.U, -angle); break;
        case '^': turtle.Rotate(turtle.H, turtle.U, angle); break;
        case '<':
        case '\\': turtle.Rotate(turtle.L, turtle.U, angle); break;
        case '>':
        case '/': turtle.Rotate(turtle.L, turtle.U, -angle); break;
        case '|':
            // Negating both H and L keeps U = H × L, so this is a half turn about U.
            turtle.H = -turtle.H;
            turtle.L = -turtle.L;
            break;
        case '$': {
            // Rolls the turtle so L lies perpendicular to the Z axis, keeping L's side. It is
            // skipped when the heading is nearly parallel to Z, because the cross product then
            // vanishes.
            Vec l = Cross(Vec{0, 0, 1}, turtle.H);
            double n = Length(l);
            if (n > 1e-9) {
                l = l * (1.0 / n);
                if (Dot(l, turtle.L) < 0) l = -l;
                turtle.L = l;
                turtle.Orthonormalize();
            }
            break;
        }
        case '~': {
            double a = angle;
            // Three random turns, each up to ±angle, about the three axes. Each draw advances the
            // shared generator.
            turtle.Rotate(turtle.H, turtle.L, (2 * random.Unit() - 1) * a);
            turtle.Rotate(turtle.H, turtle.U, (2 * random.Unit() - 1) * a);
            turtle.Rotate(turtle.L, turtle.U, (2 * random.Unit() - 1) * a);
            break;
        }
        case '[':
            if (branches.size() >= limits.MaxBranchDepth) {
                error = "branches nested deeper than " + std::to_string(limits.MaxBranchDepth);
                return false;
            }
            // The whole turtle is saved, including colour, thickness, length and angle.
            branches.push_back(turtle);
            break;
        case ']':
            // A ']' with nothing open is ignored.
            if (!branches.empty()) {
                turtle = branches.back();
                branches.pop_back();
            }
            break;
        case '%': {
            // Skip to the ] that closes the current branch and let it pop.
            std::size_t depth = 0;
            // For "[F%G[H]K]L", the scan passes over G, [H] and K and stops just before the outer
            // ']'. That ']' then restores the turtle. Without a closing ']', the rest of the
            // string is skipped.
            while (i + 1 < symbols.size()) {
                char s = symbols[i + 1].Symbol;
                if (s == ']' && depth == 0) break;
                if (s == '[') ++depth;
                if (s == ']') --depth;
                ++i;
            }
            break;
        }
        case '{':
            if (polygons.size() >= limits.MaxPolygonDepth) {
                error = "polygons nested deeper than " + std::to_string(limits.MaxPolygonDepth);
                return false;
            }
            polygons.push_back(Polygon{turtle.Color, {}});
            break;
        case '.':
            // Vertices outside a polygon, or beyond the vertex cap, are ignored.
            if (!polygons.empty() && polygons.back().Vertices.size() < maxPolygonVertices)
                polygons.back().Vertices.push_back(turtle.P);
            break;
        case '}':
            if (!polygons.empty()) {
                Polygon p = std::move(polygons.back());
                polygons.pop_back();
                // Fan from vertex 0: with n vertices, k runs from 1 to n − 2, so fewer than three
                // vertices give nothing. Polygons still open when the string ends are dropped.
                for (std::size_t k = 1; k + 1 < p.Vertices.size(); ++k) {
                    if (!out.Add(p.Color, p.Vertices[0], p.Vertices[k], p.Vertices[k + 1])) {
                        error = outOfRange;
                        return false;
                    }
                }
            }
            break;
        case 'c':
            if (t.HasParam)
                turtle.Color = ColorIndex(static_cast<int>(std::fmod(std::trunc(t.Param), 16.0)));
            else
                turtle.Color = ColorIndex(turtle.Color + 1);
            break;
        // Without a parameter, '!' scales thickness to 70% and '?' undoes that; with one, the
        // value is set directly.
        case '!': turtle.Thickness = t.HasParam ? t.Param : turtle.Thickness * 0.7; break;
        case '?': turtle.Thickness = t.HasParam ? t.Param : turtle.Thickness / 0.7; break;
        // For length and angle, a parameter is a factor rather than a new value.
        case '"': turtle.Length *= t.HasParam ? t.Param : 1.1; break;
        case '\'': turtle.Length *= t.HasParam ? t.Param : 0.9; break;
        case ';': turtle.Angle *= t.HasParam ? t.Param : 1.1; break;
        case ':': turtle.Angle *= t.HasParam ? t.Param : 0.9; break;
        // Letters without a turtle meaning only drive rewriting.
        default: break; // placeholder letters
        }
    }
    // A string that parses and expands but draws nothing is still a failure.
    if (buffer.Count == 0) {
        error = "the plant has no triangles";
        return false;
    }
    return true;
}

bool GrowPlant(const char* fileName, int32_t seed, int32_t maxTriangles, TLParserBuffer& buffer,
               std::string& error, const Limits& limits) {
    // Cleared first, so every early return leaves an empty buffer.
    buffer.Count = 0;
    buffer.MinZ = 0;
    buffer.MaxZ = 0;
    if (!fileName || !*fileName) {
        error = "no file name";
        return false;
    }
    if (maxTriangles <= 0) {
        error = "no room for triangles";
        return false;
    }
    // The cap keeps the Output index within the buffer's fixed triangle array.
    if (maxTriangles > LPARSER_MAX_TRIANGLES) maxTriangles = LPARSER_MAX_TRIANGLES;
    try {
        std::string path = std::string(fileName) + ".ls";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            error = "cannot open the file";
            return false;
        }
        // Reading one byte more than the limit detects an oversized file without asking for its
        // size.
        std::string text(limits.MaxFileBytes + 1, '\0');
        std::size_t got = std::fread(text.data(), 1, text.size(), f);
        bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) {
            error = "cannot read the file";
            return false;
        }
        if (got > limits.MaxFileBytes) {
            error = "the file is larger than " + std::to_string(limits.MaxFileBytes) + " bytes";
            return false;
        }
        text.resize(got);

        PlantFile plant;
        TokenString symbols;
        // The same seed and file always give the same triangles, because every random choice comes
        // from this one generator.
        Random random(static_cast<uint32_t>(seed));
        // Short-circuits: each stage runs only if the previous one succeeded, and the first
        // failure leaves its message in error.
        if (ParsePlant(text, limits, plant, error) && ExpandPlant(plant, limits, random, symbols, error) &&
            BuildTriangles(plant, symbols, limits, random, maxTriangles, buffer, error))
            return true;
    } catch (const std::bad_alloc&) {
        // Very long expansions can exhaust memory before the token limits are reached.
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Every failure path ends here, so partial triangles are never reported.
    buffer.Count = 0;
    buffer.MinZ = 0;
    buffer.MaxZ = 0;
    return false;
}

} // namespace lparser
