/*
 * Obtains the certificate a PostgreSQL server presents, before any login. server_certificate()
 * connects a non-blocking socket, asks for TLS, reads a one-byte answer and, on 'S', completes a
 * handshake and returns the certificate in DER form; 'N' gives an empty array. Whenever OpenSSL
 * cannot go on yet, ready() waits for the socket against one shared deadline. Failures leave as
 * pg::Error, built by unreachable(), silent() or refused() according to the stage reached.
 */
#include "core/store/first_contact.h"

#include "core/store/pg.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace first_contact {
namespace {

constexpr int WAIT_MS = 5000;  // as long as a connection's connect_timeout

struct BioFree {
    void operator()(BIO* b) const { BIO_free_all(b); }
};
struct ContextFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

// Reports the oldest queued error and drops the rest, so that a later failure is not explained by
// a leftover. An empty queue is taken as the peer having closed.
QString openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return QStringLiteral("the server closed the connection");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

pg::Error unreachable(const server::Settings& s, const QString& why) {
    return pg::Error(QStringLiteral("could not connect to server \"%1\", port %2: %3")
                         .arg(s.host)
                         .arg(s.port)
                         .arg(why)
                         .toStdString(),
                     true, "08006");
}

// Thrown wherever ready() gives false, as opposed to a connection that fails outright.
pg::Error silent(const server::Settings& s) {
    return pg::Error(QStringLiteral("could not connect to server \"%1\", port %2: timeout expired")
                         .arg(s.host)
                         .arg(s.port)
                         .toStdString(),
                     true, "08T01");
}

// For a server that was reached but whose reply cannot be used. `why` continues the sentence after
// the port, so it has to begin with a verb.
pg::Error refused(const server::Settings& s, const QString& why) {
    return pg::Error(
        QStringLiteral("The clinic server %1, port %2 %3.").arg(s.host).arg(s.port).arg(why).toStdString(),
        false, "08P01");
}

// Whether the BIO's socket is ready for reading (else writing) before the deadline.
bool ready(BIO* bio, bool read, const QDeadlineTimer& deadline) {
    int fd = -1;
    BIO_get_fd(bio, &fd);
    if (fd < 0) return false;
    for (;;) {
        // Worked out anew on each turn, so a wait interrupted after 2000 of 5000 ms resumes with
        // 3000 rather than starting over.
        const int left = static_cast<int>(deadline.remainingTime());
        if (left <= 0) return false;
#ifdef Q_OS_WIN
        WSAPOLLFD p{static_cast<SOCKET>(fd), static_cast<SHORT>(read ? POLLRDNORM : POLLWRNORM), 0};
        const int n = WSAPoll(&p, 1, left);
#else
        pollfd p{fd, static_cast<short>(read ? POLLIN : POLLOUT), 0};
        const int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
#endif
        // An error or hang-up on the socket also counts as ready; the caller's next BIO or SSL
        // call then meets the failure and reports it.
        return n > 0;
    }
}

// The host as OpenSSL's connect BIO takes it: an IPv6 address in brackets.
QByteArray bio_host(const QString& host) {
    // "::1" becomes "[::1]", so that its colons are not read as the separator before a port.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return "[" + host.toUtf8() + "]";
    return host.toUtf8();
}

}  // namespace

