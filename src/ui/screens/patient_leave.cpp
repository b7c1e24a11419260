// Leaving a patient file whose header holds what was typed and not saved:
// the user saves it, discards it or stays. And the status line after a save.
#include "ui/actions.h"
#include "ui/screens/patient_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <array>

namespace {

std::array<QLineEdit*, 5> editable(const PatientScreen& screen) {
    return {screen.h_age, screen.h_mobile, screen.h_history, screen.h_recall, screen.h_recall_reason};
}

}  // namespace

void PatientScreen::_remember_header() {
    for (const QLineEdit* field : editable(*this)) _header_shown[field] = field->text();
}

bool PatientScreen::_header_changed() const {
    if (!_patient) return false;
    for (const QLineEdit* field : editable(*this)) {
        const auto shown = _header_shown.find(field);
        if (shown == _header_shown.end() || shown->second != field->text()) return true;
    }
    return false;
}

bool PatientScreen::may_leave() {
    if (!_header_changed()) return true;
    const QString name = _patient->text(QStringLiteral("name"));
    // Staying is the answer that loses nothing, on Enter as on Escape.
    const auto answer = dialogs::question(
        this, QStringLiteral("Unsaved Changes"), QStringLiteral("Save the changes to %1's file?").arg(name),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Save) return _save_header_changes();
    if (answer != QMessageBox::Discard) return false;
    for (QLineEdit* field : editable(*this)) field->setText(_header_shown[field]);
    _recall_hint->hide();
    return true;
}

void PatientScreen::_say(const QString& text) {
    if (auto* main = qobject_cast<QMainWindow*>(window())) main->statusBar()->showMessage(text);
}

void PatientScreen::_say_saved() {
    if (_patient) _say(QStringLiteral("Saved %1's file.").arg(_patient->text(QStringLiteral("name"))));
}
