#include "core/dates.h"

#include <QRegularExpression>
#include <limits>

namespace dates {
namespace {

std::optional<QDate> make_date(int year, int month, int day) {
    const QDate d(year, month, day);
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<QDate> read_with(const QRegularExpression& re, const QString& text, int y, int m, int d) {
    const auto match = re.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return make_date(match.captured(y).toInt(), match.captured(m).toInt(), match.captured(d).toInt());
}

}  // namespace

std::optional<QDate> read_dmy(const QString& text) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})-([0-9]{1,2})-([0-9]{4})")));
    return read_with(re, text, 3, 2, 1);
}

std::optional<QDate> read_ymd(const QString& text) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})")));
    return read_with(re, text, 1, 2, 3);
}

std::optional<QDate> read_dmy_slash(const QString& text) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})")));
    return read_with(re, text, 3, 2, 1);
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
    if (days % 365 != 0 && days < 0) --q;  // floor, not truncation
    return q;
}

std::optional<qint64> read_whole_number(const QString& input, bool allow_spaces) {
    const QString text = allow_spaces ? input.trimmed() : input;
    if (text.isEmpty()) return std::nullopt;
    int i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate towards the negative side so that the minimum value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

QString group_thousands(qint64 amount) {
    const bool negative = amount < 0;
    // Work on the magnitude as unsigned so the minimum value does not overflow.
    quint64 magnitude = negative ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
    QString digits = QString::number(magnitude);
    for (int pos = digits.size() - 3; pos > 0; pos -= 3) digits.insert(pos, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

}  // namespace dates
