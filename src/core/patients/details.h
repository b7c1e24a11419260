#pragma once
// Correcting what registration recorded of a patient (name, date of birth,
// sex, mobile, address, medical history): only the fields the user changed are
// written, over the values the desk showed, each change a line of the change log.

#include "core/store/row.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace database {
class Session;
}

namespace patient_details {

struct Details {
    QString name;
    std::optional<QString> dob;  // as stored: YYYY-MM-DD, or whatever an import brought
    QString sex;
    QString mobile;
    QString address;
    QString medical_history;
    bool operator==(const Details&) const = default;

    // From a row of database::get_patient.
    static Details of(const Row& patient);
};

// A correction refused because another desk changed one of its fields after
// the desk read them; nothing was written.
class Changed : public std::runtime_error {
public:
    explicit Changed(const QString& name);
};

// How a field is named in the change log.
struct Field {
    const char* column;
    const char* label;  // "Name", "Date of Birth", "Sex", "Mobile", "Address", "Medical History"
};
const std::vector<Field>& fields();

// Writes each field where `wanted` differs from `shown`, in one transaction,
// with one change-log line per field (action "corrected", no visit). Throws for
// an empty name and Changed when a changed field no longer holds its shown
// value. Returns how many fields were written.
int correct(qint64 patient_id, const Details& shown, const Details& wanted);

// The same inside the caller's session, the change log's lines at `changed_at`
// (YYYY-MM-DD HH:MM:SS).
int correct(database::Session& s, qint64 patient_id, const Details& shown, const Details& wanted,
            const QString& changed_at);

// One line of the change log about a patient's file, not a visit.
void log_line(database::Session& s, qint64 patient_id, const QString& changed_at, const QString& action,
              const QString& field, const QVariant& before, const QVariant& after);

}  // namespace patient_details
