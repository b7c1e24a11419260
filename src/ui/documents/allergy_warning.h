#pragma once
// The question a prescription asks before a medicine the patient may be
// allergic to stays on it.

#include "core/alerts/alerts.h"

#include <QString>
#include <vector>

class QWidget;

namespace allergy_warning {

// Whether `medicine` may be prescribed: true when it matches none of the
// allergies, else the answer to "Allergy Warning" (Yes or No, No the default).
bool allow(QWidget* parent, const QString& patient_name, const std::vector<alerts::Allergy>& allergies,
           const QString& medicine);

}  // namespace allergy_warning
