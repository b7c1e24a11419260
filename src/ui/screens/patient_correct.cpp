// The patient file's "Correct Details…" on its medical-history line: the registration's
// fields in a dialog of their own (details_dialog.h), the header showing the
// result; and "Merge Into…" beside it (patient_twin.cpp).
#include "ui/actions.h"
#include "ui/screens/details_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/staff/role_gate.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

// Dressed as "Alerts…" beside them: the bar's own style would reach the buttons.
const QString BUTTON_STYLE = QStringLiteral(
    "font-size: 13px; background: #dce6f1; border: 1px solid #7f9db9; padding: 1px 10px; min-height: 0px;");

}  // namespace

void PatientScreen::_build_file_actions(QHBoxLayout* row) {
    auto* correct = new QPushButton(QStringLiteral("Correct Details\u2026"));
    correct->setStyleSheet(BUTTON_STYLE);
    connect(correct, &QPushButton::clicked, this, actions::guarded(this, [this] { _correct_details(); }));
    row->addWidget(correct);
    role_gate::gate(correct, staff::Operation::correct_details);
    auto* merge = new QPushButton(QStringLiteral("Merge Into\u2026"));
    merge->setStyleSheet(BUTTON_STYLE);
    connect(merge, &QPushButton::clicked, this, actions::guarded(this, [this] { _choose_merge(); }));
    row->addWidget(merge);
    role_gate::gate(merge, staff::Operation::merge_files);
}

void PatientScreen::_correct_details() {
    if (!_patient_id || *_patient_id == 0 || !_patient) return;
    // The dialog holds the mobile and the medical history too: what the header holds is settled first.
    if (!may_leave()) return;
    DetailsDialog dialog(*_patient, this);
    const int result = dialogs::exec(dialog);
    // Stored, or refused because another desk changed the file: either way the header shows the store.
    if (result == QDialog::Accepted || dialog._refused) load_patient(*_patient_id);
    if (result == QDialog::Accepted && dialog._written > 0) _say_saved();
}
