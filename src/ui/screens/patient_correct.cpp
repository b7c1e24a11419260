// The patient file's "Correct Details…" in its header: the registration's
// fields in a dialog of their own (details_dialog.h), the header showing the
// result.
#include "ui/actions.h"
#include "ui/screens/details_dialog.h"
#include "ui/screens/patient_screen.h"

#include <QHBoxLayout>
#include <QPushButton>

void PatientScreen::_build_file_actions(QHBoxLayout* row) {
    auto* correct = new QPushButton(QStringLiteral("Correct Details\u2026"));
    correct->setStyleSheet(QStringLiteral("font-size: 14px;"));
    connect(correct, &QPushButton::clicked, this, actions::guarded(this, [this] { _correct_details(); }));
    row->addWidget(correct);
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
