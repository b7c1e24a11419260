/*
 * Builds report rows by hand, so that a test can have them without a database. The daily and
 * monthly helpers put fixed column names on their arguments and pass them to make_row, which
 * appends them in the order given.
 */
#pragma once
// Report rows as the two report queries return them, for report tests.

#include "core/store/row.h"
#include "support/printers.h"

#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace report_rows {

inline Row make_row(std::initializer_list<std::pair<const char*, QVariant>> values) {
    Row row;
    for (const auto& [key, value] : values) row.append(QString::fromLatin1(key), value);
    return row;
}

// Fees are fixed at 0 and the payment mode is empty; a test that needs others calls make_row
// itself.
inline Row daily_row(const QVariant& time, const QString& name, const QString& notes, const QVariant& paid) {
    return make_row({{"work_time", time},
                     {"name", name},
                     {"notes", notes},
                     {"fees", 0},
                     {"paid", paid},
                     {"payment_mode", QString()}});
}

inline Row monthly_row(const QVariant& date, const QString& name, const QString& notes, const QVariant& fees,
                       const QVariant& paid, const QVariant& mode) {
    return make_row({{"work_date", date},
                     {"name", name},
                     {"notes", notes},
                     {"fees", fees},
                     {"paid", paid},
                     {"payment_mode", mode}});
}

}  // namespace report_rows
