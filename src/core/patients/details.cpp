/*
 * Corrects a patient's recorded details field by field, guarding against two desks overwriting
 * each other. The caller passes the values its desk showed and the values wanted. A field that
 * differs between the two is written only if the register still holds the shown value; otherwise
 * Changed is thrown. FIELDS drives the loop, giving the column to update and the label that
 * log_line writes to the change log within the same session.
 */
#include "core/patients/details.h"

#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"

#include <QDateTime>

namespace patient_details {
namespace {

using database::Session;

// The order here is the order in which fields are checked, written and logged.
const std::vector<Field> FIELDS = {{"name", "Name"},       {"dob", "Date of Birth"},
                                   {"sex", "Sex"},         {"mobile", "Mobile"},
                                   {"address", "Address"}, {"medical_history", "Medical History"}};

// The last return serves the medical history without testing for it, so a new entry in FIELDS
// needs its own branch or it would silently read that value.
QVariant value_of(const Details& d, const Field& f) {
    const QString column = QLatin1String(f.column);
    if (column == QLatin1String("name")) return d.name;
    if (column == QLatin1String("dob")) return d.dob ? QVariant(*d.dob) : QVariant();
    if (column == QLatin1String("sex")) return d.sex;
    if (column == QLatin1String("mobile")) return d.mobile;
    if (column == QLatin1String("address")) return d.address;
    return d.medical_history;
}

// A null and an empty text are the same value.
QString text_of(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

}  // namespace

// Only the date of birth keeps a null apart from a text; value_of turns the missing date back into
// a null for the database.
Details Details::of(const Row& p) {
    const QString dob = QStringLiteral("dob");
    return Details{
        .name = p.text(QStringLiteral("name")),
        .dob = p.is_null(dob) ? std::nullopt : std::optional<QString>(p.text(dob)),
        .sex = p.text(QStringLiteral("sex")),
        .mobile = p.text(QStringLiteral("mobile")),
        .address = p.text(QStringLiteral("address")),
        .medical_history = p.text(QStringLiteral("medical_history")),
    };
}

Changed::Changed(const QString& name)
    : std::runtime_error(QStringLiteral("%1's file was changed at another desk. It has been reloaded.")
                             .arg(name)
                             .toStdString()) {}

const std::vector<Field>& fields() {
    return FIELDS;
}

void log_line(Session& s, qint64 patient_id, const QString& changed_at, const QString& action,
              const QString& field, const QVariant& before, const QVariant& after) {
    // The mark is taken before the insert and handed to stamp_since after it, so these three steps
    // must keep their order.
    const qint64 mark = change_people::mark(s, "visit_changes");
    s.write(
        "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
        " value_before, value_after) VALUES (?, 0, ?, NULL, ?, ?, ?, ?)",
        {changed_at, patient_id, action, field, before, after});
    change_people::stamp_since(s, "visit_changes", mark);
}

int correct(Session& s, qint64 patient_id, const Details& shown, const Details& wanted,
            const QString& changed_at) {
    staff::require(staff::Operation::correct_details);
    if (wanted.name.trimmed().isEmpty()) throw std::runtime_error("Patient name is required.");
    // Begun before the read, so that the comparison and the updates belong to one transaction.
    s.begin_write();
    const auto stored = s.query_one(
        "SELECT name, dob, sex, mobile, address, medical_history FROM patients WHERE id = ?", {patient_id});
    if (!stored) throw std::runtime_error("This patient is no longer in the register.");
    int written = 0;
    for (const Field& f : FIELDS) {
        const QVariant before = value_of(shown, f);
        const QVariant after = value_of(wanted, f);
        // Going from no date of birth to an empty text counts as a change here, while the check
        // against the register below treats the two as equal.
        if (text_of(before) == text_of(after) && before.isNull() == after.isNull()) continue;
        // Only changed fields are compared, so one desk can correct the mobile while another
        // corrects the address. The throw may come after earlier fields were updated; undoing
        // those is left to the transaction's owner.
        if (text_of(stored->value(QLatin1String(f.column))) != text_of(before))
            throw Changed(stored->text(QStringLiteral("name")));
        // The column's name comes from the table above, never from outside.
        const QByteArray sql = QByteArray("UPDATE patients SET ") + f.column + " = ? WHERE id = ?";
        s.write(sql.constData(), {after, patient_id});
        log_line(s, patient_id, changed_at, QStringLiteral("corrected"), QLatin1String(f.label), before,
                 after);
        ++written;
    }
    return written;
}

int correct(qint64 patient_id, const Details& shown, const Details& wanted) {
    // Taken once, so all lines of one correction carry the same time.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return database::with_session([&](Session& s) { return correct(s, patient_id, shown, wanted, now); });
}

}  // namespace patient_details
