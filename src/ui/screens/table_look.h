#pragma once
// The look of the read-only list tables (the change log, the balances due):
// the style sheet's table colours, whole rows selected, fixed row heights.

class QTableView;

namespace table_look {

// Dresses a view for a long read-only list: rows of one fixed height keep it
// quick to scroll whatever its length.
void dress(QTableView* view);

}  // namespace table_look
