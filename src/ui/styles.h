#pragma once
// The application style sheet: one palette and font scale for every window.

#include <QString>

extern const QString STYLESHEET;
