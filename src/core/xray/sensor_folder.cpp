/*
 * Brings pictures from the sensor folder into a patient's photo folder, recording each content
 * once. list() reads the folder, settled() compares two listings, offers() hashes the files and
 * drops those already recorded, and attach() copies the chosen ones. The SHA-256 of the content
 * links the steps: it is the key in sensor_attached and is checked again before and after copying.
 * create_table() must have run before offers() or attach() queries that table.
 */
#include "core/xray/sensor_folder.h"

#include "core/config.h"
#include "core/photos/photos.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/xray/dicom.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace sensor_folder {
namespace {

using database::Session;

// Looks up by content, so a renamed file is still recognised, whichever patient it was attached
// to.
const char* const KNOWN = "SELECT patient_id FROM sensor_attached WHERE sha256 = ?";
const char* const RECORD =
    "INSERT INTO sensor_attached (sha256, patient_id, file_name, source_name, attached_at) VALUES (?, ?, ?, "
    "?, ?)";
// The two look-ups of a DICOM file's patient read the whole register (no index on OPD numbers or
// on names case-blind): once for each file offered, on a worker. They are not in _statements().
const char* const BY_OPD = "SELECT id, name, opd_no FROM patients WHERE opd_no = ? ORDER BY id";
const char* const BY_NAME = "SELECT id, name, opd_no FROM patients WHERE LOWER(name) = LOWER(?) ORDER BY id";

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

QString hex(const QByteArray& hash) {
    return QString::fromLatin1(hash.toHex());
}

// Answers only when the register has matches and none of them is `patient_id`. Among several
// others the first is returned, which is the lowest id because both look-ups order by id.
std::optional<Patient> patient_of(const Rows& rows, qint64 patient_id) {
    for (const Row& r : rows) {
        const qint64 id = r.integer(QStringLiteral("id"));
        if (id == patient_id) return std::nullopt;  // the patient open is one of those named
    }
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    return Patient{r.integer(QStringLiteral("id")), r.text(QStringLiteral("name")),
                   r.text(QStringLiteral("opd_no"))};
}

}  // namespace

void create_table(Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS sensor_attached ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " sha256 TEXT NOT NULL,"
        " patient_id INTEGER NOT NULL,"
        " file_name TEXT NOT NULL,"
        " source_name TEXT NOT NULL,"
        " attached_at TEXT)");
    // Holds the rule of one row for each content in the database itself: a second insert of the
    // same hash fails even if an earlier look-up found nothing.
    s.exec_raw("CREATE UNIQUE INDEX IF NOT EXISTS idx_sensor_attached_hash ON sensor_attached(sha256)");
}

QString folder() {
    return config::get_text("sensor_folder");
}

void set_folder(const QString& value) {
    if (value == folder()) return;
    config::set_value("sensor_folder", value.toStdString());
}

