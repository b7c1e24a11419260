#include "core/money/accounts.h"

#include "core/dates.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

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

// A patient's balance is the sum over the visits whose fee and payment differ
// (idx_workdone_unsettled holds only those: on most registers a few in a
// hundred), and the last visit is read from idx_workdone_patient_date without
// touching the table. The subquery's first pick has a dash where YYYY-MM-DD
// has them; last_iso_visit checks the digits.
const char* const OWING_SQL =
    "SELECT p.id AS id, p.opd_no AS opd_no, p.name AS name, p.mobile AS mobile,"
    " (SELECT w.work_date FROM workdone w WHERE w.patient_id = o.patient_id"
    " AND SUBSTR(w.work_date, 5, 1) = '-' AND SUBSTR(w.work_date, 8, 1) = '-'"
    " ORDER BY w.work_date DESC LIMIT 1) AS last_visit,"
    " o.fees AS fees, o.paid AS paid"
    " FROM (SELECT patient_id, SUM(COALESCE(fees, 0)) AS fees, SUM(COALESCE(paid, 0)) AS paid"
    " FROM workdone WHERE COALESCE(fees, 0) <> COALESCE(paid, 0) GROUP BY patient_id) o"
    " JOIN patients p ON p.id = o.patient_id WHERE o.fees > o.paid";

// The latest of the patient's stored dates that begin with YYYY-MM-DD, as
// YYYY-MM-DD (null when none does), given the query's pick. A pick that is not
// such a date (say "2O26-12-10") is passed over for the next one below it.
QVariant last_iso_visit(database::Session& s, qint64 patient, const QVariant& pick) {
    QVariant candidate = pick;
    while (!candidate.isNull()) {
        const QString stored = candidate.toString();
        if (starts_with_iso_date(stored)) return stored.size() == 10 ? candidate : QVariant(stored.left(10));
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

qint64 add_amounts(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw std::runtime_error("The amounts are too large to add up.");
    return sum;
}

qint64 subtract_amounts(qint64 a, qint64 b) {
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        throw std::runtime_error("The amounts are too large to add up.");
    return difference;
}

CashUp cash_up(const QDate& day) {
    CashUp out;
    out.day = day;
    std::map<QString, ModeTotal> by_mode;
    for (const Row& visit : database::get_daily_workdone(dates::to_iso(day))) {
        const QString mode = visit.text(QStringLiteral("payment_mode"));
        ModeTotal& total = by_mode[mode];
        total.mode = mode;
        ++total.visits;
        total.collected = add_amounts(total.collected, visit.integer(QStringLiteral("paid")));
        ++out.visits;
        out.collected = add_amounts(out.collected, visit.integer(QStringLiteral("paid")));
    }
    for (auto& [mode, total] : by_mode) out.modes.push_back(total);
    std::sort(out.modes.begin(), out.modes.end(),
              [](const ModeTotal& a, const ModeTotal& b) { return mode_rank(a.mode) < mode_rank(b.mode); });
    out.changes = visit_changes::money_changes_on(day);
    for (const Row& line : out.changes)
        if (line.integer(QStringLiteral("other_day")) != 0) ++out.other_day_changes;
    return out;
}

const char* _owing_sql() {
    return OWING_SQL;
}

Rows balances_due() {
    static const QString PATIENT_KEYS[] = {QStringLiteral("id"), QStringLiteral("opd_no"),
                                           QStringLiteral("name"), QStringLiteral("mobile")};
    struct Owing {
        qint64 balance;
        qint64 id;
        Row row;
    };
    std::vector<Owing> owing;
    database::with_session([&](database::Session& s) {
        for (const Row& found : s.query(OWING_SQL)) {
            const qint64 balance = subtract_amounts(found.integer(QStringLiteral("fees")),
                                                    found.integer(QStringLiteral("paid")));
            if (balance <= 0) continue;  // fractional amounts whose sums round to no debt
            const qint64 id = found.integer(QStringLiteral("id"));
            Row row;
            row.reserve(6);
            for (const QString& key : PATIENT_KEYS) row.append(key, found.value(key));
            row.append(QStringLiteral("last_visit"),
                       last_iso_visit(s, id, found.value(QStringLiteral("last_visit"))));
            row.append(QStringLiteral("balance"), balance);
            owing.push_back({balance, id, std::move(row)});
        }
    });
    std::sort(owing.begin(), owing.end(), [](const Owing& a, const Owing& b) {
        return a.balance != b.balance ? a.balance > b.balance : a.id < b.id;
    });
    Rows rows;
    rows.reserve(owing.size());
    for (Owing& o : owing) rows.push_back(std::move(o.row));
    return rows;
}

}  // namespace accounts
