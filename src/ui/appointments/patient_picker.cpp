#include "ui/appointments/patient_picker.h"

#include "core/store/database.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/background.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QStandardItemModel>

namespace {

// The roles a match carries: the patient's row fields.
constexpr int ID_ROLE = Qt::UserRole;
constexpr int NAME_ROLE = Qt::UserRole + 1;
constexpr int MOBILE_ROLE = Qt::UserRole + 2;
// The entry that books the typed name as a person not registered.
constexpr int NOT_REGISTERED_ROLE = Qt::UserRole + 3;
// Enough to find a patient by eye; the register search itself stops at 300.
constexpr int SHOWN_MATCHES = 30;

}  // namespace

PatientPicker::PatientPicker(QLineEdit* mobile, QWidget* parent) : QLineEdit(parent), _mobile(mobile) {
    setPlaceholderText(QStringLiteral("Name or Mobile..."));
    setAccessibleName(QStringLiteral("Patient"));
    _matches = new QStandardItemModel(this);
    _completer = new QCompleter(_matches, this);
    _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    _completer->setWidget(this);
    _completer->popup()->setAccessibleName(QStringLiteral("Matching patients"));

    // Typing (to mend a spelling) keeps the chosen patient: only another
    // patient, or "Not registered", chosen from the matches changes the link.
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& typed) { actions::run_guarded(this, [&] { _suggest(typed); }); });
    connect(_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) {
                actions::run_guarded(this, [&] {
                    if (index.data(NOT_REGISTERED_ROLE).toBool()) return _unlink();
                    Row row;
                    row.append(QStringLiteral("id"), index.data(ID_ROLE));
                    row.append(QStringLiteral("name"), index.data(NAME_ROLE));
                    row.append(QStringLiteral("mobile"), index.data(MOBILE_ROLE));
                    choose(row);
                });
            });
}

namespace {

// The application owns them: a dialog closed meanwhile does not wait for an answer.
background::Jobs& searches() {
    static auto* jobs = new background::Jobs(QCoreApplication::instance(), 1);
    return *jobs;
}

}  // namespace

void PatientPicker::_suggest(const QString& typed) {
    _search.drop();  // an answer on its way is of an older text
    _matches->clear();
    const QString query = typed.trimmed();
    if (query.isEmpty()) return;
    if (!server::active()) return _show_matches(database::search_patients(query));
    _search.run(
        searches(), this, [query] { return database::search_patients(query); },
        [this](const Rows& rows) { _show_matches(rows); });
}

void PatientPicker::_show_matches(const Rows& rows) {
    _matches->clear();
    for (std::size_t i = 0; i < rows.size() && i < SHOWN_MATCHES; ++i) {
        const Row& r = rows[i];
        const QString name = r.text(QStringLiteral("name"));
        const QString mobile = r.text(QStringLiteral("mobile"));
        QString shown = name;
        if (!mobile.isEmpty()) shown += QStringLiteral("  \u00b7  ") + mobile;
        const QString opd = r.text(QStringLiteral("opd_no"));
        if (!opd.isEmpty()) shown += QStringLiteral("  (OPD %1)").arg(opd);
        auto* item = new QStandardItem(shown);
        item->setData(r.integer(QStringLiteral("id")), ID_ROLE);
        item->setData(name, NAME_ROLE);
        item->setData(mobile, MOBILE_ROLE);
        item->setEditable(false);
        _matches->appendRow(item);
    }
    if (_patient_id) {
        auto* item = new QStandardItem(QStringLiteral("Not registered"));
        item->setData(true, NOT_REGISTERED_ROLE);
        item->setEditable(false);
        _matches->appendRow(item);
    }
    if (_matches->rowCount() > 0) _completer->complete();
}

void PatientPicker::choose(const Row& patient) {
    _search.drop();  // the matches of what was typed before are no longer asked for
    _patient_id = patient.integer(QStringLiteral("id"));
    setText(patient.text(QStringLiteral("name")));
    _mobile->setText(patient.text(QStringLiteral("mobile")));
    _mobile->setReadOnly(true);
    setToolTip(
        QStringLiteral("A registered patient; type to choose another, or \u201CNot registered\u201D."));
}

void PatientPicker::show_person(const Appointment& entry) {
    if (entry.patient_id) {
        Row row;
        row.append(QStringLiteral("id"), *entry.patient_id);
        row.append(QStringLiteral("name"), entry.name);
        row.append(QStringLiteral("mobile"), entry.mobile);
        choose(row);
        return;
    }
    // Unlinking clears the mobile, so it has to come before the entry's own mobile is filled in.
    _unlink();
    setText(entry.name);
    _mobile->setText(entry.mobile);
}

QString PatientPicker::person_mobile() const {
    return _mobile->text().trimmed();
}

void PatientPicker::_unlink() {
    // Without this return, each letter typed into the name of an unregistered person would wipe a
    // mobile already entered by hand.
    if (!_patient_id) return;
    // The mobile shown was the registered patient's.
    _patient_id.reset();
    _mobile->setReadOnly(false);
    _mobile->clear();
    setToolTip(QString());
}
