/*
 * Finds the PostgreSQL client programs on this computer and runs one as a child process against a
 * clinic server. A lookup walks an ordered folder list, PATH before the installed versions, and
 * the first executable match wins. A run resolves the program the same way, hands the connection
 * over in the child's environment, then polls until the child ends or the caller cancels. Failures
 * surface as exceptions carrying what the child wrote to its error output. The only shared state
 * is the replaceable folder list, guarded by a mutex.
 */
#include "core/backup/server_tools.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <mutex>
#include <optional>

namespace backup::server_tools {
namespace {

std::mutex override_mutex;
// Unset means the usual folders; a set but empty list means no folders at all, so every lookup
// fails.
std::optional<QStringList> folders_override;

// Each installed version's folder of programs, the newest first.
QStringList version_folders(const QString& root, const QString& below) {
    QStringList versions = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    // Numeric mode compares digit runs as numbers: "15" comes before "9", where plain text order
    // would put "9" first.
    std::sort(versions.begin(), versions.end(),
              [&](const QString& a, const QString& b) { return numeric.compare(a, b) > 0; });
    QStringList out;
    // With "/bin" below, version "15" gives "/usr/lib/postgresql/15/bin". Whether that folder
    // exists is left to find, which tests the file itself.
    for (const QString& v : versions) out << QDir(root).filePath(v + below);
    return out;
}

QString executable_name(const QString& program) {
#ifdef Q_OS_WIN
    return program + QStringLiteral(".exe");
#else
    return program;
#endif
}

}  // namespace

QStringList search_folders() {
    {
        // The lock covers only the copy of the list; it is released before the environment and the
        // disk are read.
        const std::lock_guard lock(override_mutex);
        if (folders_override) return *folders_override;
    }
    QStringList out = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
#ifdef Q_OS_WIN
    out << version_folders(QStringLiteral("C:/Program Files/PostgreSQL"), QStringLiteral("/bin"));
#else
    out << version_folders(QStringLiteral("/usr/lib/postgresql"), QStringLiteral("/bin"));
#endif
    return out;
}

QString find(const QString& program) {
    for (const QString& folder : search_folders()) {
        const QFileInfo candidate(QDir(folder).filePath(executable_name(program)));
        if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
    return {};
}

QString missing_message(const QString& program) {
#ifdef Q_OS_WIN
    return QStringLiteral(
               "The program %1 of PostgreSQL was not found. It comes with the PostgreSQL installer from "
               "postgresql.org (Command Line Tools): install them on this computer, then back up again.")
        .arg(program);
#else
    return QStringLiteral(
               "The program %1 of PostgreSQL was not found. It comes with the package "
               "\"postgresql-client\" (on Debian or Ubuntu: apt install postgresql-client-15): install "
               "it on this computer, then back up again.")
        .arg(program);
#endif
}

QString missing_tools() {
    for (const QString& program : {QStringLiteral("pg_dump"), QStringLiteral("pg_restore")})
        if (find(program).isEmpty()) return missing_message(program);
    return {};
}

void run(const QString& program, const QStringList& arguments, const server::Settings& settings,
         Cancel cancel) {
    server::check_may_connect(settings);  // nothing goes to a server this desk does not verify
    const QString path = find(program);
    if (path.isEmpty()) throw BackupError(missing_message(program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The connection goes to the child through its environment only: never on a command line.
    env.insert(QStringLiteral("PGHOST"), settings.host);
    env.insert(QStringLiteral("PGPORT"), QString::number(settings.port));
    env.insert(QStringLiteral("PGDATABASE"), settings.database);
    // With no user set, an inherited PGUSER or the client library's default applies.
    if (!settings.user.isEmpty()) env.insert(QStringLiteral("PGUSER"), settings.user);
    // Removed rather than left alone, so that a password inherited from this program's environment
    // is not used for this server.
    if (settings.password.isEmpty())
        env.remove(QStringLiteral("PGPASSWORD"));
    else
        env.insert(QStringLiteral("PGPASSWORD"), settings.password);
    // The same TLS as the program's own connections: verified against the trusted certificate.
    const QString mode = server::tls_mode(settings);
    env.insert(QStringLiteral("PGSSLMODE"), mode);
    if (mode.startsWith(QLatin1String("verify")) &&
        QFileInfo::exists(server::trusted_certificate_file(settings)))
        env.insert(QStringLiteral("PGSSLROOTCERT"), server::trusted_certificate_file(settings));
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    env.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("Tuskvale backup"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is discarded, so a dump has to be sent to a file through `arguments`.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForStarted(30000))
        throw BackupError(QStringLiteral("Cannot start %1: %2").arg(program, process.errorString()));
    // A false return means either 200 ms passed or the child is already gone; the state check
    // tells them apart and keeps the loop from spinning. Cancelling is noticed within about 200
    // ms.
    while (!process.waitForFinished(200)) {
        if (process.state() == QProcess::NotRunning) break;
        if (cancel && cancel->load()) {
            process.kill();
            // Waits without limit, so the child has ended and let go of its files before the
            // caller starts cleaning up.
            process.waitForFinished(-1);
            throw Cancelled();
        }
    }
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // A crashed child has no meaningful exit code, hence the status test first. Any nonzero code
    // counts as failure, even when pg_restore went on past errors and finished.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw BackupError(QStringLiteral("%1 failed: %2")
                              .arg(program, said.isEmpty() ? process.errorString() : said.left(2000)));
}

namespace testing {
void set_search_folders(const QStringList& folders) {
    const std::lock_guard lock(override_mutex);
    folders_override = folders;
}
void reset_search_folders() {
    const std::lock_guard lock(override_mutex);
    folders_override.reset();
}
}  // namespace testing

}  // namespace backup::server_tools