std::vector<Entry> list(const QString& where) {
    std::vector<Entry> out;
    // An unset or missing folder gives an empty list, not an error.
    if (where.isEmpty() || !QFileInfo(where).isDir()) return out;
    for (const QString& path : photos::images_newest_first(where)) {
        const QFileInfo info(path);
        if (!info.isFile()) continue;
        out.push_back(Entry{path, info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
    return out;
}

std::vector<Entry> settled(const std::vector<Entry>& before, const std::vector<Entry>& now) {
    std::vector<Entry> out;
    // A file has to appear unchanged in both listings, so one seen for the first time waits for
    // the next round. Empty files are held back however often they are seen.
    for (const Entry& e : now)
        if (e.size > 0 && std::find(before.begin(), before.end(), e) != before.end()) out.push_back(e);
    return out;
}

QByteArray sha256_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("%1 cannot be read: %2").arg(native(path), file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file through the device instead of loading it whole. A read that breaks off
    // throws, so the hash of half a file is not returned.
    if (!hash.addData(&file))
        throw failure(QStringLiteral("%1 cannot be read: %2").arg(native(path), file.errorString()));
    return hash.result();
}

std::vector<Offer> offers(const std::vector<Entry>& entries) {
    std::vector<Offer> out;
    for (const Entry& e : entries) {
        Offer offer{.path = e.path};
        try {
            offer.sha256 = sha256_of(e.path);
        } catch (const std::runtime_error&) {
            continue;  // still held by the writer, or gone: offered once it reads
        }
        const bool known = database::with_session(
            [&](Session& s) { return s.query_one(KNOWN, {hex(offer.sha256)}).has_value(); });
        if (known) continue;
        // For other pictures the name and number stay empty, and other_patient() then finds
        // nobody.
        if (xray::looks_like_dicom(e.path)) {
            try {
                const xray::Picture header = xray::read_dicom_header(e.path);
                offer.dicom_name = header.patient_name;
                offer.dicom_id = header.patient_id;
            } catch (const std::runtime_error&) {
                // Offered all the same: the viewer says why it cannot be shown.
            }
        }
        out.push_back(std::move(offer));
    }
    return out;
}

std::optional<Patient> other_patient(const Offer& offer, qint64 patient_id) {
    return database::with_session([&](Session& s) -> std::optional<Patient> {
        if (!offer.dicom_id.trimmed().isEmpty()) {
            const Rows rows = s.query(BY_OPD, {offer.dicom_id.trimmed()});
            // A number found in the register settles the matter, even when the answer is that the
            // open patient is meant. The name is tried only if the number is blank or unknown.
            if (!rows.empty()) return patient_of(rows, patient_id);
        }
        const QStringList parts = offer.dicom_name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.isEmpty()) return std::nullopt;
        // DICOM names put the family name first; the register may hold either order.
        QStringList turned = parts;
        // Moves the first word to the end: "A B C" becomes "B C A". This order is looked up only
        // when the name as written finds nobody.
        if (turned.size() > 1) turned.append(turned.takeFirst());
        Rows rows = s.query(BY_NAME, {parts.join(QLatin1Char(' '))});
        if (rows.empty() && turned != parts) rows = s.query(BY_NAME, {turned.join(QLatin1Char(' '))});
        return patient_of(rows, patient_id);
    });
}

QStringList attach(qint64 patient_id, const std::vector<Offer>& chosen) {
    QStringList copies;
    if (chosen.empty()) return copies;
    const QString target_folder = photos::folder_for(patient_id);
    photos::make_folder(target_folder);
    // Each file is finished before the next begins. An exception ends the loop, and the files
    // handled before it stay attached and recorded.
    for (const Offer& offer : chosen) {
        const QFileInfo source(offer.path);
        const bool known = database::with_session(
            [&](Session& s) { return s.query_one(KNOWN, {hex(offer.sha256)}).has_value(); });
        if (known) continue;  // attached already (a second click, another window)
        // The recorded hash must describe what is copied, so a file rewritten since offers() is
        // refused before anything is written.
        if (sha256_of(offer.path) != offer.sha256)
            throw failure(QStringLiteral("%1 changed after it was offered; it was not attached.")
                              .arg(native(offer.path)));
        const QString target =
            photos::free_target(target_folder, source.fileName(), QDateTime::currentSecsSinceEpoch());
        photos::copy_keeping_times(offer.path, target);
        // Reads the copy back before it is recorded, so that a damaged copy cannot block the
        // original from being offered again.
        if (sha256_of(target) != offer.sha256) {
            QFile::remove(target);
            throw failure(QStringLiteral("The copy of %1 in %2 does not match the original; it was removed.")
                              .arg(native(offer.path), native(target_folder)));
        }
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const bool recorded = database::with_session([&](Session& s) {
            // Asked a second time because hashing and copying take a while, and the answer from
            // the top of the loop may be out of date.
            if (s.query_one(KNOWN, {hex(offer.sha256)})) return false;
            // file_name is the name the copy received in the patient's folder, source_name the one
            // it had in the sensor folder.
            s.write(RECORD,
                    {hex(offer.sha256), patient_id, QFileInfo(target).fileName(), source.fileName(), stamp});
            return true;
        });
        if (!recorded) {
            QFile::remove(target);  // attached meanwhile (another window): never twice
            continue;
        }
        copies << target;
        // The original leaves the sensor folder; where it cannot, the record keeps it from being offered
        // again.
        const QString attached = QDir(source.absolutePath()).filePath(QString::fromLatin1(attached_name));
        // Moving comes last, once the copy is verified and recorded, so a failure in any earlier
        // step leaves the original where it was.
        if (QDir().mkpath(attached)) {
            const QString moved =
                photos::free_target(attached, source.fileName(), QDateTime::currentSecsSinceEpoch());
            QFile::rename(offer.path, moved);
        }
    }
    return copies;
}

std::vector<const char*> _statements() {
    // Both rely on the unique index on sha256: KNOWN to find a hash quickly, RECORD to have a
    // duplicate refused.
    return {KNOWN, RECORD};
}

}  // namespace sensor_folder
