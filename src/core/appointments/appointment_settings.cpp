/*
 * Reads the appointment book's settings from the configuration, checks a set of them, and writes
 * the ones that changed. current() replaces unusable values by the defaults of a fresh Settings,
 * while problem() refuses such values with a message for the user. save() depends on both: it asks
 * problem() first, then compares with current() to decide which keys to write. The limits below
 * are shared by the reading and the checking side, so a changed limit affects both.
 */
#include "core/appointments/appointment_settings.h"

#include "core/appointments/slots.h"
#include "core/config.h"
#include "core/staff/roles.h"
#include "core/text.h"

#include <stdexcept>

namespace appointment_settings {
namespace {

const char* const CHAIRS = "chairs";
const char* const DAY_START = "day_start";
const char* const DAY_END = "day_end";
const char* const SLOT_MINUTES = "slot_minutes";
const char* const BREAK_START = "break_start";
const char* const BREAK_END = "break_end";
const char* const COUNTRY_CODE = "phone_country_code";
const char* const APPOINTMENT_MESSAGE = "appointment_message";
const char* const RECALL_MESSAGE = "recall_message";
const char* const RECALL_MONTHS = "recall_months";

constexpr int MIN_SLOT = 5;
constexpr int MAX_SLOT = 120;
constexpr int MAX_RECALL_MONTHS = 60;

// A whole number stored as a number or as its digits; `fallback` otherwise
// or outside [low, high].
int stored_number(const char* key, int low, int high, int fallback) {
    // The null default makes a missing key fail both type tests below and end in the fallback.
    const config::Json value = config::get(key, nullptr);
    qint64 n = 0;
    if (value.is_number_integer()) {
        n = value.get<qint64>();
    } else if (value.is_string()) {
        bool ok = false;
        n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok) return fallback;
    } else {
        return fallback;
    }
    // Out of range means the default, not the nearest limit: a slot length of 200 reads as 15, not
    // as 120.
    return n < low || n > high ? fallback : static_cast<int>(n);
}

QString stored_text(const char* key, const QString& fallback) {
    const config::Json value = config::get(key, nullptr);
    if (!value.is_string()) return fallback;
    const QString text = QString::fromStdString(value.get<std::string>());
    // Only the test for blank text trims; the text itself is returned with its outer spaces, so
    // the country code is trimmed again by its reader.
    return text.trimmed().isEmpty() ? fallback : text;
}

// Minutes after midnight from a stored time text. A negative result of read_time means the text
// was no time, which is why -1 can serve as the fallback for "no break".
int stored_time(const char* key, int fallback) {
    const config::Json value = config::get(key, nullptr);
    if (!value.is_string()) return fallback;
    const int minutes = slots::read_time(QString::fromStdString(value.get<std::string>()));
    return minutes < 0 ? fallback : minutes;
}

}  // namespace

Settings current() {
    const Settings d;
    Settings s;
    s.chairs = stored_number(CHAIRS, 1, MAX_CHAIRS, d.chairs);
    s.day_start = stored_time(DAY_START, d.day_start);
    s.day_end = stored_time(DAY_END, d.day_end);
    s.slot_minutes = stored_number(SLOT_MINUTES, MIN_SLOT, MAX_SLOT, d.slot_minutes);
    // Needs all three values read first, and resets them together so that they fit each other. A
    // day from 09:00 to 09:10 with 15-minute slots gives 10 < 15, and the book goes back to 09:00
    // to 21:00.
    if (s.day_end - s.day_start < s.slot_minutes) {
        // Hours that leave no slot are a hand edit gone wrong: the book keeps its usual day.
        s.day_start = d.day_start;
        s.day_end = d.day_end;
        s.slot_minutes = d.slot_minutes;
    }
    // Read after the day's hours are settled, because the break is tested against the hours really
    // in use.
    s.break_start = stored_time(BREAK_START, -1);
    s.break_end = stored_time(BREAK_END, -1);
    // This also catches a break with only one end stored. A start of 780 with the end at -1 fails
    // the last test, and a start of -1 fails the first, so both become -1 together.
    if (s.break_start <= s.day_start || s.break_end >= s.day_end || s.break_end <= s.break_start) {
        // No break, or one that no longer lies inside the day: none.
        s.break_start = -1;
        s.break_end = -1;
    }
    const QString code = stored_text(COUNTRY_CODE, d.phone_country_code).trimmed();
    s.phone_country_code = text::is_digits(code) && code.size() <= 4 ? code : d.phone_country_code;
    s.appointment_message = stored_text(APPOINTMENT_MESSAGE, d.appointment_message);
    s.recall_message = stored_text(RECALL_MESSAGE, d.recall_message);
    s.recall_months = stored_number(RECALL_MONTHS, 1, MAX_RECALL_MONTHS, d.recall_months);
    return s;
}

