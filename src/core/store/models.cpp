/*
 * Turns rows read from the store into Patient and WorkDone records, column by column. Columns that
 * may be null pass through two helpers that keep the null as an empty optional; the others are
 * read as plain text or whole numbers.
 */
#include "core/store/models.h"

namespace {

// Keeps null apart from empty text, so a patient loaded without a birth date is saved back with a
// null and not with "".
std::optional<QString> optional_text(const Row& row, const QString& key) {
    if (row.is_null(key)) return std::nullopt;
    return row.value(key).toString();
}

std::optional<qint64> optional_int(const Row& row, const QString& key) {
    if (row.is_null(key)) return std::nullopt;
    return row.value(key).toLongLong();
}

}  // namespace

// The id is carried over, which makes a later save_patient update this patient instead of adding
// another.
Patient Patient::from_row(const Row& row) {
    Patient p;
    p.id = optional_int(row, QStringLiteral("id"));
    p.opd_no = optional_text(row, QStringLiteral("opd_no"));
    p.name = row.text(QStringLiteral("name"));
    p.dob = optional_text(row, QStringLiteral("dob"));
    p.sex = row.text(QStringLiteral("sex"));
    p.mobile = row.text(QStringLiteral("mobile"));
    p.address = row.text(QStringLiteral("address"));
    p.medical_history = row.text(QStringLiteral("medical_history"));
    p.photo_path = optional_text(row, QStringLiteral("photo_path"));
    p.status = row.text(QStringLiteral("status"));
    p.created_date = optional_text(row, QStringLiteral("created_date"));
    return p;
}

WorkDone WorkDone::from_row(const Row& row) {
    WorkDone w;
    w.id = optional_int(row, QStringLiteral("id"));
    w.patient_id = row.integer(QStringLiteral("patient_id"));
    w.work_date = optional_text(row, QStringLiteral("work_date"));
    w.work_time = optional_text(row, QStringLiteral("work_time"));
    w.notes = row.text(QStringLiteral("notes"));
    w.fees = row.integer(QStringLiteral("fees"));
    w.paid = row.integer(QStringLiteral("paid"));
    w.payment_mode = row.text(QStringLiteral("payment_mode"));
    w.print_flag = row.integer(QStringLiteral("print_flag"));
    return w;
}
