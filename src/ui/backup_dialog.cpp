/*
 * Takes, verifies and restores backups from one dialog, with the slow work on a single pool thread
 * and the widgets touched on the GUI thread. Listings and jobs both go to that pool, and each
 * hands its outcome back through a queued call: a listing fills the table, a job reports how it
 * went and asks for a new listing. While a job runs, _running locks the controls and keeps the
 * dialog open. Each table row carries its backup's path, which leads back to the entry in _listed.
 */
#include "ui/backup_dialog.h"

#include "core/backup/crypto.h"
#include "core/backup/encryption.h"
#include "core/backup/folders.h"
#include "core/backup/server_tools.h"
#include "core/config.h"
#include "core/staff/roles.h"
#include "core/store/server.h"
#include "ui/actions.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// The order must match the header labels set in _build_ui; ColumnCount stays last, as its value is
// the number of columns.
enum Column { Taken, Reason, Patients, Visits, Images, Size, State, ColumnCount };

QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}

// A small padlock for the encrypted backups in the list.
QIcon lock_icon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.6));
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 = 2880 is the upper half of the
    // ellipse. The rectangle runs from y 1.5 to 9.5, which puts the arc's ends at y 5.5, where the
    // two straight legs begin.
    p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
    p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x44, 0x44, 0x44));
    // The body starts at y 7 and covers the ends of the legs, which reach 7.5, so no gap shows.
    p.drawRoundedRect(QRectF(2.5, 7, 11, 8), 1.5, 1.5);
    return QIcon(pixmap);
}

QString size_text(qint64 bytes) {
    // The traditional format divides by 1024: 1536 bytes read "1.5 kB". The C locale keeps the
    // text the same whatever the computer's language.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

}  // namespace

BackupDialog::BackupDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Backup and Restore"));
    setMinimumSize(760, 460);
    // One thread makes listings and jobs run one after another, so a listing never reads the
    // folder while a backup from this dialog is writing to it.
    pool_.setMaxThreadCount(1);
    _folder = backup::configured_folder();
    // The widgets must exist before _show_folder and _reload, which write to them.
    _build_ui();
    _show_folder();
    _reload();
}

BackupDialog::~BackupDialog() {
    // The worker's lambdas hold `this`, so the members must not go before they have returned.
    pool_.waitForDone();
}

void BackupDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);

    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(new QLabel(QStringLiteral("Backup folder:"), this));
    f_folder = new QLineEdit(this);
    f_folder->setReadOnly(true);
    folder_row->addWidget(f_folder, 1);
    btn_choose = new QPushButton(QStringLiteral("Choose\u2026"), this);
    connect(btn_choose, &QPushButton::clicked, this, actions::guarded(this, [this] { _choose_folder(); }));
    folder_row->addWidget(btn_choose);
    layout->addLayout(folder_row);

    lbl_same_drive = new QLabel(this);
    lbl_same_drive->setWordWrap(true);
    lbl_same_drive->setStyleSheet(QStringLiteral("color: #444; font-size: 13px; padding: 4px 0;"));
    lbl_same_drive->setText(QStringLiteral(
        "This folder is on the same drive as the clinic's data: a failed, lost or stolen drive "
        "would take the backups with it. Choose a folder on another drive, a USB drive, or a "
        "folder that is synced to the cloud."));
    layout->addWidget(lbl_same_drive);

    lbl_leaves = new QLabel(
        QStringLiteral("Backups in this folder leave the clinic's computer: turn on encryption."), this);
    lbl_leaves->setObjectName(QStringLiteral("lbl_leaves"));
    lbl_leaves->setWordWrap(true);
    lbl_leaves->setStyleSheet(QStringLiteral("color: #b00020; font-size: 13px; padding: 4px 0;"));
    lbl_leaves->hide();
    layout->addWidget(lbl_leaves);

    chk_auto = new QCheckBox(QStringLiteral("Back up automatically every day"), this);
    // Set before the signal is connected, so that showing the setting does not write it back.
    chk_auto->setChecked(backup::automatic());
    connect(chk_auto, &QCheckBox::toggled, this,
            [this](bool on) { actions::run_guarded(this, [on] { config::set_value("backup_auto", on); }); });
    layout->addWidget(chk_auto);
    _build_encryption_row(layout);

    auto* keep_row = new QHBoxLayout;
    keep_row->addWidget(new QLabel(QStringLiteral("Keep the newest"), this));
    spin_keep = new QSpinBox(this);
    // The range comes before the value, because setValue clamps to it: a stored 500 would show as
    // 365.
    spin_keep->setRange(1, 365);
    spin_keep->setValue(backup::keep_newest());
    connect(spin_keep, &QSpinBox::valueChanged, this,
            [this](int n) { actions::run_guarded(this, [n] { config::set_value("backup_keep", n); }); });
    keep_row->addWidget(spin_keep);
    keep_row->addWidget(new QLabel(QStringLiteral("backups"), this));
    keep_row->addStretch(1);
    layout->addLayout(keep_row);

    table = new QTableWidget(this);
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels({QStringLiteral("Taken"), QStringLiteral("Reason"),
                                      QStringLiteral("Patients"), QStringLiteral("Visits"),
                                      QStringLiteral("Images"), QStringLiteral("Size"),
                                      QStringLiteral("State")});
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(Taken, 150);
    table->setColumnWidth(Reason, 120);
    for (int column : {Patients, Visits, Images}) table->setColumnWidth(column, 80);
    table->setColumnWidth(Size, 100);
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { _update_buttons(); });
    layout->addWidget(table, 1);

    lbl_clock = new QLabel(this);
    lbl_clock->setObjectName(QStringLiteral("lbl_clock"));
    lbl_clock->setWordWrap(true);
    lbl_clock->setTextFormat(Qt::PlainText);
    lbl_clock->setStyleSheet(QStringLiteral("color: #b00020; font-size: 13px; padding: 4px 0;"));
    lbl_clock->hide();
    layout->addWidget(lbl_clock);

    // On a clinic server the backups need the server's own programs on this computer.
    lbl_tools = new QLabel(this);
    lbl_tools->setObjectName(QStringLiteral("lbl_tools"));
    lbl_tools->setWordWrap(true);
    lbl_tools->setTextFormat(Qt::PlainText);
    lbl_tools->setStyleSheet(QStringLiteral("color: #b00020; font-size: 13px; padding: 4px 0;"));
    // The text is empty when the records are not on a server, and the label is hidden whenever it
    // is empty.
    lbl_tools->setText(server::active() ? backup::server_tools::missing_tools() : QString());
    lbl_tools->setVisible(!lbl_tools->text().isEmpty());
    layout->addWidget(lbl_tools);

    status_label = new QLabel(this);
    status_label->setTextFormat(Qt::PlainText);
    layout->addWidget(status_label);
    progress = new QProgressBar(this);
    // A range of 0 to 0 makes Qt show a moving bar with no percentage, for steps whose size is not
    // known.
    progress->setRange(0, 0);
    progress->hide();
    layout->addWidget(progress);

    auto* buttons = new QHBoxLayout;
    btn_backup = new QPushButton(QStringLiteral("Back Up Now"), this);
    btn_backup->setObjectName(QStringLiteral("btn_primary"));
    connect(btn_backup, &QPushButton::clicked, this, actions::guarded(this, [this] { _back_up_now(); }));
    buttons->addWidget(btn_backup);
    btn_verify = new QPushButton(QStringLiteral("Verify"), this);
    connect(btn_verify, &QPushButton::clicked, this, actions::guarded(this, [this] { _verify(); }));
    buttons->addWidget(btn_verify);
    btn_restore = new QPushButton(QStringLiteral("Restore\u2026"), this);
    connect(btn_restore, &QPushButton::clicked, this, actions::guarded(this, [this] { _restore(); }));
    buttons->addWidget(btn_restore);
    buttons->addStretch(1);
    btn_close = new QPushButton(QStringLiteral("Close"), this);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);
    // Comes last, since it touches the buttons made just above.
    _update_buttons();
}

void BackupDialog::_show_folder() {
    f_folder->setText(QDir::toNativeSeparators(_folder));
    lbl_same_drive->setVisible(backup::on_data_drive(_folder));
    _show_encryption();
}

