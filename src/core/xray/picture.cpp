/*
 * Finds the span of a picture's grey values and chooses its opening window.
 */
#include "core/xray/picture.h"

#include <algorithm>

namespace xray {

std::pair<int, int> Picture::range() const {
    if (colour || (grey.empty() && grey8.empty())) return {0, max_value()};
    if (!grey8.empty()) {
        const auto [low, high] = std::minmax_element(grey8.begin(), grey8.end());
        return {int(*low), int(*high)};
    }
    const auto [low, high] = std::minmax_element(grey.begin(), grey.end());
    return {int(*low), int(*high)};
}

Window default_window(const Picture& picture) {
    if (picture.window) return *picture.window;
    if (picture.colour || picture.bits <= 8) return Window{.centre = 128, .width = 256};
    const auto [low, high] = picture.range();
    const double width = std::max(2, high - low + 1);
    // The added half is what level_of() takes off again: values 100 to 300 give centre 200.5 and
    // width 201, which puts 100 at black and 300 at white.
    return Window{.centre = (low + high) / 2.0 + 0.5, .width = width};
}

}  // namespace xray
