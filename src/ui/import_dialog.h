#pragma once
// Takes over the previous system's workbooks: the user picks a layout and
// the two files, the import runs on an ImportWorker while the dialog shows
// its progress texts, and a message box sums it up at the end.

#include "migration/import_access.h"
#include "ui/import_worker.h"

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportDialog(QWidget* parent = nullptr);
    ~ImportDialog() override;

    // A leading underscore marks what is not the dialog's interface: its own
    // steps, and probes only tests call (_is_running). They are
    // public so that tests can drive and observe them.
    void _build_ui();
    void _import_xlsx();
    void _import_old_xlsx();
    void _run_import(const QString& mode, const QString& path1, const QString& path2);
    void _on_done(const import_access::ImportSummary& result);
    void _on_failed(const QString& message);
    // The backup before the run failed: whether to import anyway (default No).
    bool _ask_import_without_backup(const QString& reason);
    // True from _run_import until the run's end has been shown.
    bool _is_running() const { return _running; }

    // "Import complete!", the two counts, and the warnings (all counted, the first ten listed).
    static QString _summary_message(const import_access::ImportSummary& result);

    // While a run is under way the dialog stays open: Escape, the window's
    // close button and accept/reject are ignored until the run has ended.
    void done(int result) override;

    QLabel* status_label = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* btn_import_xlsx = nullptr;
    QPushButton* btn_import_old_xlsx = nullptr;
    QPushButton* btn_close = nullptr;
    std::unique_ptr<ImportWorker> _worker;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _choose_and_run(const QString& patients_title, const QString& visits_title, const QString& mode);
    void _set_running(bool running);

    bool _running = false;
    quint64 _run = 0;  // the number of the latest run
};
