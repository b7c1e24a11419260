#pragma once
// Takes over the previous system's exported workbooks: a patient workbook and
// a visit workbook, in the current or the old column layout. Problems with a
// file, a row or the visit batch come back as lines of the summary.

#include "migration/import_convert.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>

namespace import_access {

// The result of one run: patients inserted, visits inserted (the whole batch
// or 0) and one line per problem, in the order met.
struct ImportSummary {
    qint64 patients = 0;
    qint64 workdone = 0;
    QStringList errors;
};

// Receives progress texts; called on the importing thread.
using ProgressCallback = std::function<void(const QString&)>;

// Worksheet columns (0 = A) of each value read; -1 where a layout has none.
struct PatientColumns {
    int id, opd_no, created_date, name, age, sex, mobile, dob_day, dob_month, dob_year, medical_history,
        address, dob, status;
};

struct VisitColumns {
    int patient_id, work_date, work_time, notes, fees, paid, payment_mode;
};

// The age (column E) is in the current layout but never imported.
inline constexpr PatientColumns PT{.id = 0,
                                   .opd_no = 1,
                                   .created_date = 2,
                                   .name = 3,
                                   .age = 4,
                                   .sex = 5,
                                   .mobile = 6,
                                   .dob_day = -1,
                                   .dob_month = -1,
                                   .dob_year = -1,
                                   .medical_history = 16,
                                   .address = 18,
                                   .dob = 86,
                                   .status = 123};
inline constexpr PatientColumns OLD_PT{.id = 0,
                                       .opd_no = 1,
                                       .created_date = 2,
                                       .name = 3,
                                       .age = -1,
                                       .sex = 5,
                                       .mobile = 6,
                                       .dob_day = 7,
                                       .dob_month = 8,
                                       .dob_year = 9,
                                       .medical_history = 16,
                                       .address = 18,
                                       .dob = -1,
                                       .status = 24};
inline constexpr VisitColumns WD{
    .patient_id = 0, .work_date = 2, .work_time = 3, .notes = 4, .fees = 6, .paid = 7, .payment_mode = 8};
inline constexpr VisitColumns OLD_WD = WD;

// Current layout (pt.xlsx + workdone.xlsx). Three failures end the run with an
// exception: the patients' connection cannot be opened, the database undoes
// the patients' transaction (disk full, out of memory), or their commit fails.
// Everything else is reported in the summary.
ImportSummary import_from_xlsx(const QString& pt_path, const QString& workdone_path,
                               const ProgressCallback& progress_callback = {});

// Old layout (old-pt.xlsx + old-workdone.xlsx); the same rules otherwise.
ImportSummary import_from_old_xlsx(const QString& pt_path, const QString& workdone_path,
                                   const ProgressCallback& progress_callback = {});

}  // namespace import_access

Q_DECLARE_METATYPE(import_access::ImportSummary)