void BackupDialog::_choose_folder() {
    const QString chosen = dialogs::choose_folder(this, QStringLiteral("Choose Backup Folder"), _folder);
    // Comparing as QDir rather than as text treats spellings such as "D:/Backup" and "D:/Backup/"
    // as one folder, and choosing the same folder again changes nothing.
    if (chosen.isEmpty() || QDir(chosen) == QDir(_folder)) return;
    // Comes before the setting is written: if it throws, the configured folder and _folder both
    // stay as they were.
    backup::choose_folder(chosen);
    config::set_value("backup_dir", QDir::fromNativeSeparators(chosen).toStdString());
    _folder = chosen;
    _show_folder();
    _reload();
}

void BackupDialog::_back_up_now() {
    // The worker gets copies of the folder and the number to keep, because the spin box may be
    // read on the GUI thread only.
    const QString folder = _folder;
    const int keep = spin_keep->value();
    _run(QStringLiteral("Starting the backup\u2026"), [folder, keep](const backup::Progress& report) {
        const auto outcome = backup::take(folder, backup::Reason::Manual, {.keep = keep}, report);
        return Said{QStringLiteral("Backup"), QStringLiteral("Backup complete and verified.\n\n") +
                                                  backup::count_lines(outcome.info.counts)};
    });
}

// Returns the selected backup, or null when none is selected. An unfinished one throws, with its
// time put into the caller's %1; the button's failure guard shows the message, so callers need to
// handle only null.
const backup::Info* BackupDialog::_chosen(const QString& unfinished) const {
    const backup::Info* chosen = _selected();
    if (chosen && chosen->state == backup::State::Incomplete)
        throw backup::BackupError(unfinished.arg(backup::display_time(chosen->taken)));
    return chosen;
}

void BackupDialog::_verify() {
    const backup::Info* chosen =
        _chosen(QStringLiteral("The backup taken on %1 did not finish: there is nothing to verify."));
    if (!chosen) return;
    // Copied out because `chosen` points into _listed, which the next listing replaces, while the
    // job runs later on the worker.
    const QString path = chosen->path;
    const QString taken = backup::display_time(chosen->taken);
    const auto key = _key_for(*chosen);
    // Without a key the job does not start and nothing is said here.
    if (!key) return;
    _run(QStringLiteral("Verifying the backup\u2026"), [path, taken,
                                                        key = *key](const backup::Progress& report) {
        // The passphrase's derivation is slow on purpose: it runs here, off the GUI thread.
        const std::optional<backup::crypto::Secret> opened = key->open();
        // `opened` is empty when the key yields no secret, and verify then gets a null pointer in
        // its place.
        const backup::Counts counts = backup::verify(path, report, nullptr, opened ? &*opened : nullptr);
        return Said{QStringLiteral("Verify"),
                    QStringLiteral("The backup taken on %1 is whole: every file matches its checksum.\n\n")
                            .arg(taken) +
                        backup::count_lines(counts)};
    });
}

void BackupDialog::_restore() {
    const backup::Info* chosen =
        _chosen(QStringLiteral("The backup taken on %1 did not finish and cannot be restored."));
    if (!chosen) return;
    const QString path = chosen->path;
    const auto answer = dialogs::destructive_question(
        this, QStringLiteral("Restore"),
        QStringLiteral("Replace all current records with the backup taken on %1?\n\n"
                       "The current records are backed up first.")
            .arg(backup::display_time(chosen->taken)));
    // The question comes before the key, so nobody is asked for a key to a restore they then
    // decline.
    if (answer != QMessageBox::Yes) return;
    const auto key = _key_for(*chosen);
    if (!key) return;
    const backup::Options options{.keep = spin_keep->value(), .live_closed = _live_closed};
    const QString folder = _folder;
    _run(QStringLiteral("Verifying the backup\u2026"),
         [folder, path, options, key = *key](const backup::Progress& report) {
             // Opened on the worker for the same reason as in _verify.
             const std::optional<backup::crypto::Secret> opened = key->open();
             // The last value sets `restored`, which makes _run emit the restored() signal once
             // the message has been shown.
             return Said{QStringLiteral("Restore"),
                         backup::restore_summary(
                             backup::restore(folder, path, options, report, opened ? &*opened : nullptr)),
                         true};
         });
}

