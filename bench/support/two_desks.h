#pragma once
// Two desks at one moment on one clinic server: two processes of a benchmark,
// each making `ops` operations over the same patients as a desk makes them —
// header saves over what the header showed (core/store/edits.h), alerts over
// the record shown, bookings and their moves, arrivals and walk-ins, Call
// Next — and, once both have ended, the records checked against what each
// desk was told: lost updates (a desk's own field, allergy or booking not as
// it last saved it), duplicate seats (one entry seated twice) and tokens
// given twice (one number for two entries, or an entry's number changed
// after it was given).

#include "core/store/server.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace bench {

// Runs one desk (`desk` 1 or 2) on `database` of the server `on`: prints
// "ready", waits for the moment (ms since the epoch) on its standard input,
// then plays and prints what it did, a line per fact, for two_desks().
int two_desks_desk(const server::Settings& on, int desk, int ops, int seed);

// Makes a fresh schema with `patients` shared patients on `on` (an empty
// database), starts `program` twice with `desk_arguments(desk)`, lets both
// begin at one moment, and prints the figures. Returns the number of faults
// found (errors, lost updates, duplicate seats, tokens given twice).
int two_desks(const server::Settings& on, const QString& program,
              const std::function<QStringList(int desk)>& desk_arguments, int ops, int patients);

}  // namespace bench
