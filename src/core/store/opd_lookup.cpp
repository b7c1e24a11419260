/*
 * Looks patients up by OPD number with one query that takes the trimmed text and its zero-padded
 * form together, so a single statement covers both spellings.
 */
#include "core/store/opd_lookup.h"

#include "core/store/connection.h"
#include "core/store/database.h"

namespace opd_lookup {
namespace {

const char* const FIND = "SELECT id FROM patients WHERE opd_no IN (?, ?) ORDER BY id";

// "12" as the register writes a number: padded with zeros to four digits.
QString padded(const QString& opd) {
    for (const QChar c : opd)
        if (!c.isDigit() || c.unicode() > 127) return opd;
    // Zeros are stripped before padding, down to one digit: "00012" becomes "0012", "0" becomes
    // "0000", and "12345" stays.
    QString digits = opd;
    while (digits.size() > 1 && digits.front() == QLatin1Char('0')) digits.remove(0, 1);
    return digits.rightJustified(4, QLatin1Char('0'));
}

}  // namespace

void create_index(database::Session& s) {
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_patients_opd ON patients(opd_no)");
}

std::vector<qint64> find(const QString& typed) {
    const QString opd = typed.trimmed();
    // padded would turn an empty text into "0000", a number a card may carry.
    if (opd.isEmpty()) return {};
    const Rows rows = database::with_session([&](database::Session& s) {
        return s.query(FIND, {opd, padded(opd)});
    });
    std::vector<qint64> ids;
    for (const Row& row : rows) ids.push_back(row.integer(QStringLiteral("id")));
    return ids;
}

std::vector<const char*> _statements() {
    return {FIND};
}

}  // namespace opd_lookup
