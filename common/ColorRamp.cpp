#include "common/ColorRamp.h"

#include "common/Colors.h"
#include "common/IniFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace o4 {

const char* const TColorRamp::Keys[EntryCount] = {"water", "000", "010", "020", "030", "040",
                                                  "050",   "060", "070", "080", "090", "100"};
const uint32_t TColorRamp::DefaultColors[EntryCount] = {10519140, 5599579, 5084526, 7653814,
                                                        8510414,  10289151, 8706535, 5541815,
                                                        6853042,  8229805, 12565691, 16777215};

TRampColor RampColorFromColorRef(uint32_t color) {
    return {GetRValue(color) / 255.0f, GetGValue(color) / 255.0f, GetBValue(color) / 255.0f};
}

TColorRamp::TColorRamp() {
    for (int i = 0; i < EntryCount; ++i) m_entries[i] = RampColorFromColorRef(DefaultColors[i]);
}

void TColorRamp::LoadColorRamp(const QString& fileName) {
    TIniFile ini(fileName);
    for (int i = 0; i < EntryCount; ++i) {
        int value = ini.ReadInteger("colors", Keys[i], int(DefaultColors[i]));
        m_entries[i] = RampColorFromColorRef(uint32_t(value));
    }
}

TRampColor TColorRamp::SpectrumColor(double height, double minHeight, double maxHeight) {
    double t = 0;
    if (maxHeight != minHeight) t = std::clamp((height - minHeight) / (maxHeight - minHeight), 0.0, 1.0);
    const double pi = std::numbers::pi;
    return {float(std::sin(pi * t / 2)), float(std::sin(pi * t)), float(std::cos(pi * t / 2))};
}

} // namespace o4
