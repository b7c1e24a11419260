#pragma once
// Moving the records between the file and a clinic server: every table copied
// in one run, each row with its id, then checked (the rows of every table,
// the sums of fees and payments) before anything is switched. The source is
// never changed.

#include "core/store/server.h"

#include <QString>
#include <functional>

namespace transfer {

// Rows copied so far of all to copy (called from the copying thread).
using Progress = std::function<void(qint64 done, qint64 total)>;

// What a server holds, for "Test Connection".
struct Probe {
    QString version;  // as the server names it ("15.18")
    qint64 patients = 0;
    bool empty = true;       // none of the register's tables holds a row
    QByteArray certificate;  // the server's TLS certificate (DER), empty without TLS
    bool trusted = false;    // it is the one this desk trusts for that server
    bool connected = false;  // the rest was read: the server is verified (or allowed unencrypted)
};
// Reads the server's certificate without sending anything of the desk
// (`first_contact`), so that it can be shown and trusted; only where the
// connection then verifies the server (or a server without TLS is allowed)
// connects with the settings (their password, else libpq's password file)
// and reads the rest. Throws pg::Error with the server's reason.
Probe probe(const server::Settings& settings);

// How many other desks (this program at other computers or in other
// processes) are connected to the settings' database now.
int other_desks(const server::Settings& settings);

struct Outcome {
    qint64 patients = 0;
    qint64 visits = 0;
};

// Copies the file's records into the server's database, which must hold
// none, in one transaction; throws with the reason (nothing is stored then).
Outcome file_to_server(const QString& file, const server::Settings& to, const Progress& progress = {});

// Copies the server's records into a new file that takes the place of `file`
// only once it is complete and checked; a file already there is kept beside
// it as "tuskvale (before copy from server <date time>).db".
Outcome server_to_file(const server::Settings& from, const QString& file, const Progress& progress = {});

}  // namespace transfer
