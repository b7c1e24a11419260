#pragma once
// The application style sheet: one palette and font scale for every window.

#include <QString>

extern const QString STYLESHEET;

// The sheet dresses table widgets; a plain table view (a large list shown
// through a model of its own) takes the same look from this inline style.
extern const QString TABLE_VIEW_STYLE;
