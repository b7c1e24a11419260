#pragma once
// The start-up steps between the configuration and the main window: a
// restore left unfinished, and a database that cannot be opened (offering to
// restore a backup).

namespace startup {

// Asks whether to finish a restore that was cut short, and finishes it on a
// worker while a box says so; "No" leaves it to be asked again next time.
void offer_to_finish_restore();

// Opens (creating where missing) the database. When it cannot, says why and
// offers "Restore from Backup…" beside "Quit", until it opens or the user
// quits. True when it opened.
bool open_database();

}  // namespace startup