// Runs `work` on the worker and shows its title and text, or its failure, on the GUI thread. Work
// must touch no widget; it speaks to the user through the progress callback and the Said it
// returns. A call made while another job runs is ignored.
void BackupDialog::_run(const QString& first_step, Work work) {
    if (_running) return;
    _set_running(true);
    status_label->setText(first_step);
    // Progress goes to the GUI thread at most every 50 ms, and whenever the step changes.
    auto clock = std::make_shared<QElapsedTimer>();
    // Held by shared pointers because std::function copies its lambda: every copy of `report` then
    // counts on the same clock and compares with the same last step.
    auto last_step = std::make_shared<QString>();
    const backup::Progress report = [this, clock, last_step](const QString& step, qint64 done, qint64 total) {
        // With one step reported at 0, 20, 49 and 60 ms, the first and the last go through and the
        // two between are dropped. The very first report passes because the clock has not been
        // started yet.
        if (step == *last_step && clock->isValid() && clock->elapsed() < 50) return;
        *last_step = step;
        clock->start();
        QMetaObject::invokeMethod(
            this, [this, step, done, total] { _show_progress(step, done, total); }, Qt::QueuedConnection);
    };
    // `report` is captured by value, as this function returns before the worker calls it.
    pool_.start([this, work = std::move(work), report] {
        Said said;
        std::exception_ptr failure;
        bool restored = false;
        try {
            said = work(report);
            restored = said.restored;
        } catch (const backup::RestoreError&) {
            restored = true;  // the records are back, the images not all: the desk shows what is stored
            // An exception cannot cross threads by itself; the pointer carries it to the
            // hand-back, which throws it again there.
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        // The destructor waits for the pool, so `this` outlives the worker; a
        // hand-back still queued when the dialog goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, said, failure, restored] {
                // The running state ends before the message opens, so the bar does not go on
                // moving behind it and the buttons are back to normal.
                _set_running(false);
                status_label->clear();
                actions::run_guarded(this, [&] {
                    // Thrown inside the guard, so that a failure on the worker is shown in the
                    // same way as one on the GUI thread.
                    if (failure) std::rethrow_exception(failure);
                    dialogs::information(this, said.title, said.text);
                });
                // `this->` is needed because the captured bool of the same name hides the signal.
                // It is also emitted after a RestoreError, when the records have been replaced
                // even though the job failed.
                if (restored) Q_EMIT this->restored();
                // Listed again after a failure too, as the job may have changed the folder before
                // it stopped.
                _reload();
            },
            Qt::QueuedConnection);
    });
}

void BackupDialog::_show_progress(const QString& step, qint64 done, qint64 total) {
    // A report that arrives when no job runs must not write over the cleared status line.
    if (!_running) return;
    status_label->setText(step);
    if (total > 0) {
        progress->setRange(0, 1000);
        // The bar counts in thousandths, so that byte totals beyond the range of an int still fit:
        // 300 of 1200 gives 250. The cap holds it at 1000 if more is done than was announced.
        progress->setValue(static_cast<int>(std::min<qint64>(1000, done * 1000 / total)));
    } else {
        progress->setRange(0, 0);
    }
}

// Reads the folder on the worker and refills the table when the answer arrives; until then the old
// rows stay. Calls may overlap: if two are made as generations 4 and 5, the answer of 4 is
// dropped, and _listing stays true until that of 5 is in.
void BackupDialog::_reload() {
    _listing = true;
    const quint64 generation = ++_list_generation;
    const QString folder = _folder;
    pool_.start([this, generation, folder] {
        std::vector<backup::Info> found;
        QString failure;
        try {
            found = backup::list(folder);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, found = std::move(found), failure] {
                if (generation != _list_generation) return;  // a newer listing is under way
                _listing = false;
                // After a failure this is an empty list, so the table is cleared before the error
                // is shown and no rows of another folder remain.
                _listed = found;
                _fill_table();
                if (!failure.isEmpty()) actions::report_failure(this, failure);
            },
            Qt::QueuedConnection);
    });
}

