#pragma once
// A TLS server with a certificate of its own (OpenSSL's s_server, on a free
// port of this machine's loopback), for the relay to hand the desk to in
// place of the test cluster: what the desk sends it once the handshake is
// done is what a relay posing as the server would read. Header-only, for
// tests/core too; `ok()` false when openssl is missing.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_relay {

class OtherTlsServer {
public:
    OtherTlsServer() {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) return;
        const QString key = dir_.filePath(QStringLiteral("other.key"));
        const QString crt = dir_.filePath(QStringLiteral("other.crt"));
        QProcess req;
        req.setStandardOutputFile(QProcess::nullDevice());
        req.setStandardErrorFile(QProcess::nullDevice());
        req.start(openssl,
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                   "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", crt});
        if (!req.waitForFinished(60000) || req.exitCode() != 0) return;
        QFile pem(crt);
        if (!pem.open(QIODevice::ReadOnly)) return;
        QByteArray base64;
        for (const QByteArray& line : pem.readAll().split('\n'))
            if (!line.startsWith("-----")) base64 += line.trimmed();
        certificate_ = QByteArray::fromBase64(base64);
        port_ = free_port();
        // -quiet: what a client sends after the handshake goes to its standard output, and nothing else.
        server_.start(openssl,
                      {"s_server", "-quiet", "-accept", QString::number(port_), "-cert", crt, "-key", key});
        if (!server_.waitForStarted()) return;
        started_ = true;
        ::usleep(300000);  // listening before the first desk comes
    }
    ~OtherTlsServer() {
        if (!started_) return;
        server_.kill();
        server_.waitForFinished();
    }
    OtherTlsServer(const OtherTlsServer&) = delete;
    OtherTlsServer& operator=(const OtherTlsServer&) = delete;

    bool ok() const { return started_; }
    int port() const { return port_; }
    // Its certificate (DER).
    const QByteArray& certificate() const { return certificate_; }
    // What clients sent it after their handshakes, so far.
    QByteArray received() {
        server_.waitForReadyRead(200);
        seen_ += server_.readAllStandardOutput();
        return seen_;
    }

private:
    static int free_port() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        ::close(s);
        return ntohs(a.sin_port);
    }

    QTemporaryDir dir_;
    QByteArray certificate_;
    int port_ = 0;
    QProcess server_;
    bool started_ = false;
    QByteArray seen_;
};

}  // namespace test_relay
