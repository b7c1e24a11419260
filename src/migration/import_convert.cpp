/*
 * Turns one workbook cell, held as the variant Value, into the text, number, date or time form the
 * database takes, and into keys for matching legacy ids. Each converter tests which alternative
 * the cell holds, and several fall back on text_form, the one rendering that covers them all. Odd
 * content yields a default or no value instead of an exception. Apart from the patient lookup,
 * which reads the connection it is given, the functions share no state and can be called in any
 * order.
 */
#include "migration/import_convert.h"

#include "core/dates.h"
#include "core/text.h"

#include <QHash>
#include <QtNumeric>
#include <SQLiteCpp/Statement.h>
#include <charconv>
#include <cmath>
#include <functional>
#include <system_error>

namespace import_access {
namespace {

// 2^63: the first real number whose whole part no longer fits in 64 bits.
constexpr double two_pow_63 = 9223372036854775808.0;

// Pads with zeros on the left but never cuts: 7 at width 2 gives "07", while 123 stays "123".
QString digits(qint64 value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString time_text(const QTime& t) {
    QString out = digits(t.hour(), 2) + QLatin1Char(':') + digits(t.minute(), 2) + QLatin1Char(':') +
                  digits(t.second(), 2);
    // Milliseconds are widened to six places, so 250 ms becomes ".250000".
    if (t.msec() != 0) out += QLatin1Char('.') + digits(qint64{t.msec()} * 1000, 6);
    return out;
}

// Hours are not wrapped at 24: 1.5 days is 129600000 ms, or 129600 s, and gives "36:00:00". The
// sign is set aside first so that the divisions and remainders work on a positive number.
QString duration_text(double days) {
    const double ms = std::round(days * 86400000.0);
    // NaN, an infinity or a length past 64 bits is written as the plain day count instead. What
    // passes this test can be cast and negated without overflow.
    if (!std::isfinite(ms) || std::fabs(ms) >= two_pow_63) return real_text(days);
    const qint64 total = static_cast<qint64>(ms);
    const qint64 magnitude = total < 0 ? -total : total;
    const qint64 seconds = magnitude / 1000;
    QString out = (total < 0 ? QStringLiteral("-") : QString()) + QString::number(seconds / 3600) +
                  QLatin1Char(':') + digits(seconds / 60 % 60, 2) + QLatin1Char(':') +
                  digits(seconds % 60, 2);
    if (magnitude % 1000 != 0) out += QLatin1Char('.') + digits(magnitude % 1000 * 1000, 6);
    return out;
}

// An optional sign and ASCII digits, after surrounding white space is removed.
std::optional<WholeNumber> read_whole_text(const QString& text) {
    return money::read_signed_digits(QStringView(text).trimmed());
}

// A real number cut toward zero; `fits` false when the whole part needs more
// than 64 bits (infinities included). No value for NaN.
std::optional<WholeNumber> cut_real(double value) {
    if (std::isnan(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // The bounds differ because -2^63 itself fits in 64 bits and 2^63 does not. The test has to
    // come before the cast, which is undefined for a real number out of range.
    if (!(whole < two_pow_63 && whole >= -two_pow_63)) return WholeNumber{0, false};
    return WholeNumber{static_cast<qint64>(whole), true};
}

// Python-style floor division and the at-least-two-digits form of the
// day-fraction rule ("-5" keeps its sign inside the two places).
qint64 floor_div(qint64 a, qint64 b) {
    // C++ division cuts toward zero, so with a remainder and unlike signs the quotient is one too
    // high: -1 / 3600 gives 0 where the floor is -1.
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

QString two_places(qint64 n) {
    if (n >= 0) return digits(n, 2);
    // The minus sign is cut from the digits rather than n negated, since negating the lowest
    // 64-bit value would overflow.
    const QString magnitude = QString::number(n).mid(1);
    return QLatin1Char('-') + magnitude;
}

// Flooring the hours keeps the minutes within 0 to 59 for negative input: -1 second gives hour -1
// and (-1 + 3600) / 60 = 59, so "-1:59". Seconds left over are dropped: 5430 gives "01:30".
QString clock_of_seconds(qint64 seconds) {
    const qint64 hours = floor_div(seconds, 3600);
    const qint64 minutes = (seconds - hours * 3600) / 60;
    return two_places(hours) + QLatin1Char(':') + two_places(minutes);
}

// A part of an old-layout date of birth: like _int, except that what _int
// would turn into 0 fails instead.
std::optional<qint64> strict_whole(const Value& value) {
    if (const auto* i = std::get_if<qint64>(&value)) return *i;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    std::optional<WholeNumber> n;
    if (const auto* d = std::get_if<double>(&value))
        n = cut_real(*d);
    else if (const auto* s = std::get_if<QString>(&value))
        n = read_whole_text(*s);
    // Dates, times, durations, error cells and cells without a value never set n, so they fail
    // here together with NaN, unreadable text and numbers beyond 64 bits.
    if (!n || !n->fits) return std::nullopt;
    return n->value;
}

}  // namespace

// Text counts as filled once it holds a character, so "0" and a single space are not empty.
// Neither is NaN, which compares unequal to 0; dates, times, durations and error cells reach the
// final false.
bool is_empty(const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return true;
    if (const auto* i = std::get_if<qint64>(&value)) return *i == 0;
    if (const auto* d = std::get_if<double>(&value)) return *d == 0;
    if (const auto* s = std::get_if<QString>(&value)) return s->isEmpty();
    if (const auto* b = std::get_if<bool>(&value)) return !*b;
    return false;
}

QString real_text(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Shortest round-trip digits; the exponent decides between the two layouts.
    char buffer[64];
    const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(sci.ptr - buffer));
    const auto e = scientific.find('e');
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so "e+05" is read from its digits and "e-05"
    // from its sign.
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    if (exponent < -4 || exponent >= 16) return QString::fromLatin1(scientific);
    // Overwrites the scientific digits, which are no longer needed once the exponent is known.
    // 1500 comes out as "1500" and gets its ".0" below; 1e16 has already returned as "1e+16".
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString out = QString::fromLatin1(buffer, fixed.ptr - buffer);
    if (!out.contains(QLatin1Char('.'))) out += QStringLiteral(".0");
    return out;
}

QString text_form(const Value& value) {
    struct Visitor {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(qint64 v) const { return QString::number(v); }
        QString operator()(double v) const { return real_text(v); }
        QString operator()(const QString& v) const { return v; }
        QString operator()(bool v) const { return v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }
        QString operator()(const QDateTime& v) const {
            return dates::to_iso(v.date()) + QLatin1Char(' ') + time_text(v.time());
        }
        QString operator()(const QTime& v) const { return time_text(v); }
        QString operator()(const QDate& v) const { return dates::to_iso(v); }
        QString operator()(const xlsx::Duration& v) const { return duration_text(v.days); }
        QString operator()(const xlsx::ErrorValue& v) const { return v.text; }
    };
    return std::visit(Visitor{}, value);
}

QString _str(const Value& value) {
    if (const auto* s = std::get_if<QString>(&value)) return s->trimmed();
    return text_form(value).trimmed();
}

// Unreadable text, NaN and the remaining kinds give the default WholeNumber. A number too large
// does not: it keeps `fits` false, the flag on which store_visit_batch refuses an entry.
WholeNumber _int(const Value& value) {
    if (const auto* i = std::get_if<qint64>(&value)) return {*i, true};
    if (const auto* b = std::get_if<bool>(&value)) return {*b ? 1 : 0, true};
    if (const auto* d = std::get_if<double>(&value)) return cut_real(*d).value_or(WholeNumber{});
    if (const auto* s = std::get_if<QString>(&value)) return read_whole_text(*s).value_or(WholeNumber{});
    return {};
}

QString _normalise_sex(const Value& value) {
    const QString upper = _str(value).toUpper();
    if (upper == QLatin1String("FEMALE") || upper == QLatin1String("F")) return QStringLiteral("Female");
    return QStringLiteral("Male");  // "MALE", "M" and everything else
}

// Only a cell without a value gives null. Text and numbers are not checked for being dates: the
// first ten characters pass through, so "2024-03-05 10:00" loses its time and the number 45000
// becomes "45000".
std::optional<QString> _to_date_str(const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    if (const auto* dt = std::get_if<QDateTime>(&value)) return dates::to_iso(dt->date());
    if (const auto* d = std::get_if<QDate>(&value)) return dates::to_iso(*d);
    return text::first_chars(text_form(value), 10);
}

// Numbers count as days, as in a workbook: 0.75 is 64800 seconds and gives "18:00", while 1 and
// true give "24:00" because hours do not wrap. A product past 64 bits gives empty text.
QString _to_time_str(const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return {};
    if (const auto* t = std::get_if<QTime>(&value))
        return digits(t->hour(), 2) + QLatin1Char(':') + digits(t->minute(), 2);
    if (const auto* b = std::get_if<bool>(&value)) return clock_of_seconds(*b ? 86400 : 0);
    if (const auto* i = std::get_if<qint64>(&value)) {
        qint64 seconds = 0;
        if (qMulOverflow(*i, qint64{86400}, &seconds)) return {};
        return clock_of_seconds(seconds);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        // Cut, never rounded: a value just short of a minute gives the minute before.
        const double seconds = std::trunc(*d * 86400.0);
        // Written as a negated range so that NaN, for which both comparisons are false, is turned
        // away before the cast.
        if (!(seconds < two_pow_63 && seconds >= -two_pow_63)) return {};
        return clock_of_seconds(static_cast<qint64>(seconds));
    }
    return text::first_chars(text_form(value), 5);
}

// All three parts must be present, whole and within their own range, or there is no date at all:
// 5, 3 and 1980 give "1980-03-05". Real parts are cut first, so a day of 5.9 counts as 5.
std::optional<QString> _build_dob(const Value& day, const Value& month, const Value& year) {
    if (is_empty(day) || is_empty(month) || is_empty(year)) return std::nullopt;
    const auto d = strict_whole(day);
    const auto m = strict_whole(month);
    const auto y = strict_whole(year);
    if (!d || !m || !y) return std::nullopt;
    if (*d < 1 || *d > 31 || *m < 1 || *m > 12 || *y < 1900 || *y > 2100) return std::nullopt;
    return digits(*y, 4) + QLatin1Char('-') + digits(*m, 2) + QLatin1Char('-') + digits(*d, 2);
}

std::optional<qint64> _get_patient_by_opd(SQLite::Database& connection, const QString& opd_no) {
    SQLite::Statement query(connection, "SELECT id FROM patients WHERE opd_no=?");
    query.bind(1, opd_no.toStdString());
    if (!query.executeStep()) return std::nullopt;
    return query.getColumn(0).getInt64();
}

// Integral reals become Whole so that 12.0 finds the key made from 12. NaN, infinities, fractions
// and reals beyond 64 bits stay Real. Text is taken untrimmed, so "12" and " 12" are different
// keys.
LegacyKey LegacyKey::of(const Value& value) {
    LegacyKey key;
    if (const auto* i = std::get_if<qint64>(&value)) {
        key.whole = *i;
    } else if (const auto* b = std::get_if<bool>(&value)) {
        key.whole = *b ? 1 : 0;
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (std::trunc(*d) == *d && *d < two_pow_63 && *d >= -two_pow_63) {
            key.whole = static_cast<qint64>(*d);
        } else {
            key.kind = Kind::Real;
            key.real = *d;
        }
    } else if (const auto* s = std::get_if<QString>(&value)) {
        key.kind = Kind::Text;
        key.text = *s;
    } else {
        key.kind = Kind::Other;
        // The variant index keeps apart kinds whose text forms agree: the time 12:00:00 and a
        // duration of half a day both read "12:00:00".
        key.other_kind = static_cast<int>(value.index());
        key.text = text_form(value);
    }
    return key;
}

bool LegacyKey::operator==(const LegacyKey& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::Whole:
            return whole == other.whole;
        case Kind::Real:
            return real == other.real;  // NaN equals nothing
        case Kind::Text:
            return text == other.text;
        case Kind::Other:
            return other_kind == other.other_kind && text == other.text;
    }
    return false;
}

// Hashes the same fields that operator== compares for each kind, so equal keys get equal hashes; a
// field added to one must suit the other. Keys of different kinds may collide, and operator== then
// tells them apart.
std::size_t LegacyKeyHash::operator()(const LegacyKey& key) const {
    switch (key.kind) {
        case LegacyKey::Kind::Whole:
            return std::hash<qint64>{}(key.whole);
        case LegacyKey::Kind::Real:
            return std::hash<double>{}(key.real);
        case LegacyKey::Kind::Text:
            return qHash(key.text);
        case LegacyKey::Kind::Other:
            return qHash(key.text) ^ static_cast<std::size_t>(key.other_kind);
    }
    return 0;
}

}  // namespace import_access
