/*
 * Keeps which PostgreSQL server the program uses, and builds from it the TLS mode, the connection
 * string and the password file line. The settings in use are held in memory under a mutex, apart
 * from the saved ones: save and forget touch only the configuration, and use or choose_at_start
 * puts settings into effect. Trust is a certificate file in the program's folder, named after host
 * and port. conninfo asks check_may_connect before it builds a string, unless the caller names an
 * sslmode, and tls_mode demands verification once that file exists.
 */
#include "core/store/server.h"

#include "core/config.h"
#include "core/paths.h"
#include "core/store/pg.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <mutex>

namespace server {
namespace {

// Guards chosen, which any thread may read through current and active.
std::mutex chosen_mutex;
std::optional<Settings> chosen;

QString text_of(const config::Json& object, const char* key) {
    const auto it = object.find(key);
    // A missing key or a value of another type reads as empty, which saved then refuses for host
    // and database.
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A value in a libpq connection string: quoted, with ' and \ escaped.
QByteArray quoted(const QString& value) {
    // O'Neil becomes 'O\'Neil'. Without the quotes a space would end the value and the rest would
    // be read as further options.
    QByteArray out = "'";
    for (const char c : value.toUtf8()) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// A field of a password file line: ':' and '\' escaped.
QString pass_field(const QString& value) {
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char(':') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The fields of a password file line, unescaped.
QStringList pass_fields(const QString& line) {
    QStringList out{QString()};
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // The character after a backslash is taken as it is: a\:b:5432 gives "a:b" and "5432". A
        // lone backslash at the end of the line stands for itself.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            out.back() += line[++i];
        } else if (c == QLatin1Char(':')) {
            out << QString();
        } else {
            out.back() += c;
        }
    }
    return out;
}

}  // namespace

std::optional<Settings> saved() {
    config::Json value;
    try {
        value = config::get("db_server");
    } catch (...) {
        // A configuration that cannot be read counts as no server saved.
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    Settings s;
    s.host = text_of(value, "host");
    s.database = text_of(value, "database");
    s.user = text_of(value, "user");
    const auto port = value.find("port");
    // Without a whole number here the port keeps the default that Settings gives it.
    if (port != value.end() && port->is_number_integer()) s.port = port->get<int>();
    const auto plain = value.find("allow_unencrypted");
    s.allow_unencrypted = plain != value.end() && plain->is_boolean() && plain->get<bool>();
    if (s.host.isEmpty() || s.database.isEmpty()) return std::nullopt;
    return s;
}

// The password is not written here; remember_password puts it into libpq's password file.
// allow_unencrypted is stored only when set, since its absence reads as false.
void save(const Settings& settings) {
    config::Json value = config::Json::object();
    value["host"] = settings.host.toStdString();
    value["port"] = settings.port;
    value["database"] = settings.database.toStdString();
    value["user"] = settings.user.toStdString();
    if (settings.allow_unencrypted) value["allow_unencrypted"] = true;
    config::set_value("db_server", value);
}

void forget() {
    config::remove("db_server");
}

// Hands out a copy made under the lock, so the caller can go on using it while another thread
// chooses anew.
std::optional<Settings> current() {
    const std::lock_guard lock(chosen_mutex);
    return chosen;
}

void choose_at_start() {
    use(saved());
}

void use(const std::optional<Settings>& settings) {
    const std::lock_guard lock(chosen_mutex);
    chosen = settings;
}

bool active() {
    const std::lock_guard lock(chosen_mutex);
    return chosen.has_value();
}

QString describe(const Settings& s) {
    return QStringLiteral("PostgreSQL %1 on %2:%3").arg(s.database, s.host).arg(s.port);
}

namespace {

// libpq's TLS modes, weakest first.
int strength(const QString& mode) {
    static const QStringList modes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                   QStringLiteral("prefer"),    QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    // A mode not in the list, an empty one included, gives -1 and so ranks below all the others.
    return static_cast<int>(modes.indexOf(mode));
}

// The program's own code, not one of PostgreSQL's: check_may_connect sets it and untrusted
// recognises the refusal by it, so both have to use this constant.
constexpr char UNTRUSTED_STATE[] = "28T00";

}  // namespace

bool is_address(const QString& host) {
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    // A colon can only stand in an IPv6 address, not in a host name; IPv4 is told by its shape of
    // four groups of digits.
    return host.contains(QLatin1Char(':')) || ipv4.match(host).hasMatch();
}

bool verified(const Settings& s) {
    // To libpq a host that begins with a slash is the folder of a local socket, so nothing crosses
    // the network and there is no certificate to check.
    return s.host.startsWith(QLatin1Char('/')) || tls_mode(s).startsWith(QLatin1String("verify"));
}

void check_may_connect(const Settings& s) {
    if (verified(s) || s.allow_unencrypted) return;
    throw pg::Error(
        QStringLiteral("This desk has not been told to trust the clinic server %1, so nothing was "
                       "sent to it. In File \u203a Database Server\u2026 press Test Connection, "
                       "check the fingerprint against the server PC's and press Trust This Server.")
            .arg(s.host)
            .toStdString(),
        false, UNTRUSTED_STATE);
}

bool untrusted(const std::exception& e) {
    const auto* refusal = dynamic_cast<const pg::Error*>(&e);
    return refusal && refusal->sqlstate() == UNTRUSTED_STATE;
}

QString tls_mode(const Settings& s) {
    QString mode = QStringLiteral("require");
    if (QFileInfo::exists(trusted_certificate_file(s)))
        mode = is_address(s.host) ? QStringLiteral("verify-ca") : QStringLiteral("verify-full");
    else if (s.allow_unencrypted)
        mode = QStringLiteral("prefer");
    // The environment can raise the mode but not lower it: over "require", "verify-full" wins and
    // "disable" is ignored.
    const QString asked = qEnvironmentVariable("PGSSLMODE");
    return strength(asked) > strength(mode) ? asked : mode;
}

QString trusted_certificate_file(const Settings& s) {
    QString host = s.host;
    // Characters that a file name may not hold are replaced, such as the colons of IPv6: fe80::1
    // becomes fe80__1.
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
    return QDir(paths::executable_dir())
        .filePath(QStringLiteral("tuskvale_server_%1_%2.crt").arg(host).arg(s.port));
}

QByteArray trusted_certificate(const Settings& s) {
    QFile file(trusted_certificate_file(s));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool is_trusted(const Settings& s, const QByteArray& der) {
    QByteArray text;
    for (const QByteArray& line : trusted_certificate(s).split('\n'))
        if (!line.startsWith("-----")) text += line.trimmed();
    // Compares the decoded bytes, so line breaks in the file do not matter. Without the check for
    // empty, a missing file and a missing certificate would both be empty and count as a match.
    return !der.isEmpty() && QByteArray::fromBase64(text) == der;
}

QString trust(const Settings& s, const QByteArray& der) {
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray text = der.toBase64();
    // PEM puts 64 characters on a line: 100 characters of base64 become lines of 64 and 36.
    for (qsizetype i = 0; i < text.size(); i += 64) pem += text.mid(i, 64) + '\n';
    pem += "-----END CERTIFICATE-----\n";
    const QString path = trusted_certificate_file(s);
    QSaveFile out(path);
    // QSaveFile replaces the old file only on commit, so a failed write leaves the earlier
    // certificate in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(pem) != pem.size() || !out.commit())
        return QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(path));
    return {};
}

QString fingerprint(const QByteArray& der) {
    // SHA-256 gives 32 bytes, shown as pairs of capital hex digits with colons between them, 95
    // characters in all.
    return QString::fromLatin1(
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

QByteArray conninfo(const Settings& s, const char* sslmode) {
    QByteArray tls;
    // A mode named by the caller is used as it stands, without the trust check and without
    // PGSSLMODE.
    if (sslmode) {
        tls = QByteArray("sslmode=") + sslmode;
    } else {
        check_may_connect(s);
        const QString mode = tls_mode(s);
        tls = "sslmode=" + mode.toLatin1();
        // PGSSLMODE can ask for verification where no certificate was trusted here; libpq then
        // looks for root certificates in its own default place.
        if (mode.startsWith(QLatin1String("verify")) && QFileInfo::exists(trusted_certificate_file(s)))
            tls += " sslrootcert=" + quoted(trusted_certificate_file(s));
    }
    // Keepalives and a user timeout: a server or network gone silent ends the
    // connection within seconds instead of leaving it waiting for ever.
    QByteArray out = "host=" + quoted(s.host) + " port=" + QByteArray::number(s.port) +
                     " dbname=" + quoted(s.database) + " " + tls +
                     " connect_timeout=5 keepalives=1 keepalives_idle=5 keepalives_interval=2 "
                     "keepalives_count=2 tcp_user_timeout=8000 application_name='Tuskvale'";
    // Left out when empty, so that libpq falls back on its own defaults: for the password, that
    // includes the file remember_password writes.
    if (!s.user.isEmpty()) out += " user=" + quoted(s.user);
    if (!s.password.isEmpty()) out += " password=" + quoted(s.password);
    return out;
}

QString password_file() {
    // libpq gives this variable precedence too, so the line is written where libpq will read it.
    const QByteArray set = qgetenv("PGPASSFILE");
    if (!set.isEmpty()) return QFile::decodeName(set);
#ifdef Q_OS_WIN
    // Where libpq looks: the Roaming application-data folder (%APPDATA%), not
    // the Local one Qt's configuration location names.
    return QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("postgresql/pgpass.conf"));
#else
    return QDir::home().filePath(QStringLiteral(".pgpass"));
#endif
}

QString remember_password(const Settings& s) {
    const QString path = password_file();
    // Any database of the server: the backups restore into scratch databases
    // beside the live one, and an unfinished restore is finished through the
    // server's maintenance database, with the same role and password.
    const QString key =
        QStringList{pass_field(s.host), QString::number(s.port), QStringLiteral("*"), pass_field(s.user)}
            .join(QLatin1Char(':')) +
        QLatin1Char(':');
    QStringList lines;
    QFile existing(path);
    if (existing.exists()) {
        // Stops here because going on would replace the file and lose the passwords of other
        // servers in it.
        if (!existing.open(QIODevice::ReadOnly)) return QStringLiteral("Cannot read %1").arg(path);
        // libpq takes the first line that fits: an older line for one database of the same
        // server and user would win over the new one, so it goes too.
        for (const QString& line : QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'))) {
            const QStringList f = pass_fields(line);
            // Compared unescaped, and without the database in f[2]. Lines that do not have five
            // fields, such as comments, are kept.
            const bool same =
                f.size() == 5 && f[0] == s.host && f[1] == QString::number(s.port) && f[3] == s.user;
            if (!line.isEmpty() && !same) lines << line;
        }
    }
    // For the user desk on clinic-pc the line begins clinic-pc:5432:*:desk: and ends with the
    // escaped password.
    lines << key + pass_field(s.password);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return QStringLiteral("Cannot write %1").arg(path);
    // libpq ignores a password file that others can read.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!out.commit()) return QStringLiteral("Cannot write %1").arg(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

}  // namespace server
