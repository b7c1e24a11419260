/*
 * Lets the user choose between a records file on this computer and a PostgreSQL server, test that
 * server, trust its certificate and copy the records either way. _typed gathers the fields into
 * one settings value; a test remembers the value it was run with, and _update_enabled compares it
 * with the present one to decide which buttons are open. Tests and copies run as background jobs
 * with _busy set, which locks the fields and keeps the dialog from closing. A finished copy stores
 * the new choice and restarts the program, while Save stores the choice and closes.
 */
#include "ui/server_dialog.h"

#include "core/staff/roles.h"
#include "core/store/database.h"
#include "core/store/transfer.h"
#include "ui/actions.h"
#include "ui/background.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <functional>

namespace {

QString plain_reason(const std::exception_ptr& failure) {
    return actions::failure_message(failure);
}

std::function<void()>& restart_override() {
    // Being local to the function, it is created at first use. While it is empty, the real restart
    // below is used.
    static std::function<void()> restart;
    return restart;
}

// Starts the program again with its arguments once this run has ended, and ends this run.
void restart_program() {
    if (restart_override()) return restart_override()();
    const QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program's own path. startDetached is given the program separately,
    // so leaving it in would hand the new run an extra argument.
    if (!arguments.isEmpty()) arguments.removeFirst();
    // Starting from aboutToQuit means that no second program appears unless this one is really
    // quitting.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                     [program, arguments] { QProcess::startDetached(program, arguments); });
    // Queued, so that the callback which asked for the restart can return before the event loop
    // ends.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

// An empty function brings the real restart back.
void set_restart_for_tests(std::function<void()> restart) {
    restart_override() = std::move(restart);
}

ServerDialog::ServerDialog(QWidget* parent)
    : QDialog(parent), _jobs(std::make_unique<background::Jobs>(this, 1)) {
    setWindowTitle(QStringLiteral("Database Server"));
    _build_ui();
    const auto saved = server::saved();
    // With nothing saved, the fields show the defaults of Settings and the file is chosen. The
    // password field is left empty even when a server is saved.
    const server::Settings shown = saved.value_or(server::Settings{});
    f_host->setText(shown.host);
    f_port->setValue(shown.port);
    f_database->setText(shown.database);
    f_user->setText(shown.user);
    f_unencrypted->setChecked(shown.allow_unencrypted);
    (saved ? f_server : f_file)->setChecked(true);
    // Needed by hand: choosing f_server at the start does not toggle f_file, the only radio button
    // connected, and the calls made while the fields were being filled came before either was
    // chosen.
    _update_enabled();
}

// Defined here because destroying the unique_ptr needs the complete Jobs type, which
// ui/background.h brings in.
ServerDialog::~ServerDialog() = default;

void ServerDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* where = new QLabel(QStringLiteral("Where the records are kept:"), this);
    layout->addWidget(where);
    f_file = new QRadioButton(QStringLiteral("This computer (a file in the data folder)"), this);
    f_server = new QRadioButton(QStringLiteral("A clinic server (PostgreSQL)"), this);
    auto* group = new QButtonGroup(this);
    group->addButton(f_file);
    group->addButton(f_server);
    layout->addWidget(f_file);
    layout->addWidget(f_server);

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight);
    form->setSpacing(8);
    f_host = new QLineEdit(this);
    f_host->setPlaceholderText(QStringLiteral("e.g. 192.168.1.10 or RECEPTION-PC"));
    f_port = new QSpinBox(this);
    f_port->setRange(1, 65535);
    // The usual PostgreSQL port; the constructor then puts the port of the saved or default
    // settings over it.
    f_port->setValue(5432);
    f_database = new QLineEdit(this);
    f_user = new QLineEdit(this);
    f_password = new QLineEdit(this);
    f_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Host:"), f_host);
    form->addRow(QStringLiteral("Port:"), f_port);
    form->addRow(QStringLiteral("Database:"), f_database);
    form->addRow(QStringLiteral("User:"), f_user);
    form->addRow(QStringLiteral("Password:"), f_password);
    const std::pair<QWidget*, const char*> names[] = {{f_host, "Host"},
                                                      {f_port, "Port"},
                                                      {f_database, "Database"},
                                                      {f_user, "User"},
                                                      {f_password, "Password"}};
    for (const auto& [widget, name] : names) widget->setAccessibleName(QLatin1String(name));
    layout->addLayout(form);
    f_unencrypted = new QCheckBox(QStringLiteral("Allow an unencrypted connection (not recommended)"), this);
    layout->addWidget(f_unencrypted);

