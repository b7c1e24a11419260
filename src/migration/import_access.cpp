#include "migration/import_access.h"

#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "migration/import_batch.h"

#include <SQLiteCpp/Statement.h>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <unordered_map>

namespace import_access {
namespace {

enum class Layout { Current, Old };

// The old layout's rows stop short of the status column (Y) and the payment
// mode column (I) only when the whole sheet is that narrow; such sheets hold
// nothing to import.
constexpr int old_patient_min_width = 25;
constexpr int old_visit_min_width = 9;

using PatientIdMap = std::unordered_map<LegacyKey, std::optional<qint64>, LegacyKeyHash>;

struct Run {
    ImportSummary summary;
    PatientIdMap patient_id_map;
    const ProgressCallback& progress;

    void report(const QString& text) const {
        if (progress) progress(text);
    }
};

// A cell of a row. Every row runs to the sheet's width; a column at or beyond
// it is missing, which fails the row (only the current layout gets here).
Value read(const xlsx::Sheet& sheet, std::size_t row, int column) {
    if (column >= sheet.width())
        throw std::runtime_error(QStringLiteral("no column %1: the sheet is only %2 columns wide")
                                     .arg(QString::fromStdString(xlsx::column_letters(column)))
                                     .arg(sheet.width())
                                     .toStdString());
    return sheet.cell(row, column);
}

// Zeros on the left up to four characters, a leading sign staying in front.
QString pad_opd(const QString& text) {
    if (text.size() >= 4) return text;
    const QString zeros(4 - text.size(), QLatin1Char('0'));
    if (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')))
        return text[0] + zeros + text.mid(1);
    return zeros + text;
}

QString message_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

QString unknown_failure() {
    return QStringLiteral("unknown failure");
}

QVariant nullable(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

std::optional<xlsx::Sheet> open_sheet(const QString& path, std::vector<int> columns, Run& run) {
    try {
        return xlsx::read_active_sheet(path, xlsx::Options{.columns = std::move(columns)});
    } catch (const std::exception& e) {
        run.summary.errors << QStringLiteral("Cannot open %1: %2").arg(path, message_of(e));
    } catch (...) {
        run.summary.errors << QStringLiteral("Cannot open %1: %2").arg(path, unknown_failure());
    }
    return std::nullopt;
}

std::vector<int> patient_columns(Layout layout) {
    if (layout == Layout::Current)
        return {PT.id,     PT.opd_no,          PT.created_date, PT.name, PT.sex,
                PT.mobile, PT.medical_history, PT.address,      PT.dob,  PT.status};
    return {OLD_PT.id,       OLD_PT.opd_no,          OLD_PT.created_date, OLD_PT.name,
            OLD_PT.sex,      OLD_PT.mobile,          OLD_PT.dob_day,      OLD_PT.dob_month,
            OLD_PT.dob_year, OLD_PT.medical_history, OLD_PT.address,      OLD_PT.status};
}

std::vector<int> visit_columns(const VisitColumns& c) {
    return {c.patient_id, c.work_date, c.work_time, c.notes, c.fees, c.paid, c.payment_mode};
}

// One patient row, under the row guard of the caller. Columns are read in
// the order of the steps, so an empty legacy id skips the row before any
// other column can fail it.
void import_patient(const xlsx::Sheet& sheet, std::size_t i, Layout layout, database::Session& session,
                    std::optional<SQLite::Statement>& insert, Run& run) {
    const PatientColumns& c = layout == Layout::Current ? PT : OLD_PT;
    const Value legacy = read(sheet, i, c.id);
    if (is_empty(legacy)) return;

    QString name = _str(read(sheet, i, c.name));
    if (name.isEmpty()) name = QStringLiteral("Patient-") + text_form(legacy);
    const QString sex = _normalise_sex(read(sheet, i, c.sex));
    const QString mobile = _str(read(sheet, i, c.mobile));
    const QString medical_history = _str(read(sheet, i, c.medical_history));
    const QString address = _str(read(sheet, i, c.address));
    QString opd_no = _str(read(sheet, i, c.opd_no));
    if (opd_no.isEmpty()) opd_no = pad_opd(text_form(legacy));
    const std::optional<QString> created_date = _to_date_str(read(sheet, i, c.created_date));

    std::optional<QString> dob;
    QString status;
    if (layout == Layout::Current) {
        dob = _to_date_str(read(sheet, i, c.dob));
        status = _str(read(sheet, i, c.status));
        if (status.isEmpty()) status = QStringLiteral("Open");
    } else {
        status = _str(read(sheet, i, c.status)).toLower() == QLatin1String("closed")
                     ? QStringLiteral("Closed")
                     : QStringLiteral("Open");
        dob = _build_dob(read(sheet, i, c.dob_day), read(sheet, i, c.dob_month), read(sheet, i, c.dob_year));
    }

    const database::Params values{opd_no,          name,   nullable(dob),         sex, mobile, address,
                                  medical_history, status, nullable(created_date)};
    std::optional<qint64> id;
    if (session.server()) {
        id = session
                 .query_one(
                     "INSERT INTO patients (opd_no, name, dob, sex, mobile, address, medical_history, status,"
                     " created_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                     values)
                 ->integer(QStringLiteral("id"));
    } else {
        if (!insert) {
            insert.emplace(session.db(),
                           "INSERT OR IGNORE INTO patients (opd_no, name, dob, sex, mobile, address,"
                           " medical_history, status, created_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        }
        insert->tryReset();  // after a failed row too; its error was reported there
        database::bind_all(*insert, values);
        session.begin_write();
        const int added = insert->exec();
        id = added > 0 ? std::optional<qint64>(session.last_insert_rowid())
                       : _get_patient_by_opd(session.db(), opd_no);
    }

    run.patient_id_map.insert_or_assign(LegacyKey::of(legacy), id);
    ++run.summary.patients;
    if (i % 500 == 0) run.report(QStringLiteral("Importing patients... %1/%2").arg(i).arg(sheet.row_count()));
}

// Whether the session's transaction is gone: SQLite has rolled it back (disk
// full, out of memory), or on the server a refused statement has failed it or
// the connection was lost. That includes the very first insert: the session
// has begun its transaction, and SQLite says none is open.
bool transaction_undone(database::Session& session) {
    if (!session.in_transaction()) return false;
    if (session.server())
        return session.server_connection().transaction_failed() || !session.server_connection().healthy();
    return sqlite3_get_autocommit(session.db().getHandle()) != 0;
}

// The patient phase: one connection, one transaction. Opening the connection
// and the commit are not guarded: their failures end the run.
void import_patients(const xlsx::Sheet& sheet, Layout layout, Run& run) {
    database::Session session;
    if (session.server()) session.server_connection();  // connected now, outside the rows' guard
    std::optional<SQLite::Statement> insert;
    const bool too_narrow = layout == Layout::Old && sheet.width() < old_patient_min_width;
    for (std::size_t i = 1; i < sheet.row_count() && !too_narrow; ++i) {
        const std::size_t before = static_cast<std::size_t>(run.summary.patients);
        try {
            import_patient(sheet, i, layout, session, insert, run);
        } catch (const std::exception& e) {
            run.summary.errors << QStringLiteral("Patient row %1: %2").arg(i).arg(message_of(e));
        } catch (...) {
            run.summary.errors << QStringLiteral("Patient row %1: %2").arg(i).arg(unknown_failure());
        }
        // Going on after the transaction is undone would store the later rows
        // one by one (or, on the server, none of them) and map visits to
        // patients that are gone, so the run ends here.
        if (static_cast<std::size_t>(run.summary.patients) == before && transaction_undone(session))
            throw std::runtime_error("The database undid the patients' transaction: " +
                                     run.summary.errors.last().toStdString());
    }
    insert.reset();
    session.commit();
}

void prepare_visit(const xlsx::Sheet& sheet, std::size_t i, const VisitColumns& c, VisitBatch& batch,
                   Run& run) {
    const Value legacy = read(sheet, i, c.patient_id);
    if (is_empty(legacy)) return;
    const auto found = run.patient_id_map.find(LegacyKey::of(legacy));
    if (found == run.patient_id_map.end() || !found->second) return;

    const std::optional<QString> work_date = _to_date_str(read(sheet, i, c.work_date));
    const QString work_time = _to_time_str(read(sheet, i, c.work_time));
    const QString notes = _str(read(sheet, i, c.notes));
    const WholeNumber fees = _int(read(sheet, i, c.fees));
    const WholeNumber paid = _int(read(sheet, i, c.paid));
    const QString payment_mode = _str(read(sheet, i, c.payment_mode));
    batch.add(*found->second, work_date, work_time, notes, fees, paid, payment_mode, i);

    if (i % 1000 == 0) run.report(QStringLiteral("Preparing records... %1/%2").arg(i).arg(sheet.row_count()));
}

VisitBatch prepare_visits(const xlsx::Sheet& sheet, Layout layout, Run& run) {
    const VisitColumns& c = layout == Layout::Current ? WD : OLD_WD;
    VisitBatch batch;
    if (layout == Layout::Old && sheet.width() < old_visit_min_width) return batch;
    batch.reserve(sheet.row_count());
    for (std::size_t i = 1; i < sheet.row_count(); ++i) {
        try {
            prepare_visit(sheet, i, c, batch, run);
        } catch (const std::exception& e) {
            run.summary.errors << QStringLiteral("WorkDone row %1: %2").arg(i).arg(message_of(e));
        } catch (...) {
            run.summary.errors << QStringLiteral("WorkDone row %1: %2").arg(i).arg(unknown_failure());
        }
    }
    return batch;
}

ImportSummary run_import(Layout layout, const QString& pt_path, const QString& workdone_path,
                         const ProgressCallback& progress_callback) {
    Run run{.summary = {}, .patient_id_map = {}, .progress = progress_callback};
    {
        const std::optional<xlsx::Sheet> patients = open_sheet(pt_path, patient_columns(layout), run);
        if (!patients) return run.summary;
        import_patients(*patients, layout, run);
    }  // the patient rows are let go before the visit workbook is read

    VisitBatch batch;
    {
        const std::optional<xlsx::Sheet> visits =
            open_sheet(workdone_path, visit_columns(layout == Layout::Current ? WD : OLD_WD), run);
        if (!visits) return run.summary;
        batch = prepare_visits(*visits, layout, run);
    }

    run.report(QStringLiteral("Saving %1 records to database...").arg(batch.size()));
    try {
        store_visit_batch(batch);
        run.summary.workdone = static_cast<qint64>(batch.size());
    } catch (const std::exception& e) {
        run.summary.errors << QStringLiteral("Batch workdone insert: %1").arg(message_of(e));
    } catch (...) {
        run.summary.errors << QStringLiteral("Batch workdone insert: %1").arg(unknown_failure());
    }
    return run.summary;
}

}  // namespace

ImportSummary import_from_xlsx(const QString& pt_path, const QString& workdone_path,
                               const ProgressCallback& progress_callback) {
    staff::require(staff::Operation::import_records);
    ImportSummary summary = run_import(Layout::Current, pt_path, workdone_path, progress_callback);
    change_people::record_event(QStringLiteral("Imported records"));
    return summary;
}

ImportSummary import_from_old_xlsx(const QString& pt_path, const QString& workdone_path,
                                   const ProgressCallback& progress_callback) {
    staff::require(staff::Operation::import_records);
    ImportSummary summary = run_import(Layout::Old, pt_path, workdone_path, progress_callback);
    change_people::record_event(QStringLiteral("Imported records"));
    return summary;
}

}  // namespace import_access
