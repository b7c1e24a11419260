/*
 * Asks the user to confirm a medicine that has findings, and lets one without findings pass
 * silently.
 */
#include "ui/documents/allergy_warning.h"

#include "ui/actions.h"

namespace allergy_warning {

bool allow(QWidget* parent, const std::vector<prescription_check::Finding>& findings) {
    if (findings.empty()) return true;
    // Only an explicit Yes lets the line stay; any other result refuses it.
    return dialogs::message(parent, QMessageBox::Warning, prescription_check::title(findings),
                            prescription_check::question(findings), QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace allergy_warning
