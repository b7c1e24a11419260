#pragma once
// The start-up steps between the configuration and the main window: a
// restore left unfinished, and a database that cannot be opened (offering to
// restore a backup).

namespace startup {

// On a clinic server this desk does not yet verify: reads the server's
// certificate without sending the password or anything else, shows its
// fingerprint and asks "Trust This Server" or Cancel. Cancelled, unreachable
// or without TLS (where that is not allowed), it says the desk is not
// connected and offers "Database Server…" (whose choice then holds) or Quit;
// it never falls back to the file by itself. True when the records may be opened.
bool meet_server();

// Asks whether to finish a restore that was cut short, and finishes it on a
// worker while a box says so; "No" leaves it to be asked again next time.
void offer_to_finish_restore();

// Opens (creating where missing) the database. When it cannot, says why and
// offers "Restore from Backup…" beside "Quit", until it opens or the user
// quits. True when it opened.
bool open_database();

}  // namespace startup
