#pragma once
// The first contact with a clinic server this desk has not been told to
// trust: its TLS certificate, read the way libpq asks for TLS but without
// sending anything of the desk (no user, no database, no password), so that
// its fingerprint can be shown and trusted before any connection is made.

#include "core/store/server.h"

#include <QByteArray>

namespace first_contact {

// The certificate (DER) the server presents in its TLS handshake, which is
// not verified; empty when the server answers that it has no TLS. Throws
// pg::Error: lost when the server cannot be reached or does not answer
// within a few seconds, else refused (the handshake failed, or what answered
// is no PostgreSQL server).
QByteArray server_certificate(const server::Settings& settings);

// What a desk that does not allow an unencrypted connection says of a server without TLS.
QString without_tls(const server::Settings& settings);

}  // namespace first_contact
