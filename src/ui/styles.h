#pragma once
// The application style sheet: one palette and font scale for every window.

#include <QString>

extern const QString STYLESHEET;

class QTableView;

// The sheet dresses table widgets; a plain table view (a long list shown
// through a model of its own) takes the same look from this inline style.
extern const QString TABLE_VIEW_STYLE;

// Such a list: that look, whole rows selected, no editing, and one fixed
// height for rows without a header, so that a long list scrolls quickly.
void dress_list_view(QTableView* view);
