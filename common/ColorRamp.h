#pragma once
// Height colouring of the map: the colour ramp of "config.ini" (water and the
// eleven entries "000" to "100") and the spectrum colouring.
#include <QString>

#include <array>
#include <cmath>
#include <limits>
#include <cstdint>

namespace o4 {

struct TRampColor {
    float R = 0; // 0..1
    float G = 0;
    float B = 0;
};

class TColorRamp {
public:
    static constexpr int EntryCount = 12; // water, then "000" .. "100"

    TColorRamp(); // the default colours

    // Reads section "colors" of the ini file; a missing file or key keeps the default.
    void LoadColorRamp(const QString& fileName);

    // The colour at fraction F of the height range: "000" at or below 0, "100"
    // at or above 1, linear between neighbouring entries otherwise.
    // Inline: the map colours every point of the grid with it.
    TRampColor RampColor(double f) const {
        if (std::isnan(f)) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            return {nan, nan, nan}; // the caller's conversion to a pixel fails
        }
        if (f >= 1) return Entry(10);
        if (f <= 0) return Entry(0);
        // 0 < f < 1, so 10 f lies below 10 and k + 1 names an entry.
        const double tenF = 10 * f;
        const int k = int(tenF); // truncates, tenF being positive
        const float w = float(tenF - k);
        const TRampColor& a = m_entries[size_t(k) + 1];
        const TRampColor& b = m_entries[size_t(k) + 2];
        return {(1 - w) * a.R + w * b.R, (1 - w) * a.G + w * b.G, (1 - w) * a.B + w * b.B};
    }

    // The spectrum colour of a height: red sin(pi t / 2), green sin(pi t),
    // blue cos(pi t / 2) with t the clamped fraction (0 when max equals min).
    static TRampColor SpectrumColor(double height, double minHeight, double maxHeight);

    const TRampColor& Water() const { return m_entries[0]; }
    // Height entry 0 ("000") to 10 ("100").
    const TRampColor& Entry(int index) const { return m_entries.at(index + 1); }

    static const char* const Keys[EntryCount];           // "water", "000", ... "100"
    static const uint32_t DefaultColors[EntryCount];     // 0x00BBGGRR

private:
    std::array<TRampColor, EntryCount> m_entries;
};

// 0x00BBGGRR to three singles 0..1.
TRampColor RampColorFromColorRef(uint32_t color);

} // namespace o4
