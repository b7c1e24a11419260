/*
 * Keeps at most one row of JSON settings for each patient and file name, with default settings
 * represented by having no row. Both save and save_changes end in write, which decides between
 * deleting the row and upserting it. The difference is that save replaces whatever is there, while
 * save_changes first reads the row again and merges the user's edits into it.
 */
#include "core/xray/view_store.h"

#include "core/store/connection.h"
#include "core/store/database.h"

#include <QDateTime>

namespace xray_views {
namespace {

using database::Session;

const char* const LOAD = "SELECT settings FROM xray_views WHERE patient_id = ? AND file_name = ?";
const char* const REMOVE = "DELETE FROM xray_views WHERE patient_id = ? AND file_name = ?";
const char* const UPSERT =
    "INSERT INTO xray_views (patient_id, file_name, settings, saved_at) VALUES (?, ?, ?, ?)"
    " ON CONFLICT (patient_id, file_name) DO UPDATE SET"
    " settings = excluded.settings, saved_at = excluded.saved_at";

}  // namespace

void create_table(Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS xray_views ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER NOT NULL,"
        " file_name TEXT NOT NULL,"
        " settings TEXT NOT NULL,"
        " saved_at TEXT)");
    // The upsert's ON CONFLICT clause names these two columns and is refused without a unique
    // index on them.
    s.exec_raw("CREATE UNIQUE INDEX IF NOT EXISTS idx_xray_views_file ON xray_views(patient_id, file_name)");
}

std::optional<xray::ViewSettings> load(qint64 patient_id, const QString& file_name) {
    const auto row = database::with_session([&](Session& s) {
        return s.query_one(LOAD, {patient_id, file_name});
    });
    if (!row) return std::nullopt;
    // Only a missing row gives none; a row whose text does not parse gives default settings.
    return xray::ViewSettings::from_json(row->text(QStringLiteral("settings")).toUtf8());
}

namespace {

void write(Session& s, qint64 patient_id, const QString& file_name, const xray::ViewSettings& settings) {
    // Removing the row makes a later load return none, the same as for an image never adjusted.
    if (settings == xray::ViewSettings{}) {
        s.write(REMOVE, {patient_id, file_name});
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    s.write(UPSERT, {patient_id, file_name, QString::fromUtf8(settings.to_json()), stamp});
}

}  // namespace

void save(qint64 patient_id, const QString& file_name, const xray::ViewSettings& settings) {
    database::with_session([&](Session& s) { write(s, patient_id, file_name, settings); });
}

xray::ViewSettings save_changes(qint64 patient_id, const QString& file_name, const xray::ViewSettings& shown,
                                const xray::ViewSettings& now) {
    return database::with_session([&](Session& s) {
        // Read and written in one transaction (on the file, a change another desk makes between
        // the two makes this write fail rather than be lost).
        s.begin_write();
        // A missing row is read as the defaults, matching how write stores them, so lines another
        // desk has cleared do not come back unless drawn here.
        const auto row = s.query_one(LOAD, {patient_id, file_name});
        const xray::ViewSettings stored =
            row ? xray::ViewSettings::from_json(row->text(QStringLiteral("settings")).toUtf8())
                : xray::ViewSettings{};
        const xray::ViewSettings merged = xray::merged_over(stored, shown, now);
        // When the merge changes nothing, the row and its saved_at stay as they were.
        if (!(merged == stored)) write(s, patient_id, file_name, merged);
        return merged;
    });
}

std::vector<const char*> _statements() {
    return {LOAD, REMOVE, UPSERT};
}

}  // namespace xray_views
