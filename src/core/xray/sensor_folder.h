#pragma once
// The folder the sensor's own software writes its exposures to, on this desk:
// which of its files are complete and not yet attached, whom a DICOM file
// names, and attaching: copied into the patient's folder and checked by hash,
// recorded so that no file is ever attached twice, then the original moved
// into "Attached" beneath the sensor folder.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace database {
class Session;
}

namespace sensor_folder {

// Creates the table of attached files where it is missing.
void create_table(database::Session& s);

// The configured folder ("sensor_folder"), empty when none.
QString folder();
// Stores the folder in the configuration (only when it changes).
void set_folder(const QString& folder);

// The folder's name beneath the sensor folder for the originals once attached.
inline constexpr const char* attached_name = "Attached";

// One image file of the sensor folder as it stood when listed.
struct Entry {
    QString path;
    qint64 size = 0;
    qint64 modified_ms = 0;
    bool operator==(const Entry&) const = default;
};

// The image files directly in `folder` (by the patients' folders' rule), newest first.
std::vector<Entry> list(const QString& folder);

// The files of `now` that stood exactly so in `before` as well (same size and
// time, not empty): no longer being written.
std::vector<Entry> settled(const std::vector<Entry>& before, const std::vector<Entry>& now);

// A complete file that may be attached.
struct Offer {
    QString path;
    QByteArray sha256;
    QString dicom_name;  // the patient a DICOM file names, if any
    QString dicom_id;
};

// The SHA-256 of the file's bytes; throws when it cannot be read.
QByteArray sha256_of(const QString& path);

// The offers for settled entries: each hashed, those attached before left out
// (whatever they are called now), a DICOM file's patient read.
std::vector<Offer> offers(const std::vector<Entry>& settled);

// A registered patient.
struct Patient {
    qint64 id = 0;
    QString name;
    QString opd_no;
};

// The registered patient a DICOM file names, by OPD number or by name (either
// order of its parts), when that is not `patient_id`; none otherwise.
std::optional<Patient> other_patient(const Offer& offer, qint64 patient_id);

// Attaches the offers to the patient: each copy is checked against the hash
// taken when it was offered (a file changed since is refused), recorded, and its
// original then moved into "Attached". Returns the copies' paths. A file
// recorded meanwhile is skipped. Throws at the first copy that fails; those made
// before it stay attached.
QStringList attach(qint64 patient_id, const std::vector<Offer>& chosen);

std::vector<const char*> _statements();

}  // namespace sensor_folder
