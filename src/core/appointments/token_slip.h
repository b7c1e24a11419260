#pragma once
// The token slip handed over at the counter: the clinic's name, the token in
// large figures, the patient's name and the day and time of arrival. HTML, its
// texts escaped, laid out for a narrow page (A6, or a receipt printer's roll).

#include "core/appointments/appointment.h"

#include <QString>

namespace token_slip {

// Throws when the entry has no token (it has not arrived).
QString html(const QString& clinic_name, const Appointment& a);

}  // namespace token_slip
