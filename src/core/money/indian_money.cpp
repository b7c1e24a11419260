/*
 * Turns an amount into its plain decimal digits and works on that text, so a money::Total is never
 * narrowed to a fixed-size integer. Grouping inserts commas into the digits; wording splits them
 * into sevens from the right, the size of a crore, and names each part. The qint64 and
 * money::Total overloads share the same helpers and so write equal amounts alike.
 */
#include "core/money/indian_money.h"

#include <QStringList>

namespace indian_money {
namespace {

const char* const ones[] = {"",         "One",     "Two",     "Three",     "Four",     "Five",    "Six",
                            "Seven",    "Eight",   "Nine",    "Ten",       "Eleven",   "Twelve",  "Thirteen",
                            "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
// Indexed by the tens digit; the first two stay empty because below_hundred takes numbers under 20
// from `ones`.
const char* const tens[] = {"",      "",      "Twenty",  "Thirty", "Forty",
                            "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// 1 to 99: "Seven", "Fifteen", "Forty", "Twenty-Three".
QString below_hundred(unsigned n) {
    if (n < 20) return QString::fromLatin1(ones[n]);
    QString words = QString::fromLatin1(tens[n / 10]);
    if (n % 10) words += QLatin1Char('-') + QString::fromLatin1(ones[n % 10]);
    return words;
}

// Words for 1 and more below one crore, appended to `parts`.
void append_words(quint64 n, QStringList& parts) {
    // Largest unit first, each step leaving the remainder for the next. With n below one crore no
    // count passes 99, as below_hundred needs: 9999999 / 100000 is 99.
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

// Words for the decimal digits (no leading zero) of a magnitude of 1 and more.
// Above 99 crore the count of crores is itself written in the Indian way
// ("One Lakh Crore").
void append_digit_words(QStringView digits, QStringList& parts) {
    constexpr qsizetype crore_digits = 7;
    // The leading digits are worded first, by the same rule, then "Crore", then the last seven.
    // 1000000000000 splits into "100000" and seven zeros: "One Lakh", "Crore", and nothing for the
    // zeros.
    if (digits.size() > crore_digits) {
        append_digit_words(digits.first(digits.size() - crore_digits), parts);
        parts << QStringLiteral("Crore");
        digits = digits.last(crore_digits);
    }
    append_words(digits.toULongLong(), parts);
}

// `decimal` is an amount's plain digits, with "-" first when negative.
QString grouped_decimal(const QString& decimal) {
    QString digits = decimal;
    const qsizetype first = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Works from the right, so an insertion does not shift the positions still to come. 1234567
    // gets commas at 4 and 2. Stopping at `first` keeps "-100" from becoming "-,100".
    for (qsizetype pos = digits.size() - 3; pos > first; pos -= 2) digits.insert(pos, QLatin1Char(','));
    return digits;
}

QString words_of_decimal(const QString& decimal) {
    QStringList parts{QStringLiteral("Rupees")};
    const bool negative = decimal.startsWith(QLatin1Char('-'));
    if (negative) parts << QStringLiteral("Minus");
    const QStringView digits = QStringView(decimal).sliced(negative ? 1 : 0);
    // Zero needs its own word, since append_digit_words adds nothing for it.
    if (digits == u"0")
        parts << QStringLiteral("Zero");
    else
        append_digit_words(digits, parts);
    parts << QStringLiteral("Only");
    return parts.join(QLatin1Char(' '));
}

QString decimal_of(qint64 amount) {
    money::Total total;
    total += amount;
    return total.decimal();
}

}  // namespace

QString grouped(qint64 amount) {
    return grouped_decimal(QString::number(amount));
}

QString grouped(const money::Total& amount) {
    return grouped_decimal(amount.decimal());
}

QString in_words(qint64 amount) {
    return words_of_decimal(decimal_of(amount));
}

QString in_words(const money::Total& amount) {
    return words_of_decimal(amount.decimal());
}

}  // namespace indian_money
