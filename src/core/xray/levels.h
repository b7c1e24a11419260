#pragma once
// How grey values become what is shown: a window (brightness and contrast,
// or window and level), a gamma and an inversion, made once into a lookup
// table over every grey value and applied to what is on screen.

#include "core/xray/picture.h"

#include <QtGlobal>
#include <vector>

namespace xray {

struct Levels {
    Window window;
    double gamma = 1.0;  // above 1 lightens the middle greys
    bool invert = false;
    bool operator==(const Levels&) const = default;
};

// One 0xffRRGGBB grey for each value 0 .. (1 << bits) - 1, and one more at the
// end for what lies outside the picture (`background`).
std::vector<quint32> grey_table(int bits, const Levels& levels, quint32 background = 0xff202020u);

// The same for one 8-bit colour channel: 256 levels 0..255.
std::vector<quint8> channel_table(const Levels& levels);

// Brightness and contrast (each -100 .. 100, 0 the picture as it is) as a
// window over a scale of `max_value`, and back: the sliders of 8-bit pictures.
Window window_from_brightness(int brightness, int contrast, int max_value);
std::pair<int, int> brightness_from_window(const Window& window, int max_value);

}  // namespace xray
