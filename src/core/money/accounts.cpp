#include "core/money/accounts.h"

#include "core/dates.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"

#include <QStringList>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>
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
bool starts_with_iso_date(const char* text) {
    for (int i = 0; i < 10; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if ((i == 4 || i == 7) ? text[i] != '-' : !digit) return false;
    }
    return true;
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

Rows balances_due() {
    // Balances as the patient summary computes them: all fees less all payments.
    // One pass in file order over the visits, summed here: walking them by
    // patient through the index reads the table's pages at random.
    struct Account {
        qint64 fees = 0;
        qint64 paid = 0;
        std::array<char, 10> last_visit{};  // YYYY-MM-DD; all zero while no visit date reads as one
    };
    std::unordered_map<qint64, Account> accounts;
    database::with_session([&](database::Session& s) {
        SQLite::Statement visits(s.db(), "SELECT patient_id, fees, paid, work_date FROM workdone");
        while (visits.executeStep()) {
            Account& a = accounts[visits.getColumn(0).getInt64()];
            a.fees = add_amounts(a.fees, visits.getColumn(1).getInt64());
            a.paid = add_amounts(a.paid, visits.getColumn(2).getInt64());
            const SQLite::Column date = visits.getColumn(3);
            if (date.getBytes() >= 10 && starts_with_iso_date(date.getText())) {
                const char* day = date.getText();
                if (std::memcmp(day, a.last_visit.data(), 10) > 0) std::memcpy(a.last_visit.data(), day, 10);
            }
        }
    });
    struct Owing {
        qint64 balance;
        Row row;
    };
    std::vector<Owing> owing;
    database::with_session([&](database::Session& s) {
        SQLite::Statement patients(s.db(), "SELECT id, opd_no, name, mobile FROM patients");
        while (patients.executeStep()) {
            const qint64 id = patients.getColumn(0).getInt64();
            const auto found = accounts.find(id);
            if (found == accounts.end()) continue;
            const qint64 balance = subtract_amounts(found->second.fees, found->second.paid);
            if (balance <= 0) continue;
            Row row = database::read_row(patients);
            const std::array<char, 10>& last = found->second.last_visit;
            row.append(QStringLiteral("last_visit"),
                       last[0] == 0 ? QVariant() : QVariant(QString::fromLatin1(last.data(), 10)));
            row.append(QStringLiteral("balance"), balance);
            owing.push_back({balance, std::move(row)});
        }
    });
    std::sort(owing.begin(), owing.end(), [](const Owing& a, const Owing& b) {
        if (a.balance != b.balance) return a.balance > b.balance;
        return a.row.integer(QStringLiteral("id")) < b.row.integer(QStringLiteral("id"));
    });
    Rows rows;
    rows.reserve(owing.size());
    for (Owing& o : owing) rows.push_back(std::move(o.row));
    return rows;
}

}  // namespace accounts
