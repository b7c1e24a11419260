#pragma once
// What the prescription and receipt dialogs share: the paper choice and the
// letterhead editor.

#include "ui/documents/document_output.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace document_controls {

// A combo of the papers ("A4", "A5") showing the paper chosen last; a change
// becomes the paper chosen last.
QComboBox* paper_combo(QWidget* parent);
document_output::Paper paper_of(const QComboBox* combo);

// "Paper:", the paper combo and the status line (taking the row's room), added to `row`.
struct PaperAndStatus {
    QComboBox* paper;
    QLabel* status;
};
PaperAndStatus add_paper_and_status(QBoxLayout* row, QWidget* parent);

// "Print…" (the primary button), "Save as PDF…" and "Close", added to `row`.
struct OutputButtons {
    QPushButton* print;
    QPushButton* pdf;
    QPushButton* close;
};
OutputButtons add_output_buttons(QBoxLayout* row, QWidget* parent);

// Runs the letterhead dialog; true when the user saved it.
bool edit_letterhead(QWidget* parent);

}  // namespace document_controls
