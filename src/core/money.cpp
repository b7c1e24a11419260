#include "core/money.h"

#include "core/connection.h"
#include "core/database.h"
#include "core/dates.h"
#include "core/visit_changes.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <stdexcept>

namespace money {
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

}  // namespace

qint64 add_amounts(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw std::runtime_error("The amounts are too large to add up.");
    return sum;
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
    out.changes = visit_changes::earlier_day_changes_on(day);
    return out;
}

Rows balances_due() {
    return database::with_session([](database::Session& s) {
        // Balances as the patient summary computes them: all fees less all payments.
        // Only a patient with a visit whose fee and payment differ can owe, so one
        // pass over the visits finds those, and the index sums just their visits.
        return s.query(
            "SELECT p.id AS id, p.opd_no AS opd_no, p.name AS name, p.mobile AS mobile,"
            " (SELECT MAX(DATE(work_date)) FROM workdone WHERE patient_id = p.id) AS last_visit,"
            " b.balance AS balance"
            " FROM (SELECT patient_id, COALESCE(SUM(fees), 0) - COALESCE(SUM(paid), 0) AS balance"
            "  FROM workdone WHERE patient_id IN"
            "  (SELECT patient_id FROM workdone WHERE COALESCE(fees, 0) IS NOT COALESCE(paid, 0))"
            "  GROUP BY patient_id) b"
            " JOIN patients p ON p.id = b.patient_id"
            " WHERE b.balance > 0 ORDER BY b.balance DESC, p.id");
    });
}

}  // namespace money
