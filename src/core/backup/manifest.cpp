/*
 * Turns a backup's manifest into JSON and back, and refuses one that does not hold together.
 * Reading checks types, paths, hash lengths and the image count as it goes, and reports each
 * refusal as a BackupError, into which the JSON library's own exceptions are converted too.
 * Optional parts are left out when writing and looked up with contains() when reading, so a new
 * key has to be added on both sides and treated as optional if older manifests are still to open.
 */
#include "core/backup/manifest.h"

#include "core/backup/files.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

namespace backup {
namespace {

using Json = nlohmann::ordered_json;

// An encrypted backup's manifest says 2, so that a version that cannot open it says so.
constexpr int format_version = 1;
constexpr int encrypted_format = 2;

// Upper-case digits are refused. An empty text passes, so the caller has to check the length as
// well.
bool is_hex(const QByteArray& b) {
    for (const char c : b)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Optional fields are written only when they hold something; entry_of() leaves the default in
// place for an absent key, so empty or 0 survives the round trip.
Json entry_json(const FileEntry& e) {
    Json j{{"path", e.path.toStdString()},
           {"size", e.size},
           {"modified_ms", e.modified_ms},
           {"sha256", e.sha256.toStdString()}};
    if (!e.origin.isEmpty()) j["origin"] = e.origin.toStdString();
    if (e.hashed_ms != 0) j["hashed_ms"] = e.hashed_ms;
    if (e.sealed()) {
        j["sealed_sha256"] = e.sealed_sha256.toStdString();
        j["sealed_size"] = e.sealed_size;
    }
    return j;
}

QString text_of(const Json& j, const char* key) {
    const Json& v = j.at(key);
    if (!v.is_string()) throw BackupError(QStringLiteral("\"%1\" is not a text").arg(QString::fromUtf8(key)));
    return QString::fromStdString(v.get<std::string>());
}

// Accepts whole numbers from 0 up: -1 is refused, and so is 3.0, which JSON parsing yields as a
// floating-point number.
qint64 number_of(const Json& j, const char* key) {
    const Json& v = j.at(key);
    if (!v.is_number_integer() || v.get<qint64>() < 0)
        throw BackupError(QStringLiteral("\"%1\" is not a count").arg(QString::fromUtf8(key)));
    return v.get<qint64>();
}

FileEntry entry_of(const Json& j) {
    FileEntry e;
    e.path = text_of(j, "path");
    // Checked as soon as it is read, since these paths are later joined to folders, and one with
    // ".." could lead out of them.
    if (!is_safe_relative_path(e.path))
        throw BackupError(QStringLiteral("the path \"%1\" is not allowed").arg(e.path));
    e.size = number_of(j, "size");
    // Not read with number_of(), because a file time before 1970 is a negative number of
    // milliseconds and still valid.
    const Json& m = j.at("modified_ms");
    if (!m.is_number_integer()) throw BackupError(QStringLiteral("\"modified_ms\" is not a number"));
    e.modified_ms = m.get<qint64>();
    e.sha256 = text_of(j, "sha256").toLatin1();
    // SHA-256 gives 32 bytes, which are 64 hex digits.
    if (e.sha256.size() != 64) throw BackupError(QStringLiteral("a SHA-256 has the wrong length"));
    if (j.contains("origin")) e.origin = text_of(j, "origin");
    if (j.contains("hashed_ms")) e.hashed_ms = number_of(j, "hashed_ms");
    // The sealed hash brings the sealed size with it: when the first is present, a missing second
    // makes the entry unreadable.
    if (j.contains("sealed_sha256")) {
        e.sealed_sha256 = text_of(j, "sealed_sha256").toLatin1();
        if (e.sealed_sha256.size() != 64 || !is_hex(e.sealed_sha256))
            throw BackupError(QStringLiteral("a SHA-256 has the wrong length"));
        e.sealed_size = number_of(j, "sealed_size");
    }
    return e;
}

}  // namespace

// Adds up the stored sizes of the database, the images and, where present, the configuration and
// the database log; an absent part counts as 0.
qint64 Manifest::total_size() const {
    qint64 total = database.stored_size() + (config ? config->stored_size() : 0) +
                   (database_log ? database_log->stored_size() : 0);
    for (const FileEntry& f : files) total += f.stored_size();
    return total;
}

// "photos/12/a.jpg" passes. "/a.jpg", "photos//a.jpg", "photos/" and "photos/../a.jpg" do not:
// splitting at the slashes yields an empty or dotted part. Backslashes are refused on every
// system, because Windows would take them as separators.
bool is_safe_relative_path(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) return false;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
#ifdef Q_OS_WIN
        if (part.contains(QLatin1Char(':'))) return false;  // drive letters and alternate streams
#endif
    }
    return true;
}

Manifest read_manifest(const QString& backup_path) {
    QFile file(QDir(backup_path).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("its list of contents (manifest.json) is missing"));
    try {
        return manifest_from_json(file.readAll());
    } catch (const BackupError& e) {
        // Adds which file is at fault to the bare reason from manifest_from_json(), which sees
        // only bytes and knows no path.
        throw BackupError(QStringLiteral("its list of contents (manifest.json) cannot be read: %1")
                              .arg(QString::fromUtf8(e.what())));
    }
}

