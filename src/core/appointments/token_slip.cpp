/*
 * Builds the slip's HTML from one entry, choosing which time to print and leaving out the date or
 * time that is missing.
 */
#include "core/appointments/token_slip.h"

#include "core/appointments/slots.h"
#include "core/dates.h"

#include <stdexcept>

namespace token_slip {

QString html(const QString& clinic_name, const Appointment& a) {
    if (!a.token) throw std::runtime_error("This entry has no token yet: it is given on arrival.");
    // The arrival time wins over the booked one. A negative start means no booked time, and then
    // the slip carries the date alone.
    const QString time = !a.arrived_at.isEmpty() ? a.arrived_at
                         : a.start >= 0          ? slots::time_text(a.start)
                                                 : QString();
    QString when = a.date.isValid() ? dates::to_dmy(a.date) : QString();
    if (!time.isEmpty()) when += (when.isEmpty() ? QString() : QStringLiteral("  ")) + time;
    // The four texts go into one arg() call, which fills the places in a single pass: a "%2"
    // inside a clinic's or patient's name stays as typed, where chained calls would replace it.
    return QStringLiteral(
               "<div align=\"center\" style=\"font-family: sans-serif;\">"
               "<p style=\"font-size: 13pt; font-weight: bold; margin: 0;\">%1</p>"
               "<p style=\"font-size: 10pt; margin: 6px 0 0 0;\">Token</p>"
               "<p style=\"font-size: 48pt; font-weight: bold; margin: 0;\">%2</p>"
               "<p style=\"font-size: 13pt; margin: 0;\">%3</p>"
               "<p style=\"font-size: 10pt; margin: 6px 0 0 0;\">%4</p>"
               "</div>")
        .arg(clinic_name.toHtmlEscaped(), QString::number(*a.token), a.name.toHtmlEscaped(),
             when.toHtmlEscaped());
}

}  // namespace token_slip
