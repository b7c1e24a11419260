// The patient file's medical alerts: the strip under the header, and the
// "Alerts…" button of the medical-history row that edits them.
#include "ui/actions.h"
#include "ui/screens/alert_strip.h"
#include "ui/screens/alerts_dialog.h"
#include "ui/screens/patient_screen.h"

#include <QPushButton>

QPushButton* PatientScreen::_build_alerts_button() {
    auto* button = new QPushButton(QStringLiteral("Alerts\u2026"));
    button->setAccessibleName(QStringLiteral("Medical alerts"));
    // The bar's own style would reach the button: it carries its own, sized to the bar.
    button->setStyleSheet(
        QStringLiteral("font-size: 13px; background: #dce6f1; border: 1px solid #7f9db9; padding: 1px 10px; "
                       "min-height: 0px;"));
    connect(button, &QPushButton::clicked, this, actions::guarded(this, [this] { _edit_alerts(); }));
    return button;
}

void PatientScreen::_edit_alerts() {
    if (!_patient_id || !_patient) return;
    AlertsDialog dialog(*_patient_id, _patient->text(QStringLiteral("name")), this);
    if (dialogs::exec(dialog) == QDialog::Accepted)
        alert_strip->show_patient(*_patient_id, AlertStrip::Review::Shown);
}
