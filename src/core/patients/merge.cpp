/*
 * Merges one patient file into another and finds likely duplicates. merge copies the images first,
 * then moves the records in one write transaction, and deletes the original images only after that
 * has succeeded; a failure before then removes the copies and leaves the originals in place. The
 * file merged away stays in the register as Closed, with a "merged" line in the change log.
 * refuse_merged_away reads that line later to turn away new visits and name the file to use, so
 * the wording written by with_visits and the pattern that strips it belong together.
 */
#include "core/patients/merge.h"

#include "core/appointments/appointments.h"
#include "core/dates.h"
#include "core/patients/details.h"
#include "core/photos/photos.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/edits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <set>
#include <stdexcept>

namespace patient_merge {
namespace {

using database::Session;

// The aliases are the names summary_of reads, so the two must change together. The visits are
// counted afresh on each query.
const char* const SUMMARY =
    "SELECT p.id AS id, p.name AS name, p.opd_no AS opd_no, p.status AS status, p.mobile AS mobile,"
    " (SELECT COUNT(*) FROM workdone w WHERE w.patient_id = p.id) AS visits FROM patients p WHERE p.id = ?";

FileSummary summary_of(const Row& row) {
    return FileSummary{.id = row.integer(QStringLiteral("id")),
                       .name = row.text(QStringLiteral("name")),
                       .opd_no = row.text(QStringLiteral("opd_no")),
                       .visits = row.integer(QStringLiteral("visits")),
                       .status = row.text(QStringLiteral("status"))};
}

// "%9%8%4%5%0%1%2%3%4%5": any mobile whose digits end so, however it is spaced.
QString digits_pattern(const QString& mobile) {
    // Only the last ten digits count, so "+91 98450 12345" and "98450-12345" give the same
    // pattern. As each % also lets other digits through, a match is only a candidate, which
    // twin_of confirms with same_person.
    QString digits;
    for (const QChar c : mobile)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    QString pattern;
    for (const QChar c : digits.right(10)) pattern += QLatin1Char('%') + c;
    return pattern;
}

QString named(const FileSummary& f) {
    // Both values go into one arg call, which fills the places in a single pass; with two chained
    // calls, a "%2" inside a name would be replaced as well.
    return QStringLiteral("%1, OPD %2").arg(f.name, f.opd_no);
}

// Gives, for example, "Ravi, OPD 12 (3 visits)". refuse_merged_away cuts the bracketed count off
// again, so a change of this form needs a change of its pattern.
QString with_visits(const FileSummary& f) {
    return QStringLiteral("%1 (%2)").arg(named(f), visits_text(f.visits));
}

// The newest alert record's items of a patient; none when never recorded.
std::optional<std::pair<QString, Rows>> newest_alerts(Session& s, qint64 patient_id) {
    // Newest means the highest id, not the latest date. A record without items still returns a
    // value with an empty list, which is not the same as having no record.
    const auto record =
        s.query_one("SELECT id, recorded_on FROM alert_records WHERE patient_id = ? ORDER BY id DESC LIMIT 1",
                    {patient_id});
    if (!record) return std::nullopt;
    return std::pair{
        record->text(QStringLiteral("recorded_on")),
        s.query("SELECT kind, name, reaction, severity FROM alert_items WHERE record_id = ? ORDER BY id",
                {record->integer(QStringLiteral("id"))})};
}

// Both files' alerts as the kept file's newest record: every condition and
// allergy of either (the kept file's entry first when both name one).
void join_alerts(Session& s, qint64 from, qint64 into, const QString& now) {
    const auto moved = newest_alerts(s, from);
    if (!moved) return;
    // Has to be read before the update below: afterwards the moved records belong to the kept file
    // too, and the newest could be one of them.
    const auto kept = newest_alerts(s, into);
    s.write("UPDATE alert_records SET patient_id = ? WHERE patient_id = ?", {into, from});
    if (!kept) return;  // the moved records are the kept file's alerts now
    Rows items = kept->second;
    std::set<QString> known;
    // The separator character keeps kind and name apart, so two different pairs do not run
    // together into one key. Names are compared without regard to case: "Penicillin" and
    // "penicillin" are one allergy.
    const auto key = [](const Row& item) {
        return item.text(QStringLiteral("kind")) + QChar(0x1f) + item.text(QStringLiteral("name")).toLower();
    };
    for (const Row& item : items) known.insert(key(item));
    for (const Row& item : moved->second) {
        if (item.text(QStringLiteral("kind")) == QLatin1String("other")) {
            // One "Other:" text: the kept file's, with the moved one's added when it says more.
            auto other = std::find_if(items.begin(), items.end(), [](const Row& r) {
                return r.text(QStringLiteral("kind")) == QLatin1String("other");
            });
            if (other == items.end()) {
                items.push_back(item);
            } else if (!other->text(QStringLiteral("name")).contains(item.text(QStringLiteral("name")))) {
                // The row is rebuilt with only its name changed: "Smoker" and a moved "Pregnant"
                // become "Smoker; Pregnant". The other columns keep the kept file's values.
                Row joined;
                for (const auto& [k, v] : other->items())
                    joined.append(k, k == QLatin1String("name")
                                         ? QVariant(v.toString() + QStringLiteral("; ") + item.text(k))
                                         : v);
                *other = joined;
            }
            continue;
        }
        // insert reports whether the key was new. A moved item already known is dropped together
        // with its reaction and severity, so the kept file's entry wins.
        if (known.insert(key(item)).second) items.push_back(item);
    }
    // Compared as text, which picks the later day for dates written year first.
    const QString reviewed = std::max(kept->first, moved->first);
    // The joined list becomes a record of its own, leaving the older records of both files as
    // history. Its time is the "HH:MM" part of `now`.
    const auto record = s.query_one(
        "INSERT INTO alert_records (patient_id, recorded_on, recorded_at) VALUES (?, ?, ?) RETURNING id",
        {into, reviewed, now.mid(11, 5)});
    for (const Row& item : items)
        s.write("INSERT INTO alert_items (record_id, kind, name, reaction, severity) VALUES (?, ?, ?, ?, ?)",
                {record->integer(QStringLiteral("id")), item.value(QStringLiteral("kind")),
                 item.value(QStringLiteral("name")), item.value(QStringLiteral("reaction")),
                 item.value(QStringLiteral("severity"))});
}

// The kept file keeps the earlier recall (a date before none), with its reason.
void join_recalls(Session& s, qint64 from, qint64 into) {
    const auto moved = s.query_one("SELECT due_date FROM recalls WHERE patient_id = ?", {from});
    if (!moved) return;
    const auto kept = s.query_one("SELECT due_date FROM recalls WHERE patient_id = ?", {into});
    const QString moved_due = moved->text(QStringLiteral("due_date"));
    const QString kept_due = kept ? kept->text(QStringLiteral("due_date")) : QString();
    // A due date of 2024-05-01 in the moved file replaces 2024-06-10 in the kept one, and also
    // replaces a recall without a date. With equal dates, or none in the moved file, the kept
    // recall stays.
    const bool take = !kept || (!moved_due.isEmpty() && (kept_due.isEmpty() || moved_due < kept_due));
    if (!take) {
        s.write("DELETE FROM recalls WHERE patient_id = ?", {from});
        return;
    }
    // The kept file's recall goes first, so that the file does not hold two at any moment.
    s.write("DELETE FROM recalls WHERE patient_id = ?", {into});
    s.write("UPDATE recalls SET patient_id = ? WHERE patient_id = ?", {into, from});
}

void move_records(Session& s, const FileSummary& from, const FileSummary& into, const QString& now) {
    // Each statement takes the new owner first and the old one second, matching the order of the
    // values passed below.
    for (const char* sql : {"UPDATE workdone SET patient_id = ? WHERE patient_id = ?",
                            "UPDATE appointments SET patient_id = ? WHERE patient_id = ?",
                            "UPDATE chart_findings SET patient_id = ? WHERE patient_id = ?",
                            "UPDATE treatment_plan SET patient_id = ? WHERE patient_id = ?"})
        s.write(sql, {into.id, from.id});
    join_recalls(s, from.id, into.id);
    join_alerts(s, from.id, into.id, now);

    const auto both = s.query("SELECT id, medical_history, photo_path FROM patients WHERE id = ? OR id = ?",
                              {from.id, into.id});
    Row moved, kept;
    // The query promises no order, so each row is assigned by its id.
    for (const Row& r : both) (r.integer(QStringLiteral("id")) == from.id ? moved : kept) = r;
    const QString moved_history = moved.text(QStringLiteral("medical_history")).trimmed();
    const QString kept_history = kept.text(QStringLiteral("medical_history")).trimmed();
    // The moved history is added only if it is not already contained in the kept one: "Asthma" and
    // a moved "Diabetes" give "Asthma; Diabetes", while a second "Asthma" changes nothing and logs
    // nothing.
    if (!moved_history.isEmpty() && !kept_history.contains(moved_history)) {
        const QString joined =
            kept_history.isEmpty() ? moved_history : kept_history + QStringLiteral("; ") + moved_history;
        s.write("UPDATE patients SET medical_history = ? WHERE id = ?", {joined, into.id});
        patient_details::log_line(s, into.id, now, QStringLiteral("corrected"),
                                  QStringLiteral("Medical History"),
                                  kept.value(QStringLiteral("medical_history")), joined);
    }
    // A photo the kept file already has is never replaced.
    if (kept.text(QStringLiteral("photo_path")).isEmpty() &&
        !moved.text(QStringLiteral("photo_path")).isEmpty())
        s.write("UPDATE patients SET photo_path = ? WHERE id = ?",
                {moved.value(QStringLiteral("photo_path")), into.id});

    const QString note = QStringLiteral("Merged into %1 on %2.")
                             .arg(named(into), dates::to_dmy(QDate::fromString(now.left(10), Qt::ISODate)));
    // The row is closed, not deleted, and its own history is kept with the note after it, so
    // someone opening the old file sees where its records went.
    s.write("UPDATE patients SET status = 'Closed', medical_history = ? WHERE id = ?",
            {moved_history.isEmpty() ? note : moved_history + QStringLiteral("; ") + note, from.id});
    // refuse_merged_away searches for exactly this action and field and takes the name of the kept
    // file from the last value, so none of the three can change alone.
    patient_details::log_line(s, from.id, now, QStringLiteral("merged"), QStringLiteral("File"),
                              with_visits(from), with_visits(into));
}

void remove_all(const QStringList& files) {
    for (const QString& f : files) QFile::remove(f);
}

}  // namespace

MergedAway::MergedAway(const QString& into)
    : std::runtime_error(QStringLiteral("This file was merged into %1. Add the visit in that file.")
                             .arg(into)
                             .toStdString()) {}

// Both conditions matter: a file closed for another reason has no "merged" line and passes, and a
// merged file that has been opened again is no longer Closed and passes too. After repeated merges
// the latest line decides.
void refuse_merged_away(Session& s, qint64 patient_id) {
    const auto merged = s.query_one(
        "SELECT c.value_after AS into_file FROM patients p JOIN visit_changes c ON c.patient_id = p.id"
        " AND c.action = 'merged' AND c.field = 'File' WHERE p.id = ? AND p.status = 'Closed'"
        " ORDER BY c.id DESC LIMIT 1",
        {patient_id});
    if (!merged) return;
    // The log names the kept file with its visits then ("Ravi, OPD 12 (3 visits)"): the file is its name.
    static const QRegularExpression counted(QStringLiteral(" \\(\\d+ visits?\\)$"));
    throw MergedAway(merged->text(QStringLiteral("into_file")).remove(counted));
}

QString visits_text(qint64 visits) {
    // refuse_merged_away's pattern expects these two forms, "1 visit" and "3 visits"; zero reads
    // "0 visits".
    return visits == 1 ? QStringLiteral("1 visit") : QStringLiteral("%1 visits").arg(visits);
}

std::optional<FileSummary> summary(qint64 patient_id) {
    const auto row = database::with_session([&](Session& s) { return s.query_one(SUMMARY, {patient_id}); });
    if (!row) return std::nullopt;
    return summary_of(*row);
}

std::optional<FileSummary> twin_of(qint64 patient_id) {
    return database::with_session([&](Session& s) -> std::optional<FileSummary> {
        const auto self = s.query_one(SUMMARY, {patient_id});
        if (!self) return std::nullopt;
        const QString pattern = digits_pattern(self->text(QStringLiteral("mobile")));
        // The pattern holds two characters per digit, so ten digits make 20; nine would make 18
        // and end the search here.
        if (pattern.size() < 20) return std::nullopt;  // no mobile of ten digits
        // Closed files are left out, so a file already merged away is not offered as a twin.
        const Rows candidates = s.query(
            "SELECT id, name, mobile FROM patients WHERE id <> ? AND mobile LIKE ? AND status <> 'Closed'"
            " ORDER BY id",
            {patient_id, pattern});
        for (const Row& c : candidates) {
            if (!appointments::same_person(c.text(QStringLiteral("name")), c.text(QStringLiteral("mobile")),
                                           self->text(QStringLiteral("name")),
                                           self->text(QStringLiteral("mobile"))))
                continue;
            // The first match, with the lowest id, is returned. It is queried again because the
            // candidate rows carry no OPD number, status or visit count.
            return summary_of(*s.query_one(SUMMARY, {c.integer(QStringLiteral("id"))}));
        }
        return std::nullopt;
    });
}

Result merge(qint64 from, qint64 into) {
    staff::require(staff::Operation::merge_files);
    if (from == into) throw std::runtime_error("A file cannot be merged into itself.");
    // Read outside the transaction, to refuse a hopeless merge before any image is copied. The
    // figures for the log are read again later.
    const auto moved = summary(from);
    const auto kept = summary(into);
    if (!moved || !kept) throw std::runtime_error("That file is no longer in the register.");
    if (kept->status == QLatin1String("Closed"))
        throw std::runtime_error(QStringLiteral("%1 is closed: open it again before merging into it.")
                                     .arg(named(*kept))
                                     .toStdString());

    // The images are copied first; the originals go only once the records say where they are.
    const QStringList originals = photos::images_newest_first(photos::folder_for(from));
    QStringList copies;
    try {
        if (!originals.isEmpty()) photos::make_folder(photos::folder_for(into));
        for (const QString& file : originals) {
            // Chosen inside the loop, after the previous copy is on disk, so that names already
            // taken in the kept file's folder include the copies made so far.
            const QString target = photos::free_target(photos::folder_for(into), QFileInfo(file).fileName(),
                                                       QDateTime::currentSecsSinceEpoch());
            photos::copy_keeping_times(file, target);
            copies << target;
        }
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        database::with_session([&](Session& s) {
            s.begin_write();
            // The file merged away is taken first: a visit another desk adds to it meanwhile either
            // comes before (and is moved with the rest) or sees the file merged and is refused.
            edits::hold(s, "patients", from);
            // Read again inside the transaction: the counts the log names are the ones moved.
            const FileSummary f = summary_of(*s.query_one(SUMMARY, {from}));
            const FileSummary i = summary_of(*s.query_one(SUMMARY, {into}));
            move_records(s, f, i, now);
            change_people::record_event(s, QStringLiteral("Merged %1 into %2").arg(named(f), named(i)));
        });
    } catch (...) {
        // Reached by a failed copy as well as by a failed transaction. The originals have not been
        // touched yet, so removing the copies restores the folders' images.
        remove_all(copies);
        throw;
    }
    Result result;
    // Counts the images copied, including those whose original could not be deleted. Such a
    // leftover is reported in left_behind and does not fail the merge, as the records have already
    // moved.
    result.images = static_cast<int>(originals.size());
    for (const QString& file : originals)
        if (!QFile::remove(file)) result.left_behind << QDir::toNativeSeparators(file);
    // rmdir removes only an empty folder, so one that still holds other files stays.
    if (result.left_behind.isEmpty()) QDir().rmdir(photos::folder_for(from));
    return result;
}

}  // namespace patient_merge
