#pragma once
// The row that ends a form dialog: its primary button (the default, on Enter)
// and "Cancel", at the right.

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace dialog_buttons {

// Adds the row to `layout`; "Cancel" rejects the dialog. Returns the primary
// button, for the caller to connect.
QPushButton* add_accept_and_cancel(QDialog* dialog, QBoxLayout* layout, const QString& accept_text);

}  // namespace dialog_buttons
