#pragma once
// The records the screens fill in and hand to the data store. Fields follow
// the columns of their tables, in order; a field that may be null is optional.
// Build one with designated initialisers: Patient{.name = "Asha", .sex = "Female"}.

#include "core/store/row.h"

#include <QString>
#include <optional>

struct Patient {
    std::optional<qint64> id;
    std::optional<QString> opd_no;
    QString name;
    std::optional<QString> dob;
    QString sex = QStringLiteral("Male");
    QString mobile;
    QString address;
    QString medical_history;
    std::optional<QString> photo_path;
    QString status = QStringLiteral("Open");
    std::optional<QString> created_date;

    // From a row of get_patient, key by key; a null in a field that allows
    // none reads as empty text.
    static Patient from_row(const Row& row);
};

struct WorkDone {
    std::optional<qint64> id;
    qint64 patient_id = 0;
    std::optional<QString> work_date;
    std::optional<QString> work_time;
    QString notes;
    qint64 fees = 0;
    qint64 paid = 0;
    QString payment_mode;
    qint64 print_flag = 0;

    static WorkDone from_row(const Row& row);
};
