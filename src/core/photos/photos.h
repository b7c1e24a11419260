#pragma once
// The image-folder rules: each patient's folder under the photos root, names
// that never replace a file, copies that keep their times and permission bits,
// a patient's images newest first, and the registration photo's extension.

#include <QString>
#include <QStringList>
#include <optional>

namespace photos {

// <photos root>/<patient id>; not created here.
QString folder_for(qint64 patient_id);
// On the clinic server the photos folder is a share on the server PC: the
// configured folder when it cannot be reached there (the patients' folders
// would otherwise fall back to an empty one on this computer), else nothing.
std::optional<QString> unreachable_root();

// Creates the folder with any missing parents; throws when it cannot.
void make_folder(const QString& folder);

// Where a copy of `file_name` goes in `folder`: its own name when free, else
// "{base}_{ts}{ext}", else "{base}_{ts}_{n}{ext}" with the first free n >= 2.
QString free_target(const QString& folder, const QString& file_name, qint64 ts);

// Copies a file keeping its modification and access times and permission
// bits; never replaces an existing target. Throws with a readable message.
void copy_keeping_times(const QString& source, const QString& target);

// Copies each file into the patient's folder (created when missing) under a
// free name stamped with the current time; returns where each went. Stops at
// the first copy that fails, by throwing; the copies made before it stay.
QStringList add_to_patient(qint64 patient_id, const QStringList& files);

// The patient's image files (by extension, any case), newest first; equal
// times keep the listing order. Nothing when the folder does not exist.
QStringList patient_images_newest_first(qint64 patient_id);

// The image files directly in `folder`, newest first, as above.
QStringList images_newest_first(const QString& folder);

// The extension of a chosen file as it is spelled, dot included: from the
// last dot of the file name on, unless that dot starts the name.
QString photo_extension(const QString& path);

}  // namespace photos
