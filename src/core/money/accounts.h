#pragma once
// The money at the desk: a day's takings by payment mode with that day's
// corrections and deletions, and the patients who still owe.

#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <vector>

namespace accounts {

// What a day's visits brought in under one payment mode as stored.
struct ModeTotal {
    QString mode;  // empty when the visits recorded none
    qint64 visits = 0;
    qint64 collected = 0;
};

struct CashUp {
    QDate day;
    // Cash, UPI, Card and Cheque first, then other stored modes by name, then
    // the visits without a mode.
    std::vector<ModeTotal> modes;
    qint64 visits = 0;
    qint64 collected = 0;
    // Corrections and deletions made on the day that touch money, oldest first
    // (rows of visit_changes::money_changes_on), and how many of them touch
    // visits of other days.
    Rows changes;
    qint64 other_day_changes = 0;
};

// The day's visits as the daily report lists them, summed by payment mode.
// Throws when a sum does not fit in a whole number.
CashUp cash_up(const QDate& day);

// Every patient whose fees exceed their payments over all visits, largest
// balance first (then by id). Keys: id, opd_no, name, mobile, last_visit (the
// latest visit date stored as YYYY-MM-DD, or null), balance.
// Throws when a patient's sums do not fit in a whole number.
Rows balances_due();

// a + b and a - b; each throws when the result does not fit in a whole number.
qint64 add_amounts(qint64 a, qint64 b);
qint64 subtract_amounts(qint64 a, qint64 b);

}  // namespace accounts
