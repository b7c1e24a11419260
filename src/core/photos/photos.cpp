#include "core/photos/photos.h"

#include "core/config.h"
#include "core/store/database.h"
#include "core/store/server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Today's formats, and the X-ray files of the sensors (16-bit TIFF, DICOM).
const QStringList image_suffixes = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                    QStringLiteral(".bmp"), QStringLiteral(".gif"),  QStringLiteral(".webp"),
                                    QStringLiteral(".tif"), QStringLiteral(".tiff"), QStringLiteral(".dcm")};

bool is_image_name(const QString& name) {
    const QString lower = name.toLower();
    return std::any_of(image_suffixes.begin(), image_suffixes.end(),
                       [&](const QString& suffix) { return lower.endsWith(suffix); });
}

// A dangling link still occupies its name.
bool entry_exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::runtime_error file_error(const QString& what, const QString& path, const QString& reason) {
    return std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

}  // namespace

namespace photos {

QString folder_for(qint64 patient_id) {
    return QDir(database::get_photos_dir()).filePath(QString::number(patient_id));
}

std::optional<QString> unreachable_root() {
    if (!server::active()) return std::nullopt;
    const QString configured = config::get_text("photos_dir");
    if (configured.isEmpty() || QFileInfo(configured).isDir()) return std::nullopt;
    return configured;
}

void make_folder(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("Could not create the folder %1.")
                                     .arg(QDir::toNativeSeparators(folder))
                                     .toStdString());
}

QString free_target(const QString& folder, const QString& file_name, qint64 ts) {
    const QDir dir(folder);
    const QString plain = dir.filePath(file_name);
    if (!entry_exists(plain)) return plain;
    // A dot at the very start of the name does not begin an extension.
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? file_name.left(dot) : file_name;
    const QString ext = dot > 0 ? file_name.mid(dot) : QString();
    const QString stamp = base + QLatin1Char('_') + QString::number(ts);
    QString target = dir.filePath(stamp + ext);
    // Two files of one name added within the same second: count on, never replace.
    for (int n = 2; entry_exists(target); ++n)
        target = dir.filePath(stamp + QLatin1Char('_') + QString::number(n) + ext);
    return target;
}

void copy_keeping_times(const QString& source, const QString& target) {
    // Read before copying: the copy itself may touch the source's access time.
    const QFileInfo info(source);
    const QDateTime modified = info.lastModified();
    const QDateTime accessed = info.lastRead();
    // The "User" flags say what the current user may do (root may write anything); only the
    // owner, group and other bits belong to the file.
    const QFile::Permissions permissions =
        QFile::permissions(source) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    QFile in(source);
    if (!in.copy(target)) throw file_error(QStringLiteral("Could not copy"), source, in.errorString());

    // File times are set through an open handle, so the copy stays writable until they are.
    QFile::setPermissions(target, permissions | QFile::ReadOwner | QFile::WriteOwner);
    QFile out(target);
    if (!out.open(QIODevice::ReadWrite) ||
        (accessed.isValid() && !out.setFileTime(accessed, QFile::FileAccessTime)) ||
        (modified.isValid() && !out.setFileTime(modified, QFile::FileModificationTime)))
        throw file_error(QStringLiteral("Could not set the times of"), target, out.errorString());
    out.close();
    if (!QFile::setPermissions(target, permissions))
        throw file_error(QStringLiteral("Could not set the permissions of"), target, out.errorString());
}

QStringList patient_images_newest_first(qint64 patient_id) {
    return images_newest_first(folder_for(patient_id));
}

QStringList images_newest_first(const QString& folder) {
    const QDir dir(folder);
    if (!QFileInfo(dir.path()).isDir()) return {};
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    // Each file's time is read once: turning it into a date is not cheap, and a folder may
    // hold a thousand images.
    std::vector<std::pair<qint64, QString>> images;
    images.reserve(static_cast<std::size_t>(entries.size()));
    for (const QFileInfo& e : entries)
        if (is_image_name(e.fileName()))
            images.emplace_back(e.lastModified().toMSecsSinceEpoch(), e.fileName());
    std::stable_sort(images.begin(), images.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(images.size()));
    for (const auto& image : images) paths << dir.filePath(image.second);
    return paths;
}

QStringList add_to_patient(qint64 patient_id, const QStringList& files) {
    const QString folder = folder_for(patient_id);
    make_folder(folder);
    QStringList targets;
    for (const QString& file : files) {
        const QString target =
            free_target(folder, QFileInfo(file).fileName(), QDateTime::currentSecsSinceEpoch());
        copy_keeping_times(file, target);
        targets << target;
    }
    return targets;
}

QString photo_extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

}  // namespace photos
