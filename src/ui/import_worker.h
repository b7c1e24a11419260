#pragma once
// One import run on a thread of its own. It touches no widget: progress
// texts, the summary and any failure the importer does not catch itself go
// out as signals, delivered queued to the GUI thread in the order emitted.

#include "migration/import_access.h"

#include <QString>
#include <QThread>
#include <functional>

class ImportWorker : public QThread {
    Q_OBJECT
public:
    // `mode` is "xlsx" (current layout) or "old_xlsx" (old layout); `path1`
    // the patients workbook, `path2` the visits workbook.
    ImportWorker(const QString& mode, const QString& path1, const QString& path2, QObject* parent = nullptr);
    // Waits for the run to end: a thread is never destroyed while it runs.
    ~ImportWorker() override;

    const QString mode;
    const QString path1;
    const QString path2;
    // Every run backs up first. When that fails this is asked, on the worker
    // thread, whether to import anyway; unset means no.
    std::function<bool(const QString& reason)> import_without_backup;

Q_SIGNALS:
    void progress(const QString& text);
    // The worker's own end-of-run signal with the summary; an overload beside
    // QThread's argument-less finished(), which carries nothing.
    void finished(const import_access::ImportSummary& summary);
    // The run ended without a summary (the patients' connection could not be
    // opened, the database undid their transaction, or their commit failed);
    // carries the reason.
    void failed(const QString& message);

protected:
    void run() override;

private:
    // The "Before import" backup; false when it failed and the run must not go on.
    bool back_up(const import_access::ProgressCallback& report);
};
