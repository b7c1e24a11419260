#pragma once
// Registering a new patient with its photo: the patient's row and the photo's
// file are stored all together or not at all.

#include "core/store/models.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace registration {

// The photo chosen at registration: the user's file and the image format its
// contents read as (empty when they do not read as an image). Reading the
// format takes the image decoders of the widget layer, so the caller passes it.
struct Photo {
    QString path;
    QByteArray format;
};

// The registration photo's extension: the chosen file's own, as spelled, when
// its name has one (photos::photo_extension) with more than dots and spaces
// after the dot; otherwise "." and the format. Without either the photo would
// be named like the patient's image folder: throws a readable message.
QString photo_extension(const Photo& photo);

// Stores `patient` as a new patient and, with a photo, copies that file to
// "{id}{ext}" in the folder "photos" of the data folder and stores that path as
// the patient's photo_path; appointments booked under the same name and mobile
// are linked to the new patient (appointments::link_registered). Returns the
// new id. All or nothing: when any step fails, no patient is stored, no file
// made by this call is left behind, and the failure is thrown. The chosen file
// is only ever read.
qint64 register_patient(const Patient& patient, const std::optional<Photo>& photo);

}  // namespace registration
