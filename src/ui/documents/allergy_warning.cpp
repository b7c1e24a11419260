#include "ui/documents/allergy_warning.h"

#include "core/alerts/allergy_match.h"
#include "core/alerts/drug_groups.h"
#include "ui/actions.h"

namespace allergy_warning {

bool allow(QWidget* parent, const QString& patient_name, const std::vector<alerts::Allergy>& allergies,
           const QString& medicine) {
    if (allergies.empty()) return true;
    const auto match = allergy_match::find(medicine, allergies);
    if (!match) return true;
    return dialogs::message(parent, QMessageBox::Warning, QStringLiteral("Allergy Warning"),
                            allergy_match::warning_text(patient_name, medicine, *match),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace allergy_warning
