// The backups' settings, names and texts, and their clock.

#include "core/backup/backup.h"

#include "core/config.h"
#include "core/store/database.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <mutex>

namespace backup {
namespace {

// Guards clock_override, which now() may read on one thread while set_clock replaces it on
// another.
std::mutex clock_mutex;
std::function<QDateTime()> clock_override;

}  // namespace

// The folder-name pattern in catalog.cpp accepts just these four texts. Changing one here alone
// would leave folders named with it out of the list.
QString reason_text(Reason reason) {
    switch (reason) {
        case Reason::Manual:
            return QStringLiteral("Manual");
        case Reason::Daily:
            return QStringLiteral("Daily");
        case Reason::BeforeImport:
            return QStringLiteral("Before import");
        case Reason::BeforeRestore:
            return QStringLiteral("Before restore");
    }
    return {};
}

QString state_text(State state) {
    switch (state) {
        case State::Verified:
            return QStringLiteral("Verified");
        case State::NotChecked:
            return QStringLiteral("Not checked");
        case State::Damaged:
            return QStringLiteral("Damaged");
        case State::Incomplete:
            return QStringLiteral("Incomplete");
    }
    return {};
}

QString display_time(const QDateTime& taken) {
    return taken.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
}

QString count_lines(const Counts& counts) {
    return QStringLiteral("Patients: %1\nVisits: %2\nImages: %3")
        .arg(counts.patients)
        .arg(counts.visits)
        .arg(counts.images);
}

QString restore_summary(const RestoreOutcome& outcome) {
    QString text = QStringLiteral("Restore complete.\n\n") + count_lines(outcome.counts);
    // The count is filled in before the names are appended, so a "%1" in a file name stays as it
    // is. This part and the settings line appear only when there is something to report.
    if (!outcome.missing_images.isEmpty())
        text += QStringLiteral("\n\n%1 images could not be restored:\n").arg(outcome.missing_images.size()) +
                outcome.missing_images.join(QLatin1Char('\n'));
    if (outcome.settings_filled > 0)
        text += QStringLiteral("\n\nSettings: filled in %1").arg(outcome.settings_filled);
    return text;
}

QString default_folder() {
    return QDir(database::get_data_dir()).filePath(QStringLiteral("backups"));
}

QString configured_folder() {
    const QString dir = config::get_text("backup_dir");
    return dir.isEmpty() ? default_folder() : dir;
}

bool automatic() {
    const config::Json value = config::get("backup_auto", true);
    // A stored null counts as absent, so automatic backups stay on unless the setting says
    // otherwise.
    return value.is_null() ? true : config::is_set(value);
}

int keep_newest() {
    const config::Json value = config::get("backup_keep", default_keep);
    if (!value.is_number_integer()) return default_keep;
    // Clamped while still 64 bits wide: 5000000000 becomes 365 instead of wrapping in the cast,
    // and 0 becomes 1.
    return static_cast<int>(std::clamp<qint64>(value.get<qint64>(), 1, 365));
}

bool on_data_drive(const QString& folder) {
    QFileInfo probe(folder);
    // A folder not yet created has no drive to ask about, so the search climbs to the nearest
    // parent that exists. A root is its own parent; reaching one that does not exist, as with an
    // unplugged drive, ends the loop with false.
    while (!probe.exists()) {
        const QString parent = probe.absolutePath();
        if (parent == probe.absoluteFilePath()) return false;
        probe = QFileInfo(parent);
    }
    const QStorageInfo backup_drive(probe.absoluteFilePath());
    const QStorageInfo data_drive(database::get_data_dir());
    // Both must be valid first, since two failed lookups could compare as equal devices.
    return backup_drive.isValid() && data_drive.isValid() && backup_drive.device() == data_drive.device();
}

namespace testing {
void set_clock(std::function<QDateTime()> clock) {
    std::lock_guard lock(clock_mutex);
    clock_override = std::move(clock);
}
}  // namespace testing

// The replacement clock runs while the mutex is held, so it must not call now() or set_clock
// itself: std::mutex cannot be locked twice by one thread.
QDateTime now() {
    std::lock_guard lock(clock_mutex);
    return clock_override ? clock_override() : QDateTime::currentDateTime();
}

}  // namespace backup
