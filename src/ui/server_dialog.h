#pragma once
// "Database Server": where the records are kept — this computer's file or a
// clinic server running PostgreSQL — with a connection test and the two
// moves of the records between them. What is saved takes effect at the next
// start. Connecting and copying run on a worker; the dialog stays responsive.

#include "core/store/server.h"
#include "core/store/transfer.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
namespace background {
class Jobs;
}

// After the records moved, the program starts again on their new home; tests
// put something else in the place of that restart.
void set_restart_for_tests(std::function<void()> restart);

class ServerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerDialog(QWidget* parent = nullptr);
    ~ServerDialog() override;

    void _build_ui();
    void _test_connection();
    void _move_to_server();
    void _copy_to_file();
    void _save();
    void _trust();
    // The settings as typed (the password included, never saved to the configuration).
    server::Settings _typed() const;
    bool _is_busy() const { return _busy; }

    // While a step runs the dialog stays open.
    void done(int result) override;

    QRadioButton* f_file = nullptr;
    QRadioButton* f_server = nullptr;
    QLineEdit* f_host = nullptr;
    QSpinBox* f_port = nullptr;
    QLineEdit* f_database = nullptr;
    QLineEdit* f_user = nullptr;
    QLineEdit* f_password = nullptr;
    QCheckBox* f_unencrypted = nullptr;
    QPushButton* btn_test = nullptr;
    QLabel* lbl_result = nullptr;
    QLabel* lbl_fingerprint = nullptr;
    QPushButton* btn_trust = nullptr;
    QPushButton* btn_move = nullptr;
    QPushButton* btn_copy = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;

private:
    void _update_enabled();
    void _set_busy(bool busy);
    void _show_progress(qint64 done, qint64 total);
    void _fit_height();
    // Asks, then runs one copy of the records on the worker with the progress
    // bar; says what `done` makes of its outcome and closes, or shows the failure.
    using Copy = std::function<transfer::Outcome(const transfer::Progress&)>;
    void _copy_records(const QString& question, Copy copy,
                       std::function<QString(const transfer::Outcome&)> done);

    std::unique_ptr<background::Jobs> _jobs;
    bool _busy = false;
    // The last good test: the settings it tested and whether that database held no records.
    std::optional<server::Settings> _tested;
    bool _tested_empty = false;
    // The certificate the last test saw (DER) and whether this desk trusts it.
    QByteArray _seen_certificate;
    bool _seen_trusted = false;
    std::optional<server::Settings> _seen_for;  // the settings that test connected with
};
