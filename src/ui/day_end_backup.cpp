/*
 * Takes a daily backup behind a small modal dialog. Showing the dialog starts one job on its own
 * thread pool; the worker never touches the widgets but queues its progress and its result to the
 * GUI thread. The atomic cancel_ is the only signal going the other way, set by a skip or by the
 * destructor. _finished() then closes the dialog, and take_day_end_backup() reads the failure text
 * from it.
 */
#include "ui/day_end_backup.h"

#include "core/backup/backup.h"
#include "ui/actions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

DayEndBackupDialog::DayEndBackupDialog(const QString& folder, QWidget* parent)
    : QDialog(parent), folder_(folder) {
    setWindowTitle(QStringLiteral("Daily Backup"));
    setMinimumWidth(440);
    pool_.setMaxThreadCount(1);
    auto* layout = new QVBoxLayout(this);
    auto* says = new QLabel(QStringLiteral("Today's work is not in a backup yet: backing it up now."), this);
    says->setWordWrap(true);
    layout->addWidget(says);
    status_label = new QLabel(QStringLiteral("Starting the backup\u2026"), this);
    status_label->setTextFormat(Qt::PlainText);
    layout->addWidget(status_label);
    progress = new QProgressBar(this);
    // An empty range shows a busy bar until a report brings a total.
    progress->setRange(0, 0);
    progress->setAccessibleName(QStringLiteral("Backup progress"));
    layout->addWidget(progress);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btn_skip = new QPushButton(QStringLiteral("Skip"), this);
    // Keeps Enter from pressing Skip by accident.
    btn_skip->setAutoDefault(false);
    connect(btn_skip, &QPushButton::clicked, this, &DayEndBackupDialog::reject);
    row->addWidget(btn_skip);
    layout->addLayout(row);
}

DayEndBackupDialog::~DayEndBackupDialog() {
    // The flag is set before the wait; otherwise closing would last as long as the whole backup.
    cancel_ = true;
    pool_.waitForDone();
}

void DayEndBackupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the flag keeps a later show from starting a second
    // backup.
    if (!started_) {
        started_ = true;
        _start();
    }
}

void DayEndBackupDialog::reject() {
    // While the worker runs, a skip only asks it to stop and leaves the dialog open; _finished()
    // closes it.
    if (!running_) return QDialog::reject();
    // The backup stops at its next step; the dialog closes when it has.
    skipped_ = true;
    cancel_ = true;
    btn_skip->setEnabled(false);
    status_label->setText(QStringLiteral("Stopping the backup\u2026"));
}

void DayEndBackupDialog::_start() {
    running_ = true;
    auto clock = std::make_shared<QElapsedTimer>();
    // Runs on the worker. The first report passes because the clock is not yet valid; after that,
    // one arriving within 50 ms of the last one passed on is dropped, so the GUI's event queue is
    // not flooded. The clock is shared because copies of this callback must use the same one.
    const backup::Progress report = [this, clock](const QString& step, qint64 done, qint64 total) {
        if (clock->isValid() && clock->elapsed() < 50) return;
        clock->start();
        QMetaObject::invokeMethod(
            this,
            [this, step, done, total] {
                // Reports still queued when the user skips must not overwrite the "Stopping" text.
                if (!cancel_) status_label->setText(step);
                if (total > 0) {
                    progress->setRange(0, 1000);
                    // Progress is shown in thousandths, since byte-sized qint64 values may not fit
                    // the bar's int range: 500 of 2000 gives 250.
                    progress->setValue(static_cast<int>(std::min<qint64>(1000, done * 1000 / total)));
                }
            },
            Qt::QueuedConnection);
    };
    const QString folder = folder_;
    const int keep = backup::keep_newest();
    pool_.start([this, folder, keep, report] {
        QString failure;
        bool cancelled = false;
        try {
            backup::take(folder, backup::Reason::Daily, {.keep = keep}, report, &cancel_);
        } catch (const backup::Cancelled&) {
            cancelled = true;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // The destructor waits for the pool: `this` outlives the worker.
        QMetaObject::invokeMethod(
            this, [this, failure, cancelled] { _finished(failure, cancelled); }, Qt::QueuedConnection);
    });
}

void DayEndBackupDialog::_finished(const QString& failure, bool cancelled) {
    running_ = false;
    failure_ = failure;
    if (cancelled) skipped_ = true;
    // A skip that came too late to stop the backup still ends as rejected. QDialog::reject() is
    // called directly, past the override that handles skipping.
    if (skipped_ || !failure_.isEmpty())
        QDialog::reject();
    else
        accept();
}

void take_day_end_backup(QWidget* parent) {
    actions::run_guarded(parent, [parent] {
        if (!backup::automatic()) return;
        const QString folder = backup::configured_folder();
        if (!backup::work_not_backed_up(folder)) return;
        DayEndBackupDialog dialog(folder, parent);
        dialogs::exec(dialog);
        // A cancelled backup leaves the failure text empty, so a plain skip shows no warning.
        if (!dialog.failure().isEmpty())
            dialogs::warning(
                parent, QStringLiteral("Backup"),
                QStringLiteral("The backup of today's work to %1 failed:\n%2\n\nIt is tried again at "
                               "the next start.")
                    .arg(QDir::toNativeSeparators(folder), dialog.failure()));
    });
}
