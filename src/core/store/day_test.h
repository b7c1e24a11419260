#pragma once
// Which visits fall on a day: those whose stored date SQLite's DATE() reads as
// that day. DATE() on the column cannot use its index, so the test also names
// the few ranges of stored text that can read as the day (the day itself with
// any time of day, its neighbours shifted there by a time zone, the ends of the
// month before, day numbers, "now"); the index finds those rows and DATE()
// decides, so exactly the same visits count. The one place that knows DATE().

#include "core/store/connection.h"

#include <QString>

namespace day_test {

struct Condition {
    QString sql;  // a boolean SQL expression over `column`, with ? placeholders
    database::Params params;
};

// The condition "DATE(column) = DATE(day)" for a bound `day` text. A `day`
// that is not a real YYYY-MM-DD date gives that condition alone.
// On the clinic server (`server`), which has no DATE(), a visit's day is the
// stored text's first ten characters, followed by nothing, a space or a "T".
Condition on(const QString& column, const QString& day, bool server = false);

}  // namespace day_test
