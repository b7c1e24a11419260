#pragma once
// What the prescription and receipt dialogs share: the paper choice and the
// letterhead editor.

#include "ui/documents/document_output.h"

class QComboBox;
class QWidget;

namespace document_controls {

// A combo of the papers ("A4", "A5") showing the paper chosen last; a change
// becomes the paper chosen last.
QComboBox* paper_combo(QWidget* parent);
document_output::Paper paper_of(const QComboBox* combo);

// Runs the letterhead dialog; true when the user saved it.
bool edit_letterhead(QWidget* parent);

}  // namespace document_controls
