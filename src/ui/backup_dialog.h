#pragma once
// "Backup and Restore": where the backups go, whether they are taken every
// day and how many are kept, the backups found there, and the buttons that
// back up, verify and restore. Every long step runs on a worker while the
// dialog shows the step in words and cannot be closed.

#include "core/backup/backup.h"
#include "core/backup/crypto.h"
#include "ui/background.h"

#include <QDialog>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

class BackupDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackupDialog(QWidget* parent = nullptr);
    // Waits for a worker still finishing; its hand-back is dropped with the dialog.
    ~BackupDialog() override;

    void _build_ui();
    void _choose_folder();
    void _back_up_now();
    void _verify();
    void _restore();
    // Encryption: the checkbox, a new passphrase, a changed one, a new recovery sheet.
    void _toggle_encryption(bool on);
    void _set_passphrase();
    void _change_passphrase();
    void _print_recovery_sheet();
    // Lists the backup folder on a worker and fills the table.
    void _reload();

    bool _is_running() const { return _running; }
    bool _is_listing() const { return _listing; }
    const std::vector<backup::Info>& _backups() const { return _listed; }

    // Opened at start-up while no connection is open on the live database
    // (which cannot be opened): a restore may then replace it whole.
    void set_live_closed(bool closed) { _live_closed = closed; }

    // While a step runs the dialog stays open.
    void done(int result) override;

    QLineEdit* f_folder = nullptr;
    QPushButton* btn_choose = nullptr;
    QLabel* lbl_same_drive = nullptr;
    QCheckBox* chk_auto = nullptr;
    QCheckBox* chk_encrypt = nullptr;
    QPushButton* btn_set_passphrase = nullptr;
    QPushButton* btn_change_passphrase = nullptr;
    QPushButton* btn_recovery_sheet = nullptr;
    QLabel* lbl_leaves = nullptr;  // the folder leaves the clinic and encryption is off
    QSpinBox* spin_keep = nullptr;
    QTableWidget* table = nullptr;
    QLabel* lbl_clock = nullptr;
    QLabel* lbl_tools = nullptr;  // which package or installer gives the server's backup programs
    QLabel* status_label = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* btn_backup = nullptr;
    QPushButton* btn_verify = nullptr;
    QPushButton* btn_restore = nullptr;
    QPushButton* btn_close = nullptr;

Q_SIGNALS:
    // The live records were replaced by a backup's.
    void restored();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What a finished step says: the title and text of its box.
    struct Said {
        QString title;
        QString text;
        bool restored = false;  // the live records were replaced
    };
    using Work = std::function<Said(const backup::Progress&)>;
    // Runs `work` on the worker; its box, or its failure, is shown when it ends.
    void _run(const QString& first_step, Work work);
    void _show_progress(const QString& step, qint64 done, qint64 total);
    void _set_running(bool running);
    void _fill_table();
    void _show_folder();
    void _update_buttons();
    void _build_encryption_row(QVBoxLayout* layout);
    void _show_encryption();
    // What opens an encrypted backup, asked for once for this run: no value when cancelled.
    struct Unlock {
        std::optional<backup::crypto::KeyFile> keys;  // none for a plain backup
        QString typed;                                // the passphrase or the recovery key, for this run
        // The data key (opened on the worker: the derivation is slow on purpose); WrongKey when wrong.
        std::optional<backup::crypto::Secret> open() const;
    };
    std::optional<std::shared_ptr<const Unlock>> _key_for(const backup::Info& chosen);
    const backup::Info* _selected() const;
    // The selected backup, when it can be read; throws `unfinished` (its %1 the backup's time) for one
    // that never finished.
    const backup::Info* _chosen(const QString& unfinished) const;

    // Runs a key derivation (slow on purpose) on `keys_jobs_` while the dialog shows `step` and takes
    // no other click; `done(result)` follows on the GUI thread, a wrong passphrase is said so.
    template <class Derivation, class Done>
    void _derive(const QString& step, Derivation work, Done done);
    void _end_derivation();

    QThreadPool pool_;
    background::Jobs keys_jobs_{this, 1};
    bool _running = false;
    bool _listing = false;
    bool _live_closed = false;
    quint64 _list_generation = 0;
    QString _folder;
    std::vector<backup::Info> _listed;
};
