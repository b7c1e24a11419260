#include "core/money/accounts.h"

#include "core/dates.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

namespace accounts {
namespace {

// The modes the patient file offers, in its order; any other stored mode follows.
const QStringList KNOWN_MODES = {QStringLiteral("Cash"), QStringLiteral("UPI"), QStringLiteral("Card"),
                                 QStringLiteral("Cheque")};

// Where a mode's row goes: the known modes, then the rest by name, then no mode.
std::pair<int, QString> mode_rank(const QString& mode) {
    if (mode.isEmpty()) return {2, QString()};
    const auto known = KNOWN_MODES.indexOf(mode);
    if (known >= 0) return {0, QString::number(known)};
    return {1, mode};
}

// Whether a stored date begins with YYYY-MM-DD (a time of day may follow).
bool starts_with_iso_date(const QString& text) {
    if (text.size() < 10) return false;
    for (int i = 0; i < 10; ++i) {
        const QChar c = text.at(i);
        if ((i == 4 || i == 7) ? c != QLatin1Char('-') : !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return false;
    }
    return true;
}

// The visits whose fee and payment differ: only they can leave a balance, and
// idx_workdone_unsettled holds just them (on most registers a few in a hundred),
// so the table itself is not read. Amounts are read as 64-bit whole numbers and summed
// in C++, where a total cannot overflow.
const char* const UNSETTLED_SQL =
    "SELECT patient_id, CAST(COALESCE(fees, 0) AS BIGINT) AS fees, CAST(COALESCE(paid, 0) AS BIGINT) AS "
    "paid"
    " FROM workdone WHERE COALESCE(fees, 0) <> COALESCE(paid, 0)";

// The patients with such a visit, each with the latest of their visit dates
// read from idx_workdone_patient_date. The pick has a dash where YYYY-MM-DD has
// them; last_iso_visit checks the digits.
const char* const OWING_SQL =
    "SELECT p.id AS id, p.opd_no AS opd_no, p.name AS name, p.mobile AS mobile,"
    " (SELECT w.work_date FROM workdone w WHERE w.patient_id = p.id"
    " AND SUBSTR(w.work_date, 5, 1) = '-' AND SUBSTR(w.work_date, 8, 1) = '-'"
    " ORDER BY w.work_date DESC LIMIT 1) AS last_visit"
    " FROM patients p WHERE p.id IN"
    " (SELECT patient_id FROM workdone WHERE COALESCE(fees, 0) <> COALESCE(paid, 0))";

// The latest of the patient's stored dates that begin with YYYY-MM-DD, as
// YYYY-MM-DD (empty when none does), given the query's pick. A pick that is not
// such a date (say "2O26-12-10") is passed over for the next one below it.
QString last_iso_visit(database::Session& s, qint64 patient, const QVariant& pick) {
    QVariant candidate = pick;
    while (!candidate.isNull()) {
        const QString stored = candidate.toString();
        if (starts_with_iso_date(stored)) return stored.left(10);
        const std::optional<Row> below = s.query_one(
            "SELECT w.work_date AS work_date FROM workdone w WHERE w.patient_id = ?"
            " AND SUBSTR(w.work_date, 5, 1) = '-' AND SUBSTR(w.work_date, 8, 1) = '-' AND w.work_date < ?"
            " ORDER BY w.work_date DESC LIMIT 1",
            {patient, stored});
        candidate = below ? below->value(QStringLiteral("work_date")) : QVariant();
    }
    return {};
}

}  // namespace

CashUp cash_up(const QDate& day) {
    staff::require(staff::Operation::cash_up);
    CashUp out;
    out.day = day;
    std::map<QString, ModeTotal> by_mode;
    for (const Row& visit : database::daily_visits(dates::to_iso(day))) {
        const QString mode = visit.text(QStringLiteral("payment_mode"));
        ModeTotal& total = by_mode[mode];
        total.mode = mode;
        const qint64 paid = visit.integer(QStringLiteral("paid"));
        ++total.visits;
        total.collected += paid;
        ++out.visits;
        out.collected += paid;
    }
    for (auto& [mode, total] : by_mode) out.modes.push_back(total);
    std::sort(out.modes.begin(), out.modes.end(),
              [](const ModeTotal& a, const ModeTotal& b) { return mode_rank(a.mode) < mode_rank(b.mode); });
    out.changes = visit_changes::money_changes_on(day);
    for (const Row& line : out.changes)
        if (line.integer(QStringLiteral("other_day")) != 0) ++out.other_day_changes;
    return out;
}

const char* _unsettled_sql() {
    return UNSETTLED_SQL;
}

const char* _owing_sql() {
    return OWING_SQL;
}

std::vector<Owing> balances_due() {
    staff::require(staff::Operation::balances);
    // Balances as the patient summary computes them: all fees less all payments,
    // each amount read as a whole number. Visits settled in full add nothing.
    struct Account {
        money::Total fees;
        money::Total paid;
    };
    std::unordered_map<qint64, Account> accounts;
    std::vector<Owing> owing;
    database::with_session([&](database::Session& s) {
        for (const Row& visit : s.query(UNSETTLED_SQL)) {
            Account& a = accounts[visit.integer(QStringLiteral("patient_id"))];
            a.fees += visit.integer(QStringLiteral("fees"));
            a.paid += visit.integer(QStringLiteral("paid"));
        }
        for (const Row& patient : s.query(OWING_SQL)) {
            const qint64 id = patient.integer(QStringLiteral("id"));
            const auto found = accounts.find(id);
            if (found == accounts.end()) continue;
            const money::Total balance = found->second.fees - found->second.paid;
            if (balance <= money::Total()) continue;
            owing.push_back({.id = id,
                             .opd_no = patient.text(QStringLiteral("opd_no")),
                             .name = patient.text(QStringLiteral("name")),
                             .mobile = patient.text(QStringLiteral("mobile")),
                             .last_visit = last_iso_visit(s, id, patient.value(QStringLiteral("last_visit"))),
                             .balance = balance});
        }
    });
    std::sort(owing.begin(), owing.end(), [](const Owing& a, const Owing& b) {
        if (a.balance != b.balance) return a.balance > b.balance;
        return a.id < b.id;
    });
    return owing;
}

}  // namespace accounts