QByteArray server_certificate(const server::Settings& s) {
    // Shared by all the waits below: if connecting used 4000 ms of waiting, 1000 remain for the
    // answer and the handshake.
    const QDeadlineTimer deadline(WAIT_MS);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_connect()));
    if (!bio) throw unreachable(s, openssl_reason());
    const QByteArray host = bio_host(s.host);
    const QByteArray port = QByteArray::number(s.port);
    BIO_set_conn_hostname(bio.get(), host.constData());
    BIO_set_conn_port(bio.get(), port.constData());
    // Calls return at once instead of blocking, which is what leaves the waiting to ready().
    BIO_set_nbio(bio.get(), 1);
    ERR_clear_error();
    while (BIO_do_connect(bio.get()) <= 0) {
        if (!BIO_should_retry(bio.get())) throw unreachable(s, openssl_reason());
        // A socket still connecting turns writable once the attempt has ended, hence the wait for
        // writing.
        if (!ready(bio.get(), false, deadline)) throw silent(s);
    }

    // PostgreSQL's request for TLS, as libpq sends it first: nothing of the desk is in it.
    static const unsigned char request[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
    int sent = 0;
    while (sent < static_cast<int>(sizeof request)) {
        const int n = BIO_write(bio.get(), request + sent, static_cast<int>(sizeof request) - sent);
        if (n > 0) {
            // A write may take only part: after 3 of the 8 bytes, the next one starts at the
            // fourth and offers 5.
            sent += n;
            continue;
        }
        if (!BIO_should_retry(bio.get())) throw unreachable(s, openssl_reason());
        if (!ready(bio.get(), false, deadline)) throw silent(s);
    }
    char answer = 0;
    for (;;) {
        // Exactly one byte is read, since whatever follows on this socket belongs to the TLS
        // handshake.
        const int n = BIO_read(bio.get(), &answer, 1);
        if (n == 1) break;
        if (n == 0 || !BIO_should_retry(bio.get())) throw unreachable(s, openssl_reason());
        if (!ready(bio.get(), true, deadline)) throw silent(s);
    }
    if (answer == 'N') return {};  // no TLS there
    if (answer != 'S') throw refused(s, QStringLiteral("did not answer as a PostgreSQL server does"));

    // The handshake, without verifying: the certificate is what the desk is to judge.
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) throw unreachable(s, openssl_reason());
    // A server that speaks only older TLS fails the handshake below and ends in refused().
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
    if (!ssl) throw unreachable(s, openssl_reason());
    // Ownership must leave the unique_ptr before the SSL takes it, or the BIO would be freed
    // twice. The plain pointer stays for ready() and is valid as long as `ssl` lives.
    BIO* socket = bio.release();
    SSL_set_bio(ssl.get(), socket, socket);  // the SSL owns it from here
    // Server name indication carries host names only, so an address is not sent.
    if (!server::is_address(s.host))
        SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.constData()));  // the name, as libpq sends it
    for (;;) {
        // SSL_get_error also looks at this thread's error queue; a stale entry could make an
        // ordinary "try again" look like a failure.
        ERR_clear_error();
        const int r = SSL_connect(ssl.get());
        if (r == 1) break;
        const int e = SSL_get_error(ssl.get(), r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            throw refused(s,
                          QStringLiteral("could not complete the TLS handshake: %1").arg(openssl_reason()));
        // The handshake may need either direction, so the wait follows the one OpenSSL asked for.
        if (!ready(socket, e == SSL_ERROR_WANT_READ, deadline)) throw silent(s);
    }
    // This call hands over a reference of our own, released by X509_free once the bytes are
    // copied.
    X509* certificate = SSL_get1_peer_certificate(ssl.get());
    if (!certificate) throw refused(s, QStringLiteral("presented no certificate"));
    // The first call only measures. The second writes and moves `out` past the end, which is why
    // it gets a pointer separate from the array's own.
    const int length = i2d_X509(certificate, nullptr);
    QByteArray der(length > 0 ? length : 0, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (length > 0) i2d_X509(certificate, &out);
    X509_free(certificate);
    // Closed with nothing more sent: the server never hears who asked.
    SSL_shutdown(ssl.get());
    return der;
}

// Only builds the sentence; whether an unencrypted connection is allowed is not decided here.
QString without_tls(const server::Settings& s) {
    return QStringLiteral(
               "The clinic server %1 offers no encrypted connection, and this desk does not allow an "
               "unencrypted one.")
        .arg(s.host);
}

}  // namespace first_contact
