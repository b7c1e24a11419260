#pragma once
// The printed day of the appointment book and the printed recall list, as
// HTML in the style of the reports (core/reports/report_html.h).

#include "core/appointments/appointment.h"
#include "core/appointments/recalls.h"

#include <QDate>
#include <QString>
#include <vector>

namespace appointments_html {

// The day's bookings by time, then its walk-ins by token.
QString day_sheet(const QDate& date, const std::vector<Appointment>& entries);

// The rows of recalls::due_between for the days from `from` to `to`.
QString recall_sheet(const QDate& from, const QDate& to, const std::vector<recalls::Due>& rows);

// A stored visit date or contact time as the screens show dates: DD-MM-YYYY
// (and the time after it); other text as stored.
QString shown_day(const QString& stored);

}  // namespace appointments_html
