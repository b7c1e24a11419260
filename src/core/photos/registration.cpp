#include "core/photos/registration.h"

#include "core/appointments/appointments.h"
#include "core/photos/photos.h"
#include "core/store/connection.h"
#include "core/store/database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace registration {
namespace {

[[noreturn]] void fail_on_file(const QString& what, const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

// Removes `path` if it is there; a file that stays is a failure.
void remove_existing(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        fail_on_file(QStringLiteral("Cannot replace"), path, file.errorString());
}

bool same_file(const QString& a, const QString& b) {
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// A file this registration made, removed again unless the registration keeps it.
class MadeFile {
public:
    MadeFile() = default;
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;
    ~MadeFile() {
        // Best effort: the failure that ended the registration is the one to report.
        if (!path_.isEmpty()) QFile::remove(path_);
    }
    void made(const QString& path) { path_ = path; }
    void keep() { path_.clear(); }

private:
    QString path_;
};

}  // namespace

QString photo_extension(const Photo& photo) {
    const QString own = photos::photo_extension(photo.path);
    // "scan." (or "scan. " and the like, which Windows stores as "scan") would
    // name the photo "{id}", the patient's image folder.
    QString rest = own.mid(1);
    while (rest.endsWith(QLatin1Char('.')) || rest.endsWith(QLatin1Char(' '))) rest.chop(1);
    if (!rest.isEmpty()) return own;
    if (!photo.format.isEmpty()) return QLatin1Char('.') + QString::fromLatin1(photo.format).toLower();
    throw std::runtime_error(
        QStringLiteral("The photo %1 cannot be used: its name has no extension and it is "
                       "not an image that can be read.")
            .arg(QDir::toNativeSeparators(photo.path))
            .toStdString());
}

qint64 register_patient(const Patient& patient, const std::optional<Photo>& photo) {
    if (!photo)
        return database::with_session([&](database::Session& s) {
            const qint64 id = database::save_patient(s, patient);
            appointments::link_registered(s, id, patient.name, patient.mobile);
            return id;
        });

    const QString extension = photo_extension(*photo);
    const QString folder = QDir(database::get_data_dir()).absoluteFilePath(QStringLiteral("photos"));
    photos::make_folder(folder);

    // The copy comes first, under a name of this registration's own: a name
    // that is taken (a file left by something else, or the chosen file itself)
    // is never reused.
    MadeFile temporary;
    const QString temporary_path =
        photos::free_target(folder, QStringLiteral("tmp") + extension, QDateTime::currentSecsSinceEpoch());
    QFile source(photo->path);
    if (!source.copy(temporary_path))
        fail_on_file(QStringLiteral("Cannot copy the photo"), photo->path, source.errorString());
    temporary.made(temporary_path);

    // Declared before the session, so a file placed under the final name goes
    // only after the session has rolled the patient back.
    MadeFile placed;
    database::Session session;
    Patient record = patient;
    record.photo_path = temporary_path;
    const qint64 id = database::save_patient(session, record);
    appointments::link_registered(session, id, patient.name, patient.mobile);

    const QString final_path = QDir(folder).filePath(QString::number(id) + extension);
    if (same_file(final_path, photo->path)) {
        // The chosen file already lies under the final name; it stays as it is.
        QFile::remove(temporary_path);
        temporary.keep();
    } else {
        // A file under the final name belongs to no stored patient: the new photo takes its place.
        remove_existing(final_path);
        QFile moved(temporary_path);
        if (!moved.rename(final_path))
            fail_on_file(QStringLiteral("Cannot move the photo to"), final_path, moved.errorString());
        temporary.keep();
        placed.made(final_path);
    }
    session.write("UPDATE patients SET photo_path=? WHERE id=?", {final_path, id});
    session.commit();
    placed.keep();
    return id;
}

}  // namespace registration
