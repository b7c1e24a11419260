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

CashUp cash_up(const QDate& day) {
    CashUp out;
    out.day = day;
    std::map<QString, ModeTotal> by_mode;
    for (const Row& visit : database::get_daily_workdone(dates::to_iso(day))) {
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

std::vector<Owing> balances_due() {
    // Balances as the patient summary computes them: all fees less all payments.
    // One pass in file order over the visits, summed here: walking them by
    // patient through the index reads the table's pages at random.
    struct Account {
        money::Total fees;
        money::Total paid;
        std::array<char, 10> last_visit{};  // YYYY-MM-DD; all zero while no visit date reads as one
    };
    std::unordered_map<qint64, Account> accounts;
    database::with_session([&](database::Session& s) {
        SQLite::Statement visits(s.db(), "SELECT patient_id, fees, paid, work_date FROM workdone");
        while (visits.executeStep()) {
            Account& a = accounts[visits.getColumn(0).getInt64()];
            a.fees += visits.getColumn(1).getInt64();
            a.paid += visits.getColumn(2).getInt64();
            const SQLite::Column date = visits.getColumn(3);
            if (date.getBytes() >= 10 && starts_with_iso_date(date.getText())) {
                const char* day = date.getText();
                if (std::memcmp(day, a.last_visit.data(), 10) > 0) std::memcpy(a.last_visit.data(), day, 10);
            }
        }
    });
    std::vector<Owing> owing;
    database::with_session([&](database::Session& s) {
        SQLite::Statement patients(s.db(), "SELECT id, opd_no, name, mobile FROM patients");
        while (patients.executeStep()) {
            const qint64 id = patients.getColumn(0).getInt64();
            const auto found = accounts.find(id);
            if (found == accounts.end()) continue;
            const money::Total balance = found->second.fees - found->second.paid;
            if (balance <= money::Total()) continue;
            const Row row = database::read_row(patients);
            const std::array<char, 10>& last = found->second.last_visit;
            owing.push_back({.id = id,
                             .opd_no = row.text(QStringLiteral("opd_no")),
                             .name = row.text(QStringLiteral("name")),
                             .mobile = row.text(QStringLiteral("mobile")),
                             .last_visit = last[0] == 0 ? QString() : QString::fromLatin1(last.data(), 10),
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
