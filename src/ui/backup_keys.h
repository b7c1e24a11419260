#pragma once
// The passphrase of encrypted backups at the desk: setting and changing it,
// asking for it (or the recovery key) once for one operation, and printing
// the recovery sheet. What is typed is opened by the caller, on a worker.

#include "core/backup/crypto.h"

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// "Weak", "Fair", "Strong" or "Very strong", from the length and the kinds of characters.
QString passphrase_strength(const QString& passphrase);

// A new passphrase typed twice, at least 12 characters, its strength shown.
class PassphraseDialog : public QDialog {
    Q_OBJECT
public:
    explicit PassphraseDialog(const QString& title, QWidget* parent = nullptr);
    QString passphrase() const;

    QLineEdit* f_passphrase = nullptr;
    QLineEdit* f_again = nullptr;
    QLabel* lbl_strength = nullptr;
    QLabel* lbl_warning = nullptr;
    QPushButton* btn_ok = nullptr;

private:
    void _update();
};

constexpr int shortest_passphrase = 12;

// Asks for the backups' passphrase or recovery key: what was typed, or no value when cancelled.
std::optional<QString> ask_backup_key(QWidget* parent);

// Offers the recovery sheet (the clinic's name, the date, the recovery key)
// for printing or saving as a PDF.
void offer_recovery_sheet(QWidget* parent, const QString& recovery_key);
// Paints the sheet on a printer (or a PDF).
void paint_recovery_sheet(QPaintDevice& device, const QString& clinic, const QString& recovery_key);
