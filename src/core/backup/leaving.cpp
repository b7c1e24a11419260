// Backup folders whose copies leave the clinic's computer: inside a folder a
// cloud service keeps in sync, or on a removable drive.

#include "core/backup/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace backup::folders {

// Compares whole folder names, ignoring case, at any depth. "C:/Users/x/OneDrive - Clinic/Backups"
// matches through its third folder, while "D:/onedrive-old" does not.
bool cloud_synced(const QString& folder) {
    const QStringList parts = QDir::fromNativeSeparators(QDir::cleanPath(folder)).split(QLatin1Char('/'));
    for (const QString& raw : parts) {
        const QString part = raw.toLower();
        if (part == QLatin1String("onedrive") || part.startsWith(QLatin1String("onedrive - ")) ||
            part == QLatin1String("google drive") || part == QLatin1String("my drive") ||
            part.startsWith(QLatin1String("googledrive")) || part == QLatin1String("dropbox") ||
            part.startsWith(QLatin1String("dropbox (")) || part == QLatin1String("icloud drive") ||
            part == QLatin1String("iclouddrive"))
            return true;
    }
    return false;
}

namespace {

// The nearest existing folder at or above `folder`.
QString existing(const QString& folder) {
    // Climbs one folder at a time. A root is its own parent, so when even that does not exist, as
    // with an unplugged drive, the result is empty.
    QFileInfo probe(folder);
    while (!probe.exists()) {
        const QString parent = probe.absolutePath();
        if (parent == probe.absoluteFilePath()) return {};
        probe = QFileInfo(parent);
    }
    return probe.absoluteFilePath();
}

}  // namespace

bool removable(const QString& folder) {
    const QString found = existing(folder);
    if (found.isEmpty()) return false;
    const QStorageInfo drive(found);
    if (!drive.isValid()) return false;
#ifdef Q_OS_WIN
    // rootPath() uses forward slashes, as in "E:/", while the Windows call expects "E:\" with its
    // trailing backslash.
    const QString root = QDir::toNativeSeparators(drive.rootPath());
    return GetDriveTypeW(reinterpret_cast<LPCWSTR>(root.utf16())) == DRIVE_REMOVABLE;
#else
    const QString root = drive.rootPath();
    if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")) ||
        root.startsWith(QLatin1String("/Volumes/")))
        return true;
    // The kernel's own word for the block device (a partition's disk says it).
    const QString device = QFileInfo(QString::fromLocal8Bit(drive.device())).fileName();
    // A device "/dev/sdb1" gives "sdb1", the name its entry under /sys/class/block has.
    if (device.isEmpty()) return false;
    // The entry is a link; resolved, it ends in ".../sdb/sdb1". A partition has no "removable"
    // file of its own, so the loop goes on to the parent folder, the disk "sdb". The first file
    // that opens decides.
    const QString block = QFileInfo(QStringLiteral("/sys/class/block/") + device).canonicalFilePath();
    for (const QString& at : {block, QFileInfo(block).absolutePath()}) {
        QFile flag(at + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly)) return flag.readAll().trimmed() == "1";
    }
    return false;
#endif
}

bool leaves_clinic(const QString& folder) {
    return cloud_synced(folder) || removable(folder);
}

}  // namespace backup::folders
