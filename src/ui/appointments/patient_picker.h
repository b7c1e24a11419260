#pragma once
// "Patient:" of the book's dialogs: typing a name or mobile searches the
// register as the search screen does and offers the matches below the field;
// choosing one links the entry to that patient. Typing keeps the link (to mend
// a spelling); it changes only when another patient, or the last match "Not
// registered", is chosen. A name typed without a link books a person not yet
// registered, with the mobile of the field beside it.

#include "core/appointments/appointment.h"
#include "core/store/row.h"
#include "ui/background.h"

#include <QLineEdit>
#include <optional>

class QCompleter;
class QStandardItemModel;

class PatientPicker : public QLineEdit {
    Q_OBJECT
public:
    // `mobile` is the field for the mobile of a person not registered; it is
    // filled and made read-only while a registered patient is chosen.
    PatientPicker(QLineEdit* mobile, QWidget* parent = nullptr);

    // Shows this patient as chosen (a row of the register with id, name and mobile).
    void choose(const Row& patient);
    // Shows the entry's person: its patient when it has one, else its name and mobile.
    void show_person(const Appointment& entry);

    // The person as the fields stand: the chosen patient, or the typed name and mobile.
    std::optional<qint64> patient_id() const { return _patient_id; }
    QString person_name() const { return text().trimmed(); }
    QString person_mobile() const;

    // Refills the matches for the typed text (and "Not registered" while a
    // patient is chosen) and shows them.
    // On the clinic server the search runs on a worker and only the answer
    // to the latest text is shown.
    void _suggest(const QString& typed);
    // True while such a search is on its way (tests wait for it).
    bool _searching() const { return _search.pending(); }
    QStandardItemModel* _matches = nullptr;
    QCompleter* _completer = nullptr;

private:
    void _unlink();
    void _show_matches(const Rows& rows);
    background::Latest _search;

    QLineEdit* _mobile;
    std::optional<qint64> _patient_id;
};
