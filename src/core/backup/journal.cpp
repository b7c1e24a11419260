/*
 * Takes a restore from its journal to its end. write() stores the journal as JSON in the data
 * folder and read() loads it again. finish() then puts back the records, fills in settings,
 * exchanges the images and calls close(), so an interruption before close() leaves a journal to
 * resume from. Each step finds out from the disk or the live records what an earlier run has
 * already done. A Staging object must outlive the writing of the journal, because until then only
 * the shared set of folders being filled keeps clean_staging() away from its folder.
 */
#include "core/backup/journal.h"

#include "core/backup/database.h"
#include "core/backup/live.h"
#include "core/backup/server_database.h"
#include "core/config.h"
#include "core/staff/carry_over.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <set>

namespace backup::journal {
namespace {

using Json = nlohmann::ordered_json;

// The Staging constructor creates folders with this prefix and clean_staging() finds them by it,
// so both must keep using the same text.
const QString staging_prefix = QStringLiteral(".tuskvale-restore-");

// The staging folders of restores under way in this program.
std::mutex filling_mutex;
// Holds clean paths, guarded by filling_mutex. It lives in memory only, so after a kill the set
// starts empty and an abandoned folder can be removed.
std::set<QString> filling;

// The name is fixed, so a data folder has one journal at a time and writing another replaces it.
QString journal_path() {
    return QDir(database::get_data_dir()).filePath(QStringLiteral(".tuskvale-restore.json"));
}

Json texts(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

QStringList texts_of(const Json& j) {
    QStringList out;
    for (const Json& s : j) out << QString::fromStdString(s.get<std::string>());
    return out;
}

// at() throws on a missing key and get() on a value that is not a string; read() catches both and
// reports no journal.
QString text_of(const Json& j, const char* key) {
    return QString::fromStdString(j.at(key).get<std::string>());
}

QString counts_text(qint64 patients, qint64 visits, qint64 images) {
    return QStringLiteral("Patients %1, Visits %2, Images %3").arg(patients).arg(visits).arg(images);
}

// Carries what the live records know into the copy that replaces them: the
// change-log lines written since the backup, who made them, the access log,
// the clinic's events and staff accounts (core/staff/carry_over.h), the ids
// already given, and one line that records this restore. Repeating it
// changes nothing more.
void prepare_database(const Journal& j) {
    // These are filled one after the other inside the try. When a read fails halfway, what was
    // read before it is still carried over, and `before` keeps its text about unreadable records.
    Rows lines;
    carry_over::Known known;
    db::IdMarks marks;
    QString before = QStringLiteral("The records could not be read");
    try {
        database::with_session([&](database::Session& s) {
            lines = visit_changes::all_lines(s);
            marks = db::id_marks(s);
            const auto n = s.query_one(
                "SELECT (SELECT COUNT(*) FROM patients) AS patients, (SELECT COUNT(*) FROM workdone) AS "
                "visits");
            // The backup folders are skipped so that images inside backups do not count as live
            // ones.
            const qint64 images = static_cast<qint64>(
                live::scan(live::areas(), {configured_folder(), default_folder()}).size());
            before = counts_text(n->integer(QStringLiteral("patients")), n->integer(QStringLiteral("visits")),
                                 images);
            known = carry_over::read(s);
        });
    } catch (const std::exception&) {
        // A live database too damaged to read has nothing more to give.
    }
    // From here on the code works on the staged copy. The live records were only read above, so a
    // failure leaves the restore to be tried again.
    const auto staged = j.server_database.isEmpty()
                            ? std::make_unique<database::Session>(j.database())
                            : std::make_unique<database::Session>(server_db::settings_for(j.server_database));
    visit_changes::create_table(*staged);
    carry_over::make_tables(*staged);
    std::map<qint64, qint64> line_ids;
    // carry_lines() has to run before put(), which needs the line ids it collects to tie the
    // carried data to the lines in the staged copy.
    visit_changes::carry_lines(*staged, lines, &line_ids);
    carry_over::put(*staged, known, line_ids);
    db::raise_id_marks(*staged, marks);
    // logged_in_live() later looks for this line by j.stamp. It is written to the staged copy, so
    // it shows up in the live records only once that copy has taken their place.
    visit_changes::log_restore(*staged, j.stamp, j.taken.date(), before,
                               QStringLiteral("Backup of %1: ").arg(display_time(j.taken)) +
                                   counts_text(j.counts.patients, j.counts.visits, j.counts.images));
    staged->commit();
}

Manifest staged_manifest(const Journal& j) {
    QFile file(j.manifest());
    if (!file.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("Cannot read %1: %2")
                              .arg(QDir::toNativeSeparators(j.manifest()), file.errorString()));
    return manifest_from_json(file.readAll());
}

// On a clinic server the backup waits in a database of its own, which takes the live one's place.
void put_back_server_records(const Journal& j) {
    // Keeps only the digits: a stamp such as 2024-05-06T07:08:09 becomes 20240506070809. The stamp
    // comes from the journal, so a later run arrives at the same value and finish_swap() can
    // recognise a swap begun earlier.
    const QString when = QString(j.stamp).remove(QRegularExpression(QStringLiteral("[^0-9]")));
    // Cut short between the swap's two renames: the restored database was
    // ready (and its change log carried over) before the first; only the second is left.
    if (!server_db::finish_swap(j.server_database, when).isEmpty()) {
        database::init_db();
        return;
    }
    // Held until the function returns, so it spans the restoring, the preparing and the swap.
    const server_db::Claim claim(j.server_database);
    // An earlier run may have got as far as creating this database. It is then used as it is and
    // only the preparation is repeated.
    if (!server_db::exists(j.server_database)) {
        const Manifest m = staged_manifest(j);
        if (!m.server) throw BackupError(std::string("The backup being restored holds no server records."));
        server_db::restore_new(j.database(), j.server_database, *m.server, nullptr);
    }
    prepare_database(j);
    try {
        server_db::swap_into_live(j.server_database, when);
    } catch (const server_db::Busy&) {
        // Nothing changed: the restore ends here, and may be begun again.
        server_db::drop(j.server_database);
        // With the journal gone, the next start finds nothing to finish. The exception then leaves
        // finish() unchanged, because the records are put back outside its try block.
        close(j);
        throw;
    }
    database::init_db();
}

// The order matters: prepare_database() reads the live records, so it must run before they are
// replaced. Once they have been, the restore's own line is found in them and a repeated run
// returns at once.
void put_back_records(const Journal& j, bool live_closed) {
    if (logged_in_live(j.stamp)) return;  // this restore put them back before it was cut short
    if (!j.server_database.isEmpty()) return put_back_server_records(j);
    prepare_database(j);
    db::restore_into_live(j.database(), live_closed);
    database::init_db();  // tables that a backup of an earlier version lacks
}

// Tells a setting that was made from an empty one. False and 0 count as values, so a live setting
// that is switched off is not overwritten; null, "", [] and {} count as empty.
bool has_value(const config::Json& value) {
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// Fills in each setting the live configuration lacks or has empty from the
// backup's copy; never a folder, never one that is set.
int fill_settings(const QString& copy) {
    QFile file(copy);
    // A copy that is absent or unreadable is no error: the settings are an extra, and the restore
    // goes on with none filled.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    config::Json stored;
    try {
        const QByteArray bytes = file.readAll();
        stored = config::Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const config::Json::exception&) {
        return 0;
    }
    if (!stored.is_object()) return 0;
    int filled = 0;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.key() == "db_dir" || it.key() == "photos_dir" || it.key() == "backup_dir") continue;
        // A setting filled once has a value from then on, so a repeated run passes over it, and
        // the count covers the current run only.
        if (!has_value(it.value()) || has_value(config::get(it.key()))) continue;
        config::set_value(it.key(), it.value());
        ++filled;
    }
    return filled;
}

// Sets aside every live image that is not the backup's, then moves the staged
// ones into place. An image already moved in by an earlier run is no longer
// staged and stays.
void put_back_images(const Journal& j) {
    const Manifest m = staged_manifest(j);
    const std::vector<live::Area> areas = live::areas();
    // Cleaned in the same way as the scanned paths below, since the two are compared as plain
    // text.
    const auto target = [&](const FileEntry& e) {
        return QDir::cleanPath(live::target_for(areas, j.images_area, e.path));
    };
    std::map<QString, const FileEntry*> wanted;
    for (const FileEntry& e : m.files) wanted[target(e)] = &e;
    const QSet<QString> keep(j.keep.begin(), j.keep.end());
    const QSet<QString> missing(j.missing.begin(), j.missing.end());

    // The folder around the backup being restored may be neither of the configured ones. Without
    // it here, images of the backups lying there could be taken for live ones and moved away.
    const QStringList skip{configured_folder(), default_folder(), QFileInfo(j.backup_path).absolutePath()};
    for (const live::File& f : live::scan(areas, skip)) {
        const QString path = QDir::cleanPath(f.absolute);
        if (keep.contains(path)) continue;
        const auto it = wanted.find(path);
        // A wanted file with no staged copy left was moved in by an earlier run and stays. If its
        // staged copy still exists, the live file is an old one and gives way. An image listed as
        // missing never had a staged copy, so its absence proves nothing and the live file is set
        // aside too.
        if (it != wanted.end() && !missing.contains(it->second->path) &&
            !QFileInfo::exists(j.image(it->second->path)))
            continue;
        files::move_file(f.absolute, QDir(j.set_aside).filePath(f.path));
    }
    // Runs after the whole scan, when the old files have left the target paths. Entries without a
    // staged copy are skipped: they were kept, are missing or were moved in before.
    for (const FileEntry& e : m.files) {
        const QString staged = j.image(e.path);
        if (QFileInfo::exists(staged)) files::move_file(staged, target(e));
    }
}

}  // namespace

// An empty server_database means a local database file, so the field must be set before this path
// is asked for.
QString Journal::database() const {
    return QDir(staging).filePath(QString::fromLatin1(server_database.isEmpty() ? snapshot_name : dump_name));
}
QString Journal::settings() const {
    return QDir(staging).filePath(QStringLiteral("tuskvale_config.json"));
}
QString Journal::manifest() const {
    return QDir(staging).filePath(QStringLiteral("manifest.json"));
}
// The manifest's path is kept whole below "images": "photos/a.jpg" is staged as
// "images/photos/a.jpg".
QString Journal::image(const QString& backup_path) const {
    return QDir(staging).filePath(QStringLiteral("images/") + backup_path);
}

// When the live records cannot be read the answer is false, which makes finish() put the records
// back again.
bool logged_in_live(const QString& stamp) {
    try {
        return database::with_session(
            [&](database::Session& s) { return visit_changes::has_restore(s, stamp); });
    } catch (const std::exception&) {
        return false;  // records that cannot be read were not put back
    }
}

Staging::Staging() {
    const QString data_dir = database::get_data_dir();
    QTemporaryDir staging(QDir(data_dir).filePath(staging_prefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid())
        throw WriteError(QStringLiteral("Cannot create a folder in %1: %2")
                             .arg(QDir::toNativeSeparators(data_dir), staging.errorString()));
    // Without this the folder would be deleted as soon as the local object goes out of scope at
    // the end of the constructor.
    staging.setAutoRemove(false);
    path_ = QDir::cleanPath(staging.path());
    std::lock_guard lock(filling_mutex);
    filling.insert(path_);
}

// Only ends the protection and leaves the folder on disk. By now either a journal names it or
// clean_staging() may remove it.
Staging::~Staging() {
    std::lock_guard lock(filling_mutex);
    filling.erase(path_);
}

// A journal whose staged database is gone reads as no journal, so its folder is removed along with
// the others.
void clean_staging() {
    const auto open = read();
    const QDir dir(database::get_data_dir());
    // The leading dot makes these folders hidden on Unix, and entryList() leaves hidden ones out
    // unless asked.
    for (const QString& name :
         dir.entryList({staging_prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden)) {
        const QString path = QDir::cleanPath(dir.filePath(name));
        if (open && QDir::cleanPath(open->staging) == path) continue;
        {
            // The lock covers just the lookup, so a restore that is starting need not wait for a
            // large folder to be deleted.
            std::lock_guard lock(filling_mutex);
            if (filling.count(path)) continue;
        }
        files::remove_tree(path);
    }
}

void write(const Journal& j) {
    Json out;
    out["backup"] = j.backup_path.toStdString();
    out["taken"] = j.taken.toString(Qt::ISODateWithMs).toStdString();
    out["staging"] = j.staging.toStdString();
    out["stamp"] = j.stamp.toStdString();
    out["set_aside"] = j.set_aside.toStdString();
    // Stored as a plain array: read() takes patients, visits and images by position, so the order
    // must stay the same on both sides.
    out["counts"] = {j.counts.patients, j.counts.visits, j.counts.images};
    out["images_area"] = j.images_area;
    out["missing"] = texts(j.missing);
    out["keep"] = texts(j.keep);
    if (!j.server_database.isEmpty()) out["server_database"] = j.server_database.toStdString();
    const std::string text = out.dump(1);
    files::write_file(journal_path(), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<Journal> read() {
    QFile file(journal_path());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        const QByteArray bytes = file.readAll();
        const Json in = Json::parse(bytes.constBegin(), bytes.constEnd());
        Journal j;
        j.backup_path = text_of(in, "backup");
        j.taken = QDateTime::fromString(text_of(in, "taken"), Qt::ISODateWithMs);
        j.staging = text_of(in, "staging");
        j.stamp = text_of(in, "stamp");
        j.set_aside = text_of(in, "set_aside");
        const Json& counts = in.at("counts");
        j.counts = {counts.at(0).get<qint64>(), counts.at(1).get<qint64>(), counts.at(2).get<qint64>()};
        j.images_area = in.at("images_area").get<bool>();
        j.missing = texts_of(in.at("missing"));
        j.keep = texts_of(in.at("keep"));
        if (in.contains("server_database")) j.server_database = text_of(in, "server_database");
        if (!QFileInfo(j.database()).isFile()) return std::nullopt;  // nothing left to finish with
        return j;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The journal goes first. If the program is killed in between, clean_staging() removes the folder;
// the other way round, a journal could point to a half-deleted one.
void close(const Journal& j) {
    QFile::remove(journal_path());
    files::remove_tree(j.staging);
}

RestoreOutcome finish(const Journal& j, const Progress& progress, bool live_closed) {
    const auto report = [&](const QString& step) {
        if (progress) progress(step, 0, 0);
    };
    RestoreOutcome out;
    out.counts = j.counts;
    out.missing_images = j.missing;
    report(QStringLiteral("Restoring the database\u2026"));
    put_back_records(j, live_closed);
    out.records_restored = true;
    // From here on the records are already back, so a BackupError is reported as a RestoreError
    // that says so. close() is not reached then, and the journal stays for the next start.
    try {
        out.settings_filled = fill_settings(j.settings());
        report(QStringLiteral("Putting back the images\u2026"));
        put_back_images(j);
    } catch (const BackupError& e) {
        throw RestoreError(
            QStringLiteral("The records were restored, but putting back the images failed: %1\n"
                           "Tuskvale offers to finish the restore when it starts next.")
                .arg(QString::fromUtf8(e.what())));
    }
    close(j);
    return out;
}

}  // namespace backup::journal