// The tests run in order and the first failure is the one reported. Later tests rely on earlier
// ones: the day's length is compared with a slot length already known to be in range.
QString problem(const Settings& s) {
    if (s.chairs < 1 || s.chairs > MAX_CHAIRS)
        return QStringLiteral("The number of chairs must be from 1 to %1.").arg(MAX_CHAIRS);
    if (s.slot_minutes < MIN_SLOT || s.slot_minutes > MAX_SLOT)
        return QStringLiteral("A slot must be from %1 to %2 minutes long.").arg(MIN_SLOT).arg(MAX_SLOT);
    if (s.day_start < 0 || s.day_end < 0 || s.day_end - s.day_start < s.slot_minutes)
        return QStringLiteral("The day must end at least one slot after it starts.");
    // Setting either end makes the whole rule apply, so half a break is refused here; only -1 for
    // both passes as no break.
    if ((s.break_start >= 0 || s.break_end >= 0) &&
        (s.break_start <= s.day_start || s.break_end >= s.day_end || s.break_end <= s.break_start))
        return QStringLiteral(
            "The break must begin after the day starts, end before it ends, and end after it "
            "begins.");
    const QString code = s.phone_country_code.trimmed();
    if (!text::is_digits(code) || code.size() > 4)
        return QStringLiteral("The country code must be 1 to 4 digits, without \"+\".");
    if (s.appointment_message.trimmed().isEmpty() || s.recall_message.trimmed().isEmpty())
        return QStringLiteral("A message cannot be empty.");
    if (s.recall_months < 1 || s.recall_months > MAX_RECALL_MONTHS)
        return QStringLiteral("The recall must be from 1 to %1 months after a visit.").arg(MAX_RECALL_MONTHS);
    return {};
}

// The permission and the check come before the first put, so refused settings leave the
// configuration untouched.
std::vector<QString> save(const Settings& s) {
    staff::require(staff::Operation::change_settings);
    const QString why = problem(s);
    if (!why.isEmpty()) throw std::runtime_error(why.toStdString());
    // Read once, before the writes, so each comparison below is made with the settings as they
    // stood at the start.
    const Settings now = current();
    std::vector<QString> written;
    const auto put = [&](const char* key, bool changed, const config::Json& value) {
        if (!changed) return;
        config::set_value(key, value);
        written.push_back(QString::fromLatin1(key));
    };
    put(CHAIRS, s.chairs != now.chairs, s.chairs);
    put(DAY_START, s.day_start != now.day_start, slots::time_text(s.day_start).toStdString());
    put(DAY_END, s.day_end != now.day_end, slots::time_text(s.day_end).toStdString());
    put(SLOT_MINUTES, s.slot_minutes != now.slot_minutes, s.slot_minutes);
    // No break is written as empty times, and only over a break that was set.
    const auto break_time = [](int minutes) {
        return minutes < 0 ? std::string() : slots::time_text(minutes).toStdString();
    };
    put(BREAK_START, s.break_start != now.break_start, break_time(s.break_start));
    put(BREAK_END, s.break_end != now.break_end, break_time(s.break_end));
    // Compared and written without outer spaces, as current() reads it; otherwise " 91" would
    // count as a change from "91".
    const QString code = s.phone_country_code.trimmed();
    put(COUNTRY_CODE, code != now.phone_country_code, code.toStdString());
    put(APPOINTMENT_MESSAGE, s.appointment_message != now.appointment_message,
        s.appointment_message.toStdString());
    put(RECALL_MESSAGE, s.recall_message != now.recall_message, s.recall_message.toStdString());
    put(RECALL_MONTHS, s.recall_months != now.recall_months, s.recall_months);
    return written;
}

}  // namespace appointment_settings
