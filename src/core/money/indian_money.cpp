#include "core/money/indian_money.h"

#include <QStringList>

namespace indian_money {
namespace {

// The magnitude as unsigned, so that the smallest amount does not overflow.
quint64 magnitude_of(qint64 amount) {
    return amount < 0 ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
}

const char* const ones[] = {"",         "One",     "Two",     "Three",     "Four",     "Five",    "Six",
                            "Seven",    "Eight",   "Nine",    "Ten",       "Eleven",   "Twelve",  "Thirteen",
                            "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
const char* const tens[] = {"",      "",      "Twenty",  "Thirty", "Forty",
                            "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// 1 to 99: "Seven", "Fifteen", "Forty", "Twenty-Three".
QString below_hundred(unsigned n) {
    if (n < 20) return QString::fromLatin1(ones[n]);
    QString words = QString::fromLatin1(tens[n / 10]);
    if (n % 10) words += QLatin1Char('-') + QString::fromLatin1(ones[n % 10]);
    return words;
}

// Words for 1 and more, appended to `parts`. Above 99 crore the count of
// crores is itself written in the Indian way ("One Lakh Crore").
void append_words(quint64 n, QStringList& parts) {
    if (n >= 10000000) {
        append_words(n / 10000000, parts);
        parts << QStringLiteral("Crore");
        n %= 10000000;
    }
    const struct {
        quint64 unit;
        const char* name;
    } places[] = {{100000, "Lakh"}, {1000, "Thousand"}, {100, "Hundred"}};
    for (const auto& place : places) {
        if (n >= place.unit) {
            parts << below_hundred(static_cast<unsigned>(n / place.unit)) << QString::fromLatin1(place.name);
            n %= place.unit;
        }
    }
    if (n > 0) parts << below_hundred(static_cast<unsigned>(n));
}

}  // namespace

QString grouped(qint64 amount) {
    QString digits = QString::number(magnitude_of(amount));
    if (digits.size() > 3) {
        for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 2) digits.insert(pos, QLatin1Char(','));
    }
    return amount < 0 ? QLatin1Char('-') + digits : digits;
}

QString in_words(qint64 amount) {
    QStringList parts{QStringLiteral("Rupees")};
    if (amount < 0) parts << QStringLiteral("Minus");
    const quint64 n = magnitude_of(amount);
    if (n == 0)
        parts << QStringLiteral("Zero");
    else
        append_words(n, parts);
    parts << QStringLiteral("Only");
    return parts.join(QLatin1Char(' '));
}

}  // namespace indian_money