    btn_test = new QPushButton(QStringLiteral("Test Connection"), this);
    lbl_result = new QLabel(this);
    lbl_result->setWordWrap(true);
    lbl_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* test_row = new QHBoxLayout();
    test_row->addWidget(btn_test);
    test_row->addWidget(lbl_result, 1);
    layout->addLayout(test_row);
    // The server's certificate as the test saw it, to be compared with the server PC's.
    lbl_fingerprint = new QLabel(this);
    lbl_fingerprint->setWordWrap(true);
    lbl_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until a test has an answer to show, as is the trust button beside it.
    lbl_fingerprint->setVisible(false);
    btn_trust = new QPushButton(QStringLiteral("Trust This Server"), this);
    btn_trust->setVisible(false);
    auto* trust_row = new QHBoxLayout();
    trust_row->addWidget(lbl_fingerprint, 1);
    trust_row->addWidget(btn_trust);
    layout->addLayout(trust_row);

    btn_move = new QPushButton(QStringLiteral("Move Records to Server\u2026"), this);
    btn_copy = new QPushButton(QStringLiteral("Copy Records to This Computer\u2026"), this);
    auto* moves = new QHBoxLayout();
    moves->addWidget(btn_move);
    moves->addWidget(btn_copy);
    moves->addStretch(1);
    layout->addLayout(moves);
    progress = new QProgressBar(this);
    progress->setVisible(false);
    progress->setAccessibleName(QStringLiteral("Progress"));
    layout->addWidget(progress);

