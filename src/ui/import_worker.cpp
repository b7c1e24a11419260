/*
 * Runs one import away from the GUI thread: a backup first, then the importer that mode selects,
 * then a closing signal. Progress texts pass from the importer through the report callback into
 * the progress signal, and exceptions are turned into failed messages.
 */
#include "ui/import_worker.h"

#include "core/backup/backup.h"

#include <exception>

ImportWorker::ImportWorker(const QString& mode, const QString& path1, const QString& path2, QObject* parent)
    : QThread(parent), mode(mode), path1(path1), path2(path2) {
    // A queued signal copies its arguments through Qt's meta-type system, so the summary's type is
    // registered before a run can emit it.
    qRegisterMetaType<import_access::ImportSummary>();
}

ImportWorker::~ImportWorker() {
    // Waiting here, before the members are destroyed, keeps mode, the paths and the callback valid
    // while run() may still read them.
    wait();
}

bool ImportWorker::back_up(const import_access::ProgressCallback& report) {
    report(QStringLiteral("Backing up before the import\u2026"));
    try {
        backup::take(backup::configured_folder(), backup::Reason::BeforeImport,
                     {.keep = backup::keep_newest()}, {});
        return true;
    } catch (const std::exception& e) {
        // With no callback set the && gives false, and run() ends before an importer is called.
        return import_without_backup && import_without_backup(QString::fromUtf8(e.what()));
    }
}

void ImportWorker::run() {
    // Nothing may leave run(): an exception here would end the process.
    try {
        try {
            const import_access::ProgressCallback report = [this](const QString& text) {
                Q_EMIT progress(text);
            };
            if (!back_up(report)) {
                Q_EMIT failed(QStringLiteral("Nothing was imported: the backup before the import failed."));
                return;
            }
            import_access::ImportSummary summary;
            if (mode == QLatin1String("xlsx"))
                summary = import_access::import_from_xlsx(path1, path2, report);
            else if (mode == QLatin1String("old_xlsx"))
                summary = import_access::import_from_old_xlsx(path1, path2, report);
            else
                throw std::invalid_argument("unknown import mode: " + mode.toStdString());
            Q_EMIT finished(summary);
        } catch (const std::exception& e) {
            Q_EMIT failed(QString::fromUtf8(e.what()));
        } catch (...) {
            Q_EMIT failed(QStringLiteral("An unexpected error occurred."));
        }
    } catch (...) {
        // Even the failure could not be sent; the thread ends quietly.
    }
}
