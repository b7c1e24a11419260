// "Backup and Restore": the encryption of the backups (its checkbox, the
// passphrase, the recovery sheet) and the key asked for by Verify and Restore.

#include "core/backup/encryption.h"
#include "core/backup/folders.h"
#include "ui/actions.h"
#include "ui/backup_dialog.h"
#include "ui/backup_keys.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace crypto = backup::crypto;
namespace encryption = backup::encryption;

// Adds the encryption controls to the dialog's layout. All three buttons are created visible;
// _show_encryption later hides the ones that do not fit the present keys, and it also needs
// lbl_leaves, which is not made here.
void BackupDialog::_build_encryption_row(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    chk_encrypt = new QCheckBox(QStringLiteral("Encrypt backups with a passphrase"), this);
    // Set before the connection below, so the starting value does not count as a click and run
    // _toggle_encryption.
    chk_encrypt->setChecked(encryption::on());
    connect(chk_encrypt, &QCheckBox::toggled, this,
            [this](bool on) { actions::run_guarded(this, [this, on] { _toggle_encryption(on); }); });
    row->addWidget(chk_encrypt);
    btn_set_passphrase = new QPushButton(QStringLiteral("Set Passphrase\u2026"), this);
    connect(btn_set_passphrase, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _set_passphrase(); }));
    row->addWidget(btn_set_passphrase);
    btn_change_passphrase = new QPushButton(QStringLiteral("Change Passphrase\u2026"), this);
    connect(btn_change_passphrase, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _change_passphrase(); }));
    row->addWidget(btn_change_passphrase);
    btn_recovery_sheet = new QPushButton(QStringLiteral("Print Recovery Sheet\u2026"), this);
    connect(btn_recovery_sheet, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _print_recovery_sheet(); }));
    row->addWidget(btn_recovery_sheet);
    row->addStretch(1);
    layout->addLayout(row);
}

// Brings the controls in line with the stored state. Having keys and encrypting are separate: with
// keys saved but encryption off, the box is clear while Change Passphrase and Print Recovery Sheet
// stay available.
void BackupDialog::_show_encryption() {
    const bool keys = encryption::clinic_keys().has_value();
    {
        // Without the blocker, setChecked would emit toggled and run _toggle_encryption, with its
        // question, as if the user had clicked.
        const QSignalBlocker quiet(chk_encrypt);
        chk_encrypt->setChecked(encryption::on());
    }
    btn_set_passphrase->setVisible(!keys);
    btn_change_passphrase->setVisible(keys);
    btn_recovery_sheet->setVisible(keys);
    lbl_leaves->setVisible(!encryption::on() && backup::folders::leaves_clinic(_folder));
    _update_buttons();
}