QByteArray manifest_to_json(const Manifest& m) {
    Json j;
    j["program"] = "Tuskvale";
    j["format"] = m.encrypted() ? encrypted_format : format_version;
    // Fixes the offset in the text, as in 2024-03-01T10:00:00.000+02:00. A plain local time would
    // be written without one and mean another moment on a computer in a different time zone.
    j["taken"] = m.taken.toOffsetFromUtc(m.taken.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
    j["reason"] = m.reason.toStdString();
    j["patients"] = m.patients;
    j["visits"] = m.visits;
    j["images"] = m.images();
    j["data_folder"] = m.data_folder.toStdString();
    j["photos_root"] = m.photos_root.toStdString();
    j["database"] = entry_json(m.database);
    // Unlike the other optional parts, a missing configuration is written as null; the reader
    // expects the key to be there.
    j["config"] = m.config ? entry_json(*m.config) : Json(nullptr);
    if (m.database_log) j["database_log"] = entry_json(*m.database_log);
    if (m.server) {
        Json tables = Json::object();
        for (const auto& [name, rows] : m.server->tables) tables[name.toStdString()] = rows;
        j["server"] = {{"tables", std::move(tables)},
                       {"fees", m.server->fees.toStdString()},
                       {"paid", m.server->paid.toStdString()}};
        if (!m.server->writes.isEmpty()) j["server"]["writes"] = m.server->writes.toStdString();
    }
    if (!m.database_content.isEmpty()) j["database_content"] = m.database_content.toStdString();
    if (!m.database_stamp.isEmpty()) j["database_stamp"] = m.database_stamp.toStdString();
    if (m.encrypted()) {
        j["key_id"] = m.key_id.toStdString();
        Json keys = Json::object();
        // The sealed keys are raw bytes, which JSON text cannot carry, hence Base64; reading
        // decodes them again.
        for (const auto& [origin, sealed] : m.file_keys)
            keys[origin.toStdString()] = sealed.toBase64().toStdString();
        j["file_keys"] = std::move(keys);
    }
    Json files = Json::array();
    for (const FileEntry& f : m.files) files.push_back(entry_json(f));
    j["files"] = std::move(files);
    const std::string text = j.dump(1);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Manifest manifest_from_json(const QByteArray& bytes) {
    try {
        const Json j = Json::parse(bytes.constBegin(), bytes.constEnd());
        if (!j.is_object()) throw BackupError(std::string("it is not an object"));
        // Looked at before the rest, so that a manifest of an unknown format is reported as too
        // new and not as lacking some key.
        const qint64 format = number_of(j, "format");
        if (format != format_version && format != encrypted_format)
            throw BackupError(std::string("it was written by a newer version of Tuskvale"));
        Manifest m;
        m.taken = QDateTime::fromString(text_of(j, "taken"), Qt::ISODateWithMs);
        if (!m.taken.isValid()) throw BackupError(std::string("its date is not readable"));
        m.reason = text_of(j, "reason");
        m.patients = number_of(j, "patients");
        m.visits = number_of(j, "visits");
        m.data_folder = text_of(j, "data_folder");
        m.photos_root = text_of(j, "photos_root");
        m.database = entry_of(j.at("database"));
        if (!j.at("config").is_null()) m.config = entry_of(j.at("config"));
        if (j.contains("database_log")) m.database_log = entry_of(j.at("database_log"));
        if (j.contains("server")) {
            const Json& s = j.at("server");
            ServerRecord record;
            const Json& tables = s.at("tables");
            if (!tables.is_object()) throw BackupError(std::string("its list of tables is not a list"));
            for (auto it = tables.begin(); it != tables.end(); ++it)
                record.tables[QString::fromStdString(it.key())] = number_of(tables, it.key().c_str());
            record.fees = text_of(s, "fees");
            record.paid = text_of(s, "paid");
            if (s.contains("writes")) record.writes = text_of(s, "writes");
            m.server = std::move(record);
        }
        if (j.contains("database_content")) m.database_content = text_of(j, "database_content").toLatin1();
        if (j.contains("database_stamp")) m.database_stamp = text_of(j, "database_stamp").toLatin1();
        // The format number decides here, not the presence of the keys: an encrypted manifest
        // without "key_id" or "file_keys" is refused.
        if (format == encrypted_format) {
            m.key_id = text_of(j, "key_id").toLatin1();
            if (m.key_id.isEmpty()) throw BackupError(std::string("its key is not named"));
            const Json& keys = j.at("file_keys");
            if (!keys.is_object()) throw BackupError(std::string("its list of keys is not a list"));
            for (auto it = keys.begin(); it != keys.end(); ++it)
                m.file_keys[QString::fromStdString(it.key())] =
                    QByteArray::fromBase64(text_of(keys, it.key().c_str()).toLatin1());
        }
        // entry_of() would let a subfolder through; the database must be a bare file name directly
        // in the backup's folder.
        if (!is_safe_relative_path(m.database.path) || m.database.path.contains(QLatin1Char('/')))
            throw BackupError(QStringLiteral("the path \"%1\" is not allowed").arg(m.database.path));
        const Json& files = j.at("files");
        if (!files.is_array()) throw BackupError(std::string("its list of images is not a list"));
        m.files.reserve(files.size());
        for (const Json& f : files) {
            // An image's first folder has to be one of the two areas a backup knows, since it
            // decides where the file goes back to.
            m.files.push_back(entry_of(f));
            const QString& path = m.files.back().path;
            if (!path.startsWith(QLatin1String("photos/")) && !path.startsWith(QLatin1String("images/")))
                throw BackupError(QStringLiteral("the path \"%1\" is not an image folder's").arg(path));
        }
        // Catches a list that lost or gained entries: a count of 3 beside two listed images is
        // refused.
        if (number_of(j, "images") != m.images())
            throw BackupError(std::string("its image count does not match its list"));
        return m;
    } catch (const nlohmann::json::exception& e) {
        throw BackupError(QString::fromUtf8(e.what()));
    }
}

}  // namespace backup
