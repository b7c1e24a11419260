/*
 * Decides from a number format whether a cell shows a date, a duration or a plain number, and
 * turns date serials and ISO 8601 text into Qt dates and times. Formats are judged by their
 * built-in id or by scanning their code. Serials are split into whole days and milliseconds and
 * counted from the epoch of the 1900 or 1904 calendar. ISO text is matched strictly by position,
 * and text that doesn't fit comes back as a string.
 */
#include "xlsx/xlsx_dates.h"

#include "xlsx/xlsx_text.h"

#include <cmath>

namespace xlsx::detail {

FormatKind builtin_format_kind(int id) {
    if (id == 46) return FormatKind::Duration;  // [h]:mm:ss
    if ((id >= 14 && id <= 22) || id == 45 || id == 47) return FormatKind::Date;
    return FormatKind::Number;
}

namespace {

// True for a run of one letter h, m or s in either case: "hh" passes, "Red" and "hm" do not.
// Setting bit 0x20 lower-cases an ASCII letter.
bool is_elapsed_bracket(std::string_view inner) {
    if (inner.empty()) return false;
    const char first = static_cast<char>(inner.front() | 0x20);
    if (first != 'h' && first != 'm' && first != 's') return false;
    for (const char c : inner) {
        if (static_cast<char>(c | 0x20) != first) return false;
    }
    return true;
}

}  // namespace

FormatKind format_code_kind(std::string_view code) {
    // Only noted, not returned at once, because an elapsed bracket later in the section still
    // makes the format a duration.
    bool date = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        switch (c) {
            case ';':
                return date ? FormatKind::Date : FormatKind::Number;
            case '"': {
                const std::size_t close = code.find('"', i + 1);
                if (close == std::string_view::npos) return date ? FormatKind::Date : FormatKind::Number;
                // Jumps over the quoted text, so the letters in 0" days" do not make it a date.
                i = close;
                break;
            }
            case '\\':
            case '_':  // "_x" leaves the width of x blank
            case '*':  // "*x" repeats x to fill the cell
                ++i;
                break;
            case '[': {
                const std::size_t close = code.find(']', i + 1);
                if (close == std::string_view::npos) return date ? FormatKind::Date : FormatKind::Number;
                if (is_elapsed_bracket(code.substr(i + 1, close - i - 1))) return FormatKind::Duration;
                // Other brackets are skipped whole; without that, the "d" of [Red] would count as
                // a day.
                i = close;
                break;
            }
            default:
                switch (c | 0x20) {
                    case 'd':
                    case 'm':
                    case 'y':
                    case 'h':
                    case 's':
                        date = true;
                        break;
                    default:
                        break;
                }
        }
    }
    return date ? FormatKind::Date : FormatKind::Number;
}

double serial_limit(bool date1904) {
    // The first serial past 9999-12-31. The two calendars start 1462 days apart: 2958466 - 1462 =
    // 2957004.
    return date1904 ? 2957004.0 : 2958466.0;
}

Value serial_to_value(double serial, bool date1904) {
    constexpr qint64 kDayMs = 86400000;
    double day = std::floor(serial);
    qint64 ms = static_cast<qint64>(std::nearbyint((serial - day) * kDayMs));
    // Rounding can reach a full 86400000 ms, which QTime cannot hold, so it carries into the next
    // day. Normally it does not: 45000.25 gives day 45000 and 21600000 ms, 06:00.
    if (ms >= kDayMs) {
        day += 1;
        ms -= kDayMs;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    // The test on `day` keeps a serial just under 1 that was rounded up to midnight from being
    // returned as 00:00 of no day.
    if (serial < 1 && day == 0) return time;
    QDate epoch(1904, 1, 1);
    if (!date1904) {
        // The 1900 calendar counts a 29 February 1900 that never was: serials
        // below 61 lie one day later than the count from 1899-12-30 gives, and 60
        // itself, the day that does not exist, reads as 28 February.
        epoch = QDate(1899, 12, 30);
        // Serial 59 becomes 60 days after 1899-12-30, 28 February; serial 60 gets no extra day and
        // lands on the same date; 61 is 1 March.
        if (serial > 0 && serial < 60) day += 1;
    }
    return QDateTime(epoch.addDays(static_cast<qint64>(day)), time, Qt::UTC);
}

namespace {

// Reads `count` digits at text[pos].
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    // The length is checked before any character is read; `value` means something only when the
    // result is true.
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "HH:MM[:SS[.fff…]]" with an optional "Z" or "±HH[:MM]" after it.
bool parse_time(std::string_view text, QTime& time) {
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (!digits(text, 0, 2, hour) || text.size() < 5 || text[2] != ':' || !digits(text, 3, 2, minute)) {
        return false;
    }
    std::size_t pos = 5;
    if (pos < text.size() && text[pos] == ':') {
        if (!digits(text, pos + 1, 2, second)) return false;
        pos += 3;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            ++pos;
            double fraction = 0, scale = 0.1;
            const std::size_t start = pos;
            for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10) {
                fraction += (text[pos] - '0') * scale;
            }
            if (pos == start) return false;
            // Capped rather than carried into the seconds: ".9996" rounds to 1000, which QTime
            // would reject, and becomes 999.
            ms = std::min(999, static_cast<int>(std::nearbyint(fraction * 1000)));
        }
    }
    if (pos < text.size()) {
        const std::string_view zone = text.substr(pos);
        int zone_hour = 0, zone_minute = 0;
        // Accepts "+02", "+02:00" and "+0200". The numbers are read only to check the shape, not
        // their range, and are then dropped.
        const bool offset =
            (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, zone_hour) &&
            (zone.size() == 3 || (zone.size() == 6 && zone[3] == ':' && digits(zone, 4, 2, zone_minute)) ||
             (zone.size() == 5 && digits(zone, 3, 2, zone_minute)));
        if (zone != "Z" && !offset) return false;
    }
    time = QTime(hour, minute, second, ms);
    // QTime rejects out-of-range fields here, such as hour 24 or second 60.
    return time.isValid();
}

}  // namespace

Value iso_to_value(std::string_view raw) {
    const std::string_view text = trim(raw);
    int year = 0, month = 0, day = 0;
    // The size test stands before the fixed positions 4 and 7 are read. Text shaped like a date
    // but naming none, such as 2023-02-30, is not tried as a time and ends up as text.
    if (digits(text, 0, 4, year) && text.size() >= 10 && text[4] == '-' && digits(text, 5, 2, month) &&
        text[7] == '-' && digits(text, 8, 2, day)) {
        const QDate date(year, month, day);
        if (date.isValid()) {
            if (text.size() == 10) return date;
            QTime time;
            if ((text[10] == 'T' || text[10] == ' ') && parse_time(text.substr(11), time)) {
                return QDateTime(date, time, Qt::UTC);
            }
        }
    } else if (QTime time; parse_time(text, time)) {
        return time;
    }
    // Built from `raw`, so the cell's text keeps any spaces that were trimmed for matching.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

}  // namespace xlsx::detail