    auto* note = new QLabel(QStringLiteral("The choice takes effect at the next start of Tuskvale."), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #444; font-size: 13px; padding: 4px 0;"));
    layout->addWidget(note);

    btn_save = new QPushButton(QStringLiteral("Save"), this);
    btn_save->setObjectName(QStringLiteral("btn_primary"));
    btn_save->setDefault(true);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btn_save);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    // One connection is enough: only one of the two can be chosen, so a switch either way toggles
    // f_file.
    connect(f_file, &QRadioButton::toggled, this, [this] { _update_enabled(); });
    // Each edit has to be followed, because a test result holds only for exactly the settings it
    // was made with.
    for (QLineEdit* edit : {f_host, f_database, f_user, f_password})
        connect(edit, &QLineEdit::textChanged, this, [this] { _update_enabled(); });
    connect(f_port, &QSpinBox::valueChanged, this, [this] { _update_enabled(); });
    connect(f_unencrypted, &QCheckBox::toggled, this, [this] { _update_enabled(); });
    connect(btn_trust, &QPushButton::clicked, this, actions::guarded(this, [this] { _trust(); }));
    connect(btn_test, &QPushButton::clicked, this, actions::guarded(this, [this] { _test_connection(); }));
    connect(btn_move, &QPushButton::clicked, this, actions::guarded(this, [this] { _move_to_server(); }));
    connect(btn_copy, &QPushButton::clicked, this, actions::guarded(this, [this] { _copy_to_file(); }));
    connect(btn_save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

server::Settings ServerDialog::_typed() const {
    server::Settings s;
    s.host = f_host->text().trimmed();
    s.port = f_port->value();
    s.database = f_database->text().trimmed();
    s.user = f_user->text().trimmed();
    // The password is not trimmed, since spaces at its ends may belong to it.
    s.password = f_password->text();
    s.allow_unencrypted = f_unencrypted->isChecked();
    return s;
}

void ServerDialog::_update_enabled() {
    const bool on_server = f_server->isChecked();
    const server::Settings typed = _typed();
    // An empty user or password does not hold back a test or a save; only the host and the
    // database name are required.
    const bool complete = !typed.host.isEmpty() && !typed.database.isEmpty();
    for (QWidget* w :
         std::initializer_list<QWidget*>{f_host, f_port, f_database, f_user, f_password, f_unencrypted})
        w->setEnabled(on_server && !_busy);
    btn_test->setEnabled(on_server && complete && !_busy);
    // After a test with port 5432, changing the port to 5433 closes the move and copy buttons.
    // Putting 5432 back opens them again without a new test, as _tested is kept until the next
    // one.
    const bool tested_good = _tested && *_tested == typed;
    // Trust is offered only while the fields still match the test that saw the certificate, so the
    // certificate on show cannot be stored for another server.
    btn_trust->setVisible(_seen_for && *_seen_for == typed && !_seen_certificate.isEmpty() && !_seen_trusted);
    btn_trust->setEnabled(!_busy);
    const bool may_move = staff::may(staff::Operation::move_records);
    // A move copies this computer's file, so it needs a server that the test found empty and a
    // program not already running on a server. Copying back asks for neither.
    btn_move->setEnabled(may_move && on_server && tested_good && _tested_empty && !server::active() &&
                         !_busy);
    btn_copy->setEnabled(may_move && on_server && tested_good && !_busy);
    for (QPushButton* b : {btn_move, btn_copy}) b->setToolTip(staff::why_not(staff::Operation::move_records));
    // The file can be chosen at any time. A server needs its required fields but no successful
    // test, so it can be set up while it is out of reach.
    btn_save->setEnabled(!_busy && (!on_server || complete));
    btn_cancel->setEnabled(!_busy);
    f_file->setEnabled(!_busy);
    f_server->setEnabled(!_busy);
}

void ServerDialog::_set_busy(bool busy) {
    _busy = busy;
    progress->setVisible(busy);
    // A range of 0 to 0 makes the bar move without an amount, until _show_progress sets a real
    // range.
    if (busy) progress->setRange(0, 0);
    // Comes after _busy is set, because the buttons are worked out from it.
    _update_enabled();
}

void ServerDialog::_show_progress(qint64 done, qint64 total) {
    // The bar counts in int and the rows in qint64, so progress is shown in thousandths: 3000 of
    // 12000 rows gives 250. A total of zero shows an empty bar instead of dividing by it.
    progress->setRange(0, 1000);
    progress->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
}

void ServerDialog::_test_connection() {
    const server::Settings settings = _typed();
    // Earlier results are dropped before the attempt, so a test that fails leaves nothing tested,
    // and moving, copying and trusting stay closed.
    _tested.reset();
    _seen_for.reset();
    _seen_certificate.clear();
    lbl_fingerprint->setVisible(false);
    lbl_result->setText(QStringLiteral("Connecting\u2026"));
    _set_busy(true);
    _jobs->run(
        this, [settings] { return transfer::probe(settings); },
        [this, settings](const transfer::Probe& found) {
            _set_busy(false);
            _seen_certificate = found.certificate;
            _seen_trusted = found.trusted;
            // Tells a changed certificate from a first meeting. If one is already on record for
            // these settings and the server shows another, the warning appears; if none is on
            // record, an untrusted server falls through to the next case.
            const bool other_certificate = !found.trusted && !server::trusted_certificate(settings).isEmpty();
            if (other_certificate) {
                lbl_result->setText(QStringLiteral(
                    "The server's certificate is not the one this desk trusts. Nothing was read from it."));
            } else if (!found.connected) {
                lbl_result->setText(QStringLiteral("Not connected yet: nothing was sent to the server."));
            } else {
                // Only a real connection counts as tested. The settings stored are those sent with
                // the job, not read again from the fields.
                _tested = settings;
                _tested_empty = found.empty;
                lbl_result->setText(QStringLiteral("Connected to %1: PostgreSQL %2, %3 patients.")
                                        .arg(settings.host, found.version)
                                        .arg(found.patients));
            }
            // An empty certificate stands for a connection without encryption; otherwise the
            // fingerprint is shown whether or not the server is trusted yet.
            if (found.certificate.isEmpty()) {
                lbl_fingerprint->setText(QStringLiteral("The connection is not encrypted."));
            } else {
                lbl_fingerprint->setText(
                    QStringLiteral("Server certificate (SHA-256): %1\n%2")
                        .arg(server::fingerprint(found.certificate),
                             found.trusted ? QStringLiteral("This desk trusts this server.")
                                           : QStringLiteral("Check that it matches the fingerprint shown on "
                                                            "the server PC.")));
            }
            lbl_fingerprint->setVisible(true);
            _seen_for = settings;  // its certificate may be trusted once compared
            // _set_busy(false) has already refreshed the buttons, but before the results above
            // were stored, so they are worked out again.
            _update_enabled();
            _fit_height();
        },
        [this](const std::exception_ptr& failure) {
            _set_busy(false);
            lbl_result->setText(plain_reason(failure));
        });
}

void ServerDialog::_fit_height() {
    // Room for the result's and the fingerprint's lines, the fields keeping theirs, within the screen.
    const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalSizeHint().height();
    // The dialog only grows; a size the user has made larger is kept.
    if (wanted <= height()) return;
    resize(width(), wanted);
    screen_fit::fit(this);  // no larger than the screen's free area, and moved inside it
}

void ServerDialog::_trust() {
    const server::Settings settings = _typed();
    // The button shows only while the fields match _seen_for, so these settings and this
    // certificate come from the same test. The call returns the reason for a failure, or an empty
    // text on success.
    const QString failed = server::trust(settings, _seen_certificate);
    if (!failed.isEmpty()) return dialogs::warning(this, QStringLiteral("Error"), failed);
    _seen_trusted = true;
    lbl_fingerprint->setText(QStringLiteral("Server certificate (SHA-256): %1\nThis desk trusts this server.")
                                 .arg(server::fingerprint(_seen_certificate)));
    btn_trust->setVisible(false);
    // The first test may have stopped before connecting for want of trust. Testing again is what
    // fills _tested and can open the move and copy buttons.
    _test_connection();
}

// The part common to both directions: ask, copy in the background, then let done store the new
// choice and word the result. The caller supplies the copy and done; done runs only after a copy
// that succeeded.
void ServerDialog::_copy_records(const QString& question, Copy copy,
                                 std::function<QString(const transfer::Outcome&)> done) {
    if (dialogs::destructive_question(this, QStringLiteral("Database Server"), question) != QMessageBox::Yes)
        return;
    _set_busy(true);
    QPointer<ServerDialog> self(this);
    // The copy's progress reaches the bar through the event loop, and only while the dialog lives.
    const transfer::Progress progress = [self](qint64 done_rows, qint64 total) {
        // The copy runs away from the window's thread, and widgets may be touched only on that
        // one, so the update is posted instead of made directly.
        QMetaObject::invokeMethod(
            self.data(),
            [self, done_rows, total] {
                if (self) self->_show_progress(done_rows, total);
            },
            Qt::QueuedConnection);
    };
    _jobs->run(
        this, [copy = std::move(copy), progress] { return copy(progress); },
        [this, done = std::move(done)](const transfer::Outcome& outcome) {
            // Must come before accept, which goes through done() and would be refused while _busy
            // is set.
            _set_busy(false);
            // This call also stores the new choice, so it has to run before the restart, which
            // starts a run that reads it.
            const QString said = done(outcome);
            dialogs::information(this, QStringLiteral("Database Server"), said);
            accept();
            // The records' new home is used from now on: this run keeps no more changes where they were.
            restart_program();
        },
        [this](const std::exception_ptr& failure) {
            // After a failure the saved choice is untouched and the dialog stays open for another
            // try.
            _set_busy(false);
            dialogs::warning(this, QStringLiteral("Error"), plain_reason(failure));
        });
}

void ServerDialog::_move_to_server() {
    // Taken once, so that the copy and the choice stored after it use the same server.
    const server::Settings settings = _typed();
    const QString file = database::get_db_path();
    _copy_records(
        QStringLiteral("Copy every record from %1 to the server %2? The file stays as it is.")
            .arg(file, settings.host),
        [settings, file](const transfer::Progress& progress) {
            return transfer::file_to_server(file, settings, progress);
        },
        [this, settings](const transfer::Outcome& moved) {
            // Stored only once the copy has succeeded; until then the program goes on using the
            // file.
            server::save(settings);
            if (!settings.password.isEmpty()) {
                const QString failed = server::remember_password(settings);
                // A password that cannot be stored is only reported: the records are already on
                // the server, so the change and the restart go ahead.
                if (!failed.isEmpty()) dialogs::warning(this, QStringLiteral("Error"), failed);
            }
            return QStringLiteral(
                       "%1 patients and %2 visits were copied.\n\nThe records are on the clinic server. "
                       "Tuskvale "
                       "restarts now to use it.")
                .arg(moved.patients)
                .arg(moved.visits);
        });
}

void ServerDialog::_copy_to_file() {
    const server::Settings settings = _typed();
    const QString file = database::get_db_path();
    // The other desks go on writing to the server: the question says how many there are.
    _set_busy(true);
    _jobs->run(
        this, [settings] { return transfer::other_desks(settings); },
        [this, settings, file](int others) {
            // Released before the question, so that answering no leaves the dialog usable.
            // _copy_records sets it again after a yes.
            _set_busy(false);
            const QString desks =
                others == 0 ? QStringLiteral("No other desk is connected to the clinic server.")
                            : QStringLiteral(
                                  "%1 other desk(s) are connected to the clinic server; what they save "
                                  "from now on stays on the server.")
                                  .arg(others);
            _copy_records(
                QStringLiteral(
                    "%1\n\nCopy every record from the server %2 to %3? A file already there is kept "
                    "beside it.")
                    .arg(desks, settings.host, file),
                [settings, file](const transfer::Progress& progress) {
                    return transfer::server_to_file(settings, file, progress);
                },
                [](const transfer::Outcome& copied) {
                    // With no server saved, the file is the choice, as the constructor shows it.
                    // The server's own records are not touched by this call.
                    server::forget();
                    return QStringLiteral(
                               "%1 patients and %2 visits were copied.\n\nThe records are in the file on "
                               "this "
                               "computer. Tuskvale restarts now to use it.")
                        .arg(copied.patients)
                        .arg(copied.visits);
                });
        },
        [this](const std::exception_ptr& failure) {
            // If the other desks cannot be counted, the copy is not offered at all.
            _set_busy(false);
            dialogs::warning(this, QStringLiteral("Error"), plain_reason(failure));
        });
}

void ServerDialog::_save() {
    if (f_file->isChecked()) {
        server::forget();
    } else {
        const server::Settings settings = _typed();
        // The settings are stored before the password, which has its own call. If that fails, the
        // dialog stays open with the settings already saved.
        server::save(settings);
        // An empty field stores no password, so leaving it blank does not replace one with
        // nothing.
        if (!settings.password.isEmpty()) {
            const QString failed = server::remember_password(settings);
            if (!failed.isEmpty()) {
                dialogs::warning(this, QStringLiteral("Error"), failed);
                return;
            }
        }
    }
    accept();
}

void ServerDialog::done(int result) {
    // Save, Cancel, Escape and the window's close button all end here by way of accept or reject,
    // so this one test keeps the dialog open while a job runs.
    if (_busy) return;
    QDialog::done(result);
}
