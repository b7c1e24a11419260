#pragma once
// What the chart's small dialogs share: a form of labelled fields that starts
// with the teeth it is about, over OK and Cancel.

#include <QString>
#include <functional>

class QDialog;
class QFormLayout;

namespace form_dialog {

// Lays `dialog` out and returns the form to add fields to, its first line
// "Tooth:" showing `teeth`. OK runs `on_ok` through the action guard (it
// accepts the dialog when the fields hold); Cancel rejects it.
QFormLayout* build(QDialog* dialog, int min_width, const QString& teeth, std::function<void()> on_ok);

}  // namespace form_dialog
