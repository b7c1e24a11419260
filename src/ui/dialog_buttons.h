#pragma once
// The row that ends a form dialog: its primary button (the default, on Enter)
// and "Cancel", at the right.

#include <QString>
#include <initializer_list>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace dialog_buttons {

// Adds the row to `layout`; "Cancel" rejects the dialog. Returns the primary
// button, for the caller to connect.
QPushButton* add_accept_and_cancel(QDialog* dialog, QBoxLayout* layout, const QString& accept_text);

// Tab goes through `widgets` in turn (call it once they all exist: a widget
// made later is added at the end of the order).
void tab_order(std::initializer_list<QWidget*> widgets);

}  // namespace dialog_buttons
