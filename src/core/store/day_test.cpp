#include "core/store/day_test.h"

#include "core/dates.h"

#include <QDate>
#include <QStringList>
#include <optional>

namespace day_test {
namespace {

// YYYY-MM-DD exactly, naming a real date.
std::optional<QDate> strict_iso(const QString& text) {
    if (text.size() != 10) return std::nullopt;
    for (int i = 0; i < 10; ++i) {
        const QChar c = text[i];
        if ((i == 4 || i == 7) ? c != QLatin1Char('-') : !c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    }
    return dates::read_ymd(text);
}

// The first text past every text that begins with `prefix` (ASCII).
QString past(QString prefix) {
    prefix.back() = QChar(prefix.back().unicode() + 1);
    return prefix;
}

}  // namespace

Condition on(const QString& column, const QString& day, bool server) {
    if (server) {
        const auto d = strict_iso(day);
        if (!d) return {QStringLiteral("%1 = ?").arg(column), {day}};
        // The range lets the index find the rows; the prefix decides.
        return {QStringLiteral(
                    "(%1 >= ? AND %1 < ? AND LEFT(%1, 10) = ? AND SUBSTR(%1, 11, 1) IN ('', ' ', 'T'))")
                    .arg(column),
                {day, dates::to_iso(d->addDays(1)), day}};
    }
    const QString date_test = QStringLiteral("DATE(%1) = DATE(?)").arg(column);
    const auto d = strict_iso(day);
    if (!d) return {date_test, {day}};

    QStringList terms;
    QStringList starts;
    database::Params params;
    const auto range = [&](const QString& from, const QString& to) {
        if (starts.contains(from)) return;
        starts << from;
        terms << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(column);
        params.push_back(from);
        params.push_back(to);
    };
    // The day with any time of day; the days beside it, which a time zone or
    // the hour 24 can move onto it.
    range(dates::to_iso(d->addDays(-1)), dates::to_iso(d->addDays(2)));
    // Days 29 to 31 of the month before, which some versions carry over.
    if (d->day() <= 4) {
        const QDate before = d->addMonths(-1);
        const QString month = dates::to_iso(before).left(8);
        range(month + QStringLiteral("29"), month + QStringLiteral("32"));
    }
    // Julian day numbers: a number from the day's number less a half to its
    // number plus a half begins with the digits of one of the two whole
    // numbers, or with fewer of them and a point or an exponent. What begins
    // with a sign, a point, white space or a zero sorts before "1".
    const QString below = QString::number(d->toJulianDay() - 1);
    const QString at = QString::number(d->toJulianDay());
    range(below, past(at));
    for (int digits = 1; digits < at.size(); ++digits)
        for (const QString& n : {below, at})
            for (const char* mark : {".", "e", "E"}) {
                const QString start = n.left(digits) + QLatin1String(mark);
                range(start, past(start));
            }
    terms << QStringLiteral("(%1 > '' AND %1 < '1')").arg(column);
    // A time of day alone reads as 1 January 2000.
    if (*d >= QDate(1999, 12, 31) && *d <= QDate(2000, 1, 2))
        range(QStringLiteral("00:"), QStringLiteral("25"));
    // "now" in any letter case; and values stored as bytes, which sort after every text.
    QStringList now;
    for (int mask = 0; mask < 8; ++mask) {
        QString word = QStringLiteral("now");
        for (int i = 0; i < 3; ++i)
            if (mask & (1 << i)) word[i] = word[i].toUpper();
        now << QLatin1Char('\'') + word + QLatin1Char('\'');
    }
    terms << QStringLiteral("%1 IN (%2)").arg(column, now.join(QLatin1Char(',')));
    terms << QStringLiteral("%1 >= x''").arg(column);

    params.push_back(day);
    return {QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QStringLiteral(") AND ") + date_test,
            params};
}

}  // namespace day_test
