#pragma once
// Every window and dialog within its screen's free area (the desktop less its
// taskbar): a window that would open larger is made smaller and moved inside,
// never below its own minimum. Installed once on the application.

#include <QSize>

class QApplication;
class QWidget;

namespace screen_fit {

// Room a window manager takes around a window before it is shown: borders and the title bar.
inline constexpr QSize FRAME{16, 40};

// The largest size a window of `widget`'s screen may have: the screen's free area less the frame.
QSize room(const QWidget* widget);

// Resizes `window` to fit `room` (never below its minimum) and moves it inside the free area.
void fit(QWidget* window);

// Fits every window and dialog as it shows.
void install(QApplication& app);

}  // namespace screen_fit