void BackupDialog::_fill_table() {
    // The table still has its old rows here while _listed is already the new list. A backup that
    // has gone from the folder is therefore not found, and the path stays empty.
    const QString selected = _selected() ? _selected()->path : QString();
    // Going through zero rows drops the old items and the old selection along with them.
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(_listed.size()));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    for (int row = 0; row < table->rowCount(); ++row) {
        const backup::Info& b = _listed[static_cast<std::size_t>(row)];
        // An unfinished backup, or a damaged database kept as it lay, has no counts to show.
        const bool known = b.state != backup::State::Incomplete &&
                           (b.database_whole || b.counts.patients > 0 || b.counts.visits > 0);
        QTableWidgetItem* first = cell(backup::display_time(b.taken));
        // The path identifies the row: _selected reads it from this item to find the backup in
        // _listed.
        first->setData(Qt::UserRole, b.path);
        if (b.encrypted) {
            first->setIcon(lock_icon());
            first->setToolTip(QStringLiteral("Encrypted"));
            // A screen reader cannot tell the padlock, so the spoken text names the encryption as
            // well.
            first->setData(Qt::AccessibleTextRole,
                           backup::display_time(b.taken) + QStringLiteral(", encrypted"));
        }
        table->setItem(row, Taken, first);
        table->setItem(row, Reason, cell(b.reason));
        // An unknown count is left blank, because 0 would read as a backup without patients.
        table->setItem(row, Patients, cell(known ? QString::number(b.counts.patients) : QString(), right));
        table->setItem(row, Visits, cell(known ? QString::number(b.counts.visits) : QString(), right));
        table->setItem(
            row, Images,
            cell(b.state != backup::State::Incomplete ? QString::number(b.counts.images) : QString(), right));
        table->setItem(row, Size, cell(b.size > 0 ? size_text(b.size) : QString(), right));
        QTableWidgetItem* state = cell(backup::state_text(b.state));
        if (!b.problem.isEmpty()) state->setToolTip(b.problem);
        table->setItem(row, State, state);
        // Done once the row's items are in place: selecting fires the selection signal at once,
        // and _update_buttons then reads the path from the Taken item.
        if (b.path == selected) table->selectRow(row);
    }
    // Worked out from the list just read, so the warning appears or goes with each new listing.
    const auto behind = backup::clock_behind(_listed, backup::now());
    lbl_clock->setText(behind ? backup::clock_warning(*behind) : QString());
    lbl_clock->setVisible(behind.has_value());
    _update_buttons();
}

// Looks the backup up by its path, not by its row number, because the table and _listed can differ
// for a moment during a refill. The pointer is valid only until _listed is replaced.
const backup::Info* BackupDialog::_selected() const {
    const auto rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const QString path = table->item(rows.first().row(), Taken)->data(Qt::UserRole).toString();
    for (const backup::Info& b : _listed)
        if (b.path == path) return &b;
    return nullptr;
}

// Sets the controls from three things: whether a job runs, whether a backup is selected and what
// the staff member may do. It must be called whenever one of the first two changes.
void BackupDialog::_update_buttons() {
    const bool chosen = _selected() != nullptr;
    btn_backup->setEnabled(!_running && staff::may(staff::Operation::take_backup));
    btn_backup->setToolTip(staff::why_not(staff::Operation::take_backup));
    btn_verify->setEnabled(!_running && chosen);
    btn_restore->setEnabled(!_running && chosen && staff::may(staff::Operation::restore_backup));
    btn_restore->setToolTip(staff::why_not(staff::Operation::restore_backup));
    btn_choose->setEnabled(!_running);
    btn_close->setEnabled(!_running);
    chk_auto->setEnabled(!_running);
    spin_keep->setEnabled(!_running);
    // The null check lets this run even when some of the encryption controls do not exist.
    for (QWidget* w : std::initializer_list<QWidget*>{chk_encrypt, btn_set_passphrase, btn_change_passphrase,
                                                      btn_recovery_sheet})
        if (w) w->setEnabled(!_running);
}

void BackupDialog::_set_running(bool running) {
    _running = running;
    // Back to the moving bar, so a new job does not start with the last one's percentage.
    progress->setRange(0, 0);
    progress->setVisible(running);
    _update_buttons();
}

// QDialog's accept() and reject(), and with them Escape and the Close button, end in done(), so
// this one test holds the dialog open during a job.
void BackupDialog::done(int result) {
    if (_running) return;
    QDialog::done(result);
}

void BackupDialog::closeEvent(QCloseEvent* event) {
    if (_running) {
        // Ignoring the event keeps the window on screen when its title bar's close button is
        // pressed during a job.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
