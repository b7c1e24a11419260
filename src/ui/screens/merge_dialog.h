#pragma once
// "Merge Into": which file to keep when this one is the same person's, found
// by name or mobile as the search screen finds them. Nothing is stored here.

#include <QDialog>
#include <optional>

class QLineEdit;
class QTableWidget;

class MergeDialog : public QDialog {
    Q_OBJECT
public:
    // `patient_id` and `name` are the file being merged; it is not offered.
    MergeDialog(qint64 patient_id, const QString& name, QWidget* parent = nullptr);

    // The file chosen to keep; valid once the dialog is accepted.
    std::optional<qint64> chosen() const;

    void _search(const QString& text);

    QLineEdit* f_search = nullptr;
    QTableWidget* table = nullptr;

private:
    qint64 _patient_id;
};
