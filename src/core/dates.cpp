/*
 * Reads dates from text with one fixed pattern for each form, writes them back zero-padded, and
 * counts ages. The readers share one helper that matches the whole text and then lets QDate reject
 * days that do not exist, so a result that holds a value is a real date.
 */
#include "core/dates.h"

#include <QRegularExpression>

namespace dates {
namespace {

std::optional<QDate> make_date(int year, int month, int day) {
    const QDate d(year, month, day);
    if (!d.isValid()) return std::nullopt;
    return d;
}

// y, m and d are capture group numbers, not date parts: "05-03-2024" read with 3, 2, 1 gives 5
// March 2024, and "31-02-2024" matches the pattern but gives nothing.
std::optional<QDate> read_with(const QRegularExpression& re, const QString& text, int y, int m, int d) {
    const auto match = re.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return make_date(match.captured(y).toInt(), match.captured(m).toInt(), match.captured(d).toInt());
}

}  // namespace

std::optional<QDate> read_dmy(const QString& text) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})-([0-9]{1,2})-([0-9]{4})")));
    return read_with(re, text, 3, 2, 1);
}

std::optional<QDate> read_ymd(const QString& text) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})")));
    return read_with(re, text, 1, 2, 3);
}

std::optional<QDate> read_dmy_slash(const QString& text) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})")));
    return read_with(re, text, 3, 2, 1);
}

// The time is checked but not kept: "2024-03-05 14:30" gives 5 March, while "2024-03-05 24:00"
// gives nothing because hours end at 23.
std::optional<QDate> read_stored_day(const QString& text) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[ "
                       "T]+(?:[01][0-9]|2[0-3]):[0-5][0-9](?::[0-5][0-9](?:\\.[0-9]+)?)?)?"
                       "[ \\t\\r\\n]*")));
    return read_with(re, text, 1, 2, 3);
}

QString to_iso(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString to_dmy(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

qint64 age_years(const QDate& dob, const QDate& today) {
    const qint64 days = dob.daysTo(today);
    qint64 q = days / 365;
    // C++ division truncates towards zero, so -1 day gives 0 with remainder -1 and is lowered to
    // -1; -365 divides evenly and stays -1.
    if (days % 365 != 0 && days < 0) --q;  // floor, not truncation
    return q;
}

}  // namespace dates
