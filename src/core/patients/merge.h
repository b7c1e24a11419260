#pragma once
// The same person registered twice: finding the other file (the name alike
// but for letter case and spacing, the mobile's last ten digits equal), and
// merging one file into the one kept, with everything that belongs to it.

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace database {
class Session;
}

namespace patient_merge {

struct FileSummary {
    qint64 id = 0;
    QString name;
    QString opd_no;
    qint64 visits = 0;
    QString status;
};

// "1 visit", "3 visits".
QString visits_text(qint64 visits);

// The file as a merge question names it; none when it is not in the register.
std::optional<FileSummary> summary(qint64 patient_id);

// Another open file with this file's name and mobile (the oldest when there
// are several); none when there is none or this file has no mobile.
std::optional<FileSummary> twin_of(qint64 patient_id);

struct Result {
    int images = 0;           // image files moved to the kept file's folder
    QStringList left_behind;  // originals that could not be removed after the move
};

// Moves every visit (with its prescriptions), image, appointment, recall,
// finding, plan line and medical alert of `from` into `into`, in one
// transaction on the records; writes a change-log line naming both files; and
// leaves `from` "Closed" with a note in its medical history of where it went.
// The kept file keeps the earlier of two recalls, and its alerts become both
// files' together; `from`'s medical history is added to the kept one's.
// Images are copied first, the records then changed, the originals removed
// last: a failure before the records are committed removes the copies and
// changes nothing. Throws for the same file twice, a file not in the register,
// or a kept file that is closed.
Result merge(qint64 from, qint64 into);

// A visit added to a file merged away (another desk may still show it open):
// "This file was merged into {kept file}. Add the visit in that file."
class MergedAway : public std::runtime_error {
public:
    explicit MergedAway(const QString& into);
};
// Throws MergedAway when the file was merged into another (it is closed and
// the change log says where it went); a file closed by hand is not refused.
void refuse_merged_away(database::Session& s, qint64 patient_id);

}  // namespace patient_merge
