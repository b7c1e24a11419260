#pragma once
// The prescription lines kept although their check asked about them: each
// allowance is stored with the visit's line (its medicine and the question it
// answered, the day and time, the staff member once sign-in exists), and the
// Change Log says "Prescribed despite allergy to {substance}: {medicine}".

#include "core/documents/prescriptions.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace database {
class Session;
}

namespace allowances {

// A line allowed: the medicine as written (trimmed) and the question that was answered "Yes".
struct Allowance {
    QString medicine;
    QString question;
    bool operator==(const Allowance&) const = default;
};

// A new allowance with the Change Log lines it writes.
struct Given {
    Allowance allowance;
    QStringList log_lines;
};

// Creates the table and its index where they are missing.
void create_table(database::Session& s);

// The allowances stored for the visit's lines, oldest first.
std::vector<Allowance> for_visit(qint64 workdone_id);

// Replaces the visit's lines by `lines` and stores each of `given` whose
// medicine is still on a line (with today's date and time) and its Change Log
// lines, in one transaction: a failure stores none of it.
void save_lines(qint64 workdone_id, const PrescriptionLines& lines, const std::vector<Given>& given);

}  // namespace allowances
