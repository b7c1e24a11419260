#pragma once
// The settings of the appointment book, the reminders and the recall list.
// Each reads its default while the configuration file does not hold a usable
// value, and is written to the file only when the user sets another value.

#include <QString>
#include <vector>

namespace appointment_settings {

struct Settings {
    int chairs = 1;          // 1 to 8
    int day_start = 9 * 60;  // minutes after midnight
    int day_end = 21 * 60;
    int slot_minutes = 15;
    // The day's break (lunch), minutes after midnight; -1 for both: none.
    int break_start = -1;
    int break_end = -1;
    QString phone_country_code = QStringLiteral("91");
    QString appointment_message = QStringLiteral(
        "Dear {name}, this is a reminder of your appointment at {clinic} on {date} at {time}. Reply to "
        "confirm.");
    QString recall_message = QStringLiteral(
        "Dear {name}, it is time for your dental check-up at {clinic}. Please call {contact} to book a "
        "visit.");
    int recall_months = 6;

    bool operator==(const Settings&) const = default;
};

constexpr int MAX_CHAIRS = 8;

// The settings as configured now; a value that is missing or unusable (a hand
// edit) reads as its default.
Settings current();

// Why these settings cannot be saved, in words for the user; empty when they can.
QString problem(const Settings& s);

// Writes each setting whose value differs from what current() reads, and
// returns the keys written. Throws with the reason of problem() first.
std::vector<QString> save(const Settings& s);

}  // namespace appointment_settings
