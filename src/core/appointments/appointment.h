#pragma once
// One entry of the appointment book: a booking on a chair at a time, or a
// walk-in who took a token. Its person is a registered patient, or a name and
// a mobile number until that person is registered or chosen.

#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <optional>

namespace appointment_status {
inline const QString BOOKED = QStringLiteral("Booked");
inline const QString ARRIVED = QStringLiteral("Arrived");
inline const QString IN_CHAIR = QStringLiteral("In Chair");
inline const QString DONE = QStringLiteral("Done");
inline const QString NO_SHOW = QStringLiteral("No Show");
inline const QString CANCELLED = QStringLiteral("Cancelled");

// Whether an entry in this status holds its chair's time: a cancelled or
// missed appointment frees it, and a finished one is past.
bool holds_chair(const QString& status);
// Whether the person is in the clinic waiting for a chair.
inline bool waiting(const QString& status) {
    return status == ARRIVED;
}
}  // namespace appointment_status

struct Appointment {
    std::optional<qint64> id;
    std::optional<qint64> patient_id;  // none until the person is registered or chosen
    QString name;                      // the registered patient's name when linked
    QString mobile;
    QDate date;
    int start = -1;  // minutes after midnight; -1 for a walk-in
    int minutes = 15;
    int chair = 0;  // 1 onwards; 0 for a walk-in
    QString reason;
    QString note;
    QString status = appointment_status::BOOKED;
    std::optional<int> token;  // the day's queue number, once arrived
    QString arrived_at;        // HH:MM
    bool walk_in = false;

    int end() const { return start + minutes; }
    // From a row of the appointment queries (core/appointments/appointments.h).
    static Appointment from_row(const Row& row);
};
