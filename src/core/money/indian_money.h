#pragma once
// Amounts as the clinic's documents show them to patients: digits grouped in
// the Indian way (12,34,567) and the amount written out in words.

#include "core/money/total.h"

#include <QString>

namespace indian_money {

// 1234567 -> "12,34,567"; -100000 -> "-1,00,000". The last three digits form
// one group, the ones before them groups of two.
QString grouped(qint64 amount);
QString grouped(const money::Total& amount);

// The amount in words in the Indian system (thousand, lakh, crore):
// 123456 -> "Rupees One Lakh Twenty-Three Thousand Four Hundred Fifty-Six Only",
// 0 -> "Rupees Zero Only", a negative amount reads "Rupees Minus ... Only".
QString in_words(qint64 amount);
QString in_words(const money::Total& amount);

}  // namespace indian_money
