#include "ui/import_worker.h"

#include <exception>

ImportWorker::ImportWorker(const QString& mode, const QString& path1, const QString& path2, QObject* parent)
    : QThread(parent), mode(mode), path1(path1), path2(path2) {
    qRegisterMetaType<import_access::ImportSummary>();
}

ImportWorker::~ImportWorker() {
    wait();
}

void ImportWorker::run() {
    // Nothing may leave run(): an exception here would end the process.
    try {
        try {
            const import_access::ProgressCallback report = [this](const QString& text) {
                Q_EMIT progress(text);
            };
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
