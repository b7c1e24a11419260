#include "ui/import_dialog.h"

#include "ui/actions.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int listed_warnings = 10;

}  // namespace

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Import from Old System"));
    setMinimumWidth(440);
    _build_ui();
}

// A run's thread may still be finishing its last lines after its end was shown.
ImportDialog::~ImportDialog() {
    if (_worker) _worker->wait();
}

void ImportDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);

    status_label = new QLabel(QStringLiteral("Select import source:"), this);
    layout->addWidget(status_label);

    progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->hide();
    layout->addWidget(progress);

    btn_import_xlsx =
        new QPushButton(QStringLiteral("Import from Current Format (pt.xlsx + workdone.xlsx)"), this);
    connect(btn_import_xlsx, &QPushButton::clicked, this, actions::guarded(this, [this] { _import_xlsx(); }));
    layout->addWidget(btn_import_xlsx);

    btn_import_old_xlsx =
        new QPushButton(QStringLiteral("Import from Old Format (old-pt.xlsx + old-workdone.xlsx)"), this);
    connect(btn_import_old_xlsx, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _import_old_xlsx(); }));
    layout->addWidget(btn_import_old_xlsx);

    btn_close = new QPushButton(QStringLiteral("Close"), this);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(btn_close);
}

void ImportDialog::_import_xlsx() {
    _choose_and_run(QStringLiteral("Select pt.xlsx"), QStringLiteral("Select workdone.xlsx"),
                    QStringLiteral("xlsx"));
}

void ImportDialog::_import_old_xlsx() {
    _choose_and_run(QStringLiteral("Select old-pt.xlsx"), QStringLiteral("Select old-workdone.xlsx"),
                    QStringLiteral("old_xlsx"));
}

void ImportDialog::_choose_and_run(const QString& patients_title, const QString& visits_title,
                                   const QString& mode) {
    const QString filter = QStringLiteral("Excel (*.xlsx)");
    const QString patients = dialogs::open_file(this, patients_title, QString(), filter);
    if (patients.isEmpty()) return;
    const QString visits = dialogs::open_file(this, visits_title, QString(), filter);
    if (visits.isEmpty()) return;
    _run_import(mode, patients, visits);
}

void ImportDialog::_run_import(const QString& mode, const QString& path1, const QString& path2) {
    if (_running) return;  // one run at a time
    // The previous run has been shown; its thread may be a few lines from its end.
    if (_worker) _worker->wait();

    _set_running(true);
    _worker = std::make_unique<ImportWorker>(mode, path1, path2);
    ImportWorker* worker = _worker.get();
    // Asked from the worker, which waits for the answer; the dialog cannot close while it runs.
    worker->import_without_backup = [this](const QString& reason) {
        bool yes = false;
        QMetaObject::invokeMethod(
            this, [&] { yes = _ask_import_without_backup(reason); }, Qt::BlockingQueuedConnection);
        return yes;
    };
    // Signals reach the dialog queued, so an earlier run's may still arrive
    // after this run has begun (even after its worker is gone): each notice
    // carries its run's number, and only the current run's count.
    const quint64 run = ++_run;
    connect(worker, &ImportWorker::progress, this, [this, run](const QString& text) {
        if (run == _run) status_label->setText(text);
    });
    connect(worker, qOverload<const import_access::ImportSummary&>(&ImportWorker::finished), this,
            [this, run](const import_access::ImportSummary& result) {
                if (run == _run) actions::run_guarded(this, [&] { _on_done(result); });
            });
    connect(worker, &ImportWorker::failed, this, [this, run](const QString& message) {
        if (run == _run) actions::run_guarded(this, [&] { _on_failed(message); });
    });
    // The thread's own end arrives after the run's last signal; if neither the
    // summary nor a failure came, the dialog must still leave the running state.
    connect(worker, &QThread::finished, this, [this, run] {
        if (run == _run && _running)
            actions::run_guarded(this,
                                 [&] { _on_failed(QStringLiteral("The import ended without a result.")); });
    });
    worker->start();
}

bool ImportDialog::_ask_import_without_backup(const QString& reason) {
    return dialogs::destructive_question(
               this, QStringLiteral("Backup"),
               QStringLiteral("The backup before the import failed:\n%1\n\nImport anyway?").arg(reason)) ==
           QMessageBox::Yes;
}

void ImportDialog::_on_done(const import_access::ImportSummary& result) {
    _set_running(false);
    const QString message = _summary_message(result);
    status_label->setText(QStringLiteral("Done."));
    dialogs::information(this, QStringLiteral("Import Complete"), message);
}

void ImportDialog::_on_failed(const QString& message) {
    _set_running(false);
    status_label->setText(QStringLiteral("Import failed."));
    dialogs::warning(this, QStringLiteral("Import failed"), message);
}

QString ImportDialog::_summary_message(const import_access::ImportSummary& result) {
    QStringList lines{QStringLiteral("Import complete!"), QString(),
                      QStringLiteral("Patients: %1").arg(result.patients),
                      QStringLiteral("Visit records: %1").arg(result.workdone)};
    if (!result.errors.isEmpty()) {
        lines << QString() << QStringLiteral("Warnings (%1):").arg(result.errors.size());
        lines << result.errors.mid(0, listed_warnings);
    }
    return lines.join(QLatin1Char('\n'));
}

void ImportDialog::done(int result) {
    if (_running) return;
    QDialog::done(result);
}

void ImportDialog::closeEvent(QCloseEvent* event) {
    if (_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ImportDialog::_set_running(bool running) {
    _running = running;
    progress->setVisible(running);
    btn_close->setEnabled(!running);
    btn_import_xlsx->setEnabled(!running);
    btn_import_old_xlsx->setEnabled(!running);
}
