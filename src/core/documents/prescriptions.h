#pragma once
// The prescription lines of a visit: read in stored order, replaced whole in
// one transaction, and the medicines prescribed before for completion.

#include <QString>
#include <QStringList>
#include <vector>

struct PrescriptionLine {
    QString medicine;
    QString dosage;
    QString frequency;
    QString days;

    // Every part empty or white space: such a line is never stored.
    bool blank() const;
    // The four parts with white space removed at both ends.
    PrescriptionLine trimmed() const;
    bool operator==(const PrescriptionLine&) const = default;
};

using PrescriptionLines = std::vector<PrescriptionLine>;

namespace database {

class Session;

// The visit's lines in the order they were stored.
PrescriptionLines get_prescription_lines(qint64 workdone_id);

// Replaces the visit's lines by `lines`, trimmed and without blank ones, in
// one transaction: when any statement fails the old lines stay.
void save_prescription_lines(qint64 workdone_id, const PrescriptionLines& lines);
// The same inside the caller's session (and so its transaction).
void save_prescription_lines(Session& s, qint64 workdone_id, const PrescriptionLines& lines);

// The medicines of the `recent_lines` prescription lines stored last, the most
// prescribed first (ties: the most recently prescribed first). Medicines
// differing only in letter case count as one, under the spelling used last.
// The window keeps the list quick on a register of any size and follows what
// the clinic prescribes now.
QStringList get_prescribed_medicines(qint64 recent_lines = 20000);

}  // namespace database