// Handles a click on the box. Returning early leaves the setting alone, and the box, which Qt has
// already flipped, is put back by Reshow.
void BackupDialog::_toggle_encryption(bool on) {
    // Shown as it stands whatever happens below (refused, cancelled).
    struct Reshow {
        BackupDialog* d;
        // A destructor, so that it also runs when set_on throws.
        ~Reshow() { d->_show_encryption(); }
    } reshow{this};
    // The first switch-on has no keys to encrypt with. _set_passphrase turns encryption on itself
    // once they are saved, so the box shows clear again while they are being made.
    if (on && !encryption::clinic_keys()) {
        _set_passphrase();
        return;
    }
    if (!on && dialogs::question(this, QStringLiteral("Encrypted Backups"),
                                 QStringLiteral("New backups will not be encrypted. Anyone who has a copy of "
                                                "them can read every patient's file.\n\nStop encrypting "
                                                "new backups?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    encryption::set_on(on);
}

// `work` runs off the GUI thread, so the callers' lambdas capture copies and never the dialog or
// its widgets. `done` may touch both.
template <class Derivation, class Done>
void BackupDialog::_derive(const QString& step, Derivation work, Done done) {
    // Checked again although the callers check first: they open dialogs in between, and a step
    // could have started meanwhile.
    if (_running) return;
    _set_running(true);
    status_label->setText(step);
    keys_jobs_.run(
        this, std::move(work),
        [this, done = std::move(done)](auto result) {
            // Ends the running state before `done`, which may open boxes of its own or throw; the
            // dialog must not stay locked in either case.
            _end_derivation();
            done(std::move(result));
        },
        [this](const std::exception_ptr& failure) {
            _end_derivation();
            try {
                // Only a wrong key becomes a warning here; any other exception goes on out of this
                // handler.
                std::rethrow_exception(failure);
            } catch (const crypto::WrongKey& e) {
                dialogs::warning(this, QStringLiteral("Encrypted Backups"), QString::fromUtf8(e.what()));
            }
        });
}

// Common end of a derivation, whether it succeeded or failed.
void BackupDialog::_end_derivation() {
    _set_running(false);
    status_label->clear();
    _show_encryption();
}

void BackupDialog::_set_passphrase() {
    if (_running) return;
    PassphraseDialog ask(QStringLiteral("Set Passphrase"), this);
    if (dialogs::exec(ask) != QDialog::Accepted) {
        _show_encryption();
        return;
    }
    // The data key stays on the worker: only the wrapped keys and the recovery key come back.
    _derive(
        QStringLiteral("Making the backups' keys\u2026"),
        [passphrase = ask.passphrase()] {
            crypto::NewKeys made = crypto::create_keys(passphrase);
            return crypto::NewRecovery{std::move(made.keys), std::move(made.recovery_key)};
        },
        [this](const crypto::NewRecovery& made) {
            // Saved before encryption is switched on: if saving throws, the setting stays off
            // instead of on without keys.
            encryption::save_clinic_keys(made.keys, _folder);
            encryption::set_on(true);
            // _end_derivation refreshed the controls before the keys were saved, so they need a
            // second refresh.
            _show_encryption();
            offer_recovery_sheet(this, made.recovery_key);
        });
}

void BackupDialog::_change_passphrase() {
    if (_running) return;
    const auto keys = encryption::clinic_keys();
    if (!keys) return;
    encryption::save_clinic_keys(*keys, QString());  // refused before anything is asked when not the owner's
    // The recovery key is accepted here too, so a forgotten passphrase can be replaced with the
    // help of the sheet.
    const auto typed = ask_backup_key(this);
    if (!typed) return;
    PassphraseDialog ask(QStringLiteral("Change Passphrase"), this);
    if (dialogs::exec(ask) != QDialog::Accepted) return;
    _derive(
        QStringLiteral("Changing the passphrase\u2026"),
        [keys = *keys, typed = *typed, passphrase = ask.passphrase()] {
            // A wrong entry throws WrongKey on the worker: _derive shows the warning, and the
            // saving below is never reached.
            return crypto::change_passphrase(keys, encryption::open_typed(keys, typed), passphrase);
        },
        [this](const crypto::KeyFile& changed) {
            encryption::save_clinic_keys(changed, _folder);
            dialogs::information(
                this, QStringLiteral("Change Passphrase"),
                QStringLiteral("The passphrase is changed. Every backup opens with the new one."));
        });
}

void BackupDialog::_print_recovery_sheet() {
    if (_running) return;
    const auto keys = encryption::clinic_keys();
    if (!keys) return;
    // Saves the keys unchanged, so that a refusal comes before the user has typed anything.
    encryption::save_clinic_keys(*keys, QString());
    const auto typed = ask_backup_key(this);
    if (!typed) return;
    // The recovery key is kept nowhere: a new one is made for the new sheet.
    _derive(
        QStringLiteral("Making a new recovery key\u2026"),
        [keys = *keys, typed = *typed] {
            return crypto::renew_recovery_key(keys, encryption::open_typed(keys, typed));
        },
        [this](const crypto::NewRecovery& renewed) {
            // The new keys are stored before the sheet is offered; if saving throws, no sheet is
            // printed with a key that the stored keys do not know.
            encryption::save_clinic_keys(renewed.keys, _folder);
            offer_recovery_sheet(this, renewed.recovery_key);
        });
}

// The result has three forms: no value when the user cancels or types nothing, an Unlock without
// keys for a plain backup, and an Unlock with the typed text for an encrypted one. The text is not
// checked here; a wrong one shows up only when open() runs.
std::optional<std::shared_ptr<const BackupDialog::Unlock>> BackupDialog::_key_for(
    const backup::Info& chosen) {
    if (!chosen.encrypted) return std::make_shared<const Unlock>();
    auto unlock = std::make_shared<Unlock>();
    unlock->keys = encryption::keys_for_folder(_folder);
    const std::optional<QString> typed =
        dialogs::password_input(this, QStringLiteral("Encrypted Backups"),
                                QStringLiteral("The backups' passphrase or recovery key:"));
    if (!typed || typed->isEmpty()) return std::nullopt;
    unlock->typed = *typed;
    return std::shared_ptr<const Unlock>(std::move(unlock));
}

// No value means there is nothing to decrypt, not that opening failed; a failure is thrown.
std::optional<crypto::Secret> BackupDialog::Unlock::open() const {
    if (!keys) return std::nullopt;
    return encryption::open_typed(*keys, typed);
}
