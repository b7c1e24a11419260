#pragma once
// Writes whose COMMIT went unanswered while the clinic server could not be
// asked at once whether it stored them. Each is kept by its token, in memory
// and in a file beside the configuration file (a desk closed with the
// question open asks at its next start: a visit's money entered again would
// count twice), and looked up on a thread of its own once the server answers
// again: every few seconds, and at once when any connection to it succeeds.
// The desk is then told once which it was, through write_token's handlers
// ("The clinic server did confirm your last change." or "Your last change
// was not saved.").

#include "core/store/pg.h"

#include <QByteArray>
#include <QString>

namespace unconfirmed_writes {

// Keeps the write with `token`, carried by the server process `pid`, whose
// COMMIT was sent at `sent_at_ms` (this desk's clock, ms since the epoch), for
// the server this run keeps its records on.
void keep(const QByteArray& token, int pid, qint64 sent_at_ms);
// The failure a save then shows: the server cannot be reached (or is not
// answering), and the desk will be told whether the change was saved;
// libpq's words from `cause` kept as its details.
pg::Error lost(const pg::Error& cause);
// The writes an earlier run of this desk left unconfirmed on the server this
// run uses are asked about (at start, once the server is chosen).
void ask_about_kept();
// A connection to the server has just succeeded: the kept writes are asked about now.
void server_answers();
// The program ends: the look-ups stop (one in flight is waited for) before
// whoever would be told has gone; the file keeps what is still unanswered.
void stop();

namespace testing {
// How many look-ups of kept writes found the server still not answering.
int unanswered();
// As the program's end (stop()): the kept writes are dropped from memory (the file keeps them).
void forget();
// The wait between two look-ups while the server does not answer (2 s unless set).
void set_retry_ms(int ms);
}  // namespace testing

}  // namespace unconfirmed_writes
