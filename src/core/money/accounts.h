#pragma once
// The money at the desk: a day's takings by payment mode with that day's
// corrections and deletions, and the patients who still owe.

#include "core/money/total.h"
#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <vector>

namespace accounts {

// What a day's visits brought in under one payment mode as stored.
struct ModeTotal {
    QString mode;  // empty when the visits recorded none
    qint64 visits = 0;
    money::Total collected;
};

struct CashUp {
    QDate day;
    // Cash, UPI, Card and Cheque first, then other stored modes by name, then
    // the visits without a mode.
    std::vector<ModeTotal> modes;
    qint64 visits = 0;
    money::Total collected;
    // Corrections and deletions made on the day that touch money, oldest first
    // (rows of visit_changes::money_changes_on), and how many of them touch
    // visits of other days.
    Rows changes;
    qint64 other_day_changes = 0;
};

// The day's visits as the daily report lists them, summed by payment mode.
CashUp cash_up(const QDate& day);

// A patient who owes: all fees less all payments, over every visit.
struct Owing {
    qint64 id = 0;
    QString opd_no;
    QString name;
    QString mobile;
    QString last_visit;  // the latest visit date stored as YYYY-MM-DD; empty when none reads as one
    money::Total balance;
};

// Every patient whose fees exceed their payments over all visits, largest
// balance first (then by id). The sums are exact, however large.
std::vector<Owing> balances_due();

}  // namespace accounts
