/*
 * Turns a window, gamma and inversion into lookup tables, so that pixels can later be mapped by
 * index alone. Both table makers send each possible value through one curve: window first, then
 * gamma, then inversion. The other two functions convert slider positions to a window and back.
 */
#include "core/xray/levels.h"

#include <algorithm>
#include <cmath>

namespace xray {
namespace {

quint8 level_of(double value, const Levels& levels) {
    // The linear window of grey displays: centre - 0.5 +- (width - 1) / 2 spans black to white.
    const double width = std::max(1.0, levels.window.width);
    const double centre = levels.window.centre - 0.5;
    double t = 0;
    if (width <= 1.0)
        t = value >= centre ? 1.0 : 0.0;
    else
        t = std::clamp((value - centre) / (width - 1.0) + 0.5, 0.0, 1.0);
    const double gamma = levels.gamma > 0.05 ? levels.gamma : 0.05;
    // Works on t within 0..1, so black and white stay put while the middle moves: gamma 2 lifts
    // 0.25 to 0.5.
    if (gamma != 1.0) t = std::pow(t, 1.0 / gamma);
    if (levels.invert) t = 1.0 - t;
    return quint8(std::lround(t * 255.0));
}

}  // namespace

std::vector<quint32> grey_table(int bits, const Levels& levels, quint32 background) {
    const int count = 1 << std::clamp(bits, 1, 16);
    std::vector<quint32> table(std::size_t(count) + 1);
    for (int v = 0; v < count; ++v) {
        const quint32 g = level_of(v, levels);
        table[std::size_t(v)] = 0xff000000u | (g << 16) | (g << 8) | g;
    }
    // Sits at index `count` (256 for 8 bits), the value Renderer stores for grey samples outside
    // the picture.
    table.back() = background;
    return table;
}

std::vector<quint8> channel_table(const Levels& levels) {
    std::vector<quint8> table(256);
    for (int v = 0; v < 256; ++v) table[std::size_t(v)] = level_of(v, levels);
    return table;
}

Window window_from_brightness(int brightness, int contrast, int max_value) {
    const double range = max_value + 1.0;
    // Contrast narrows the window (up to a tenth of the scale) or widens it (up to twice).
    const double c = std::clamp(contrast, -100, 100) / 100.0;
    // On a scale of 256, contrast 50 gives a width of 140.8 and contrast -50 gives 384.
    const double width = c >= 0 ? range * (1.0 - 0.9 * c) : range * (1.0 - c);
    const double centre = range / 2.0 - std::clamp(brightness, -100, 100) / 100.0 * range / 2.0;
    return Window{.centre = centre, .width = width};
}

std::pair<int, int> brightness_from_window(const Window& window, int max_value) {
    const double range = max_value + 1.0;
    const double ratio = window.width / range;
    // Inverts the two branches above: 140.8 / 256 = 0.55, and 0.45 / 0.9 = 0.5, so contrast 50
    // again.
    const double c = ratio <= 1.0 ? (1.0 - ratio) / 0.9 : 1.0 - ratio;
    const double b = (range / 2.0 - window.centre) / (range / 2.0);
    return {int(std::lround(std::clamp(b, -1.0, 1.0) * 100)),
            int(std::lround(std::clamp(c, -1.0, 1.0) * 100))};
}

}  // namespace xray
