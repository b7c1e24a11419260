#pragma once
// The question a prescription asks before a medicine that its check found
// something about (an allergy, a possible cross-reaction, a condition's
// caution) stays on it.

#include "core/alerts/prescription_check.h"

#include <vector>

class QWidget;

namespace allergy_warning {

// Whether the line may stay: true when nothing was found, else the answer to
// the findings' question (Yes or No, No the default).
bool allow(QWidget* parent, const std::vector<prescription_check::Finding>& findings);

}  // namespace allergy_warning
