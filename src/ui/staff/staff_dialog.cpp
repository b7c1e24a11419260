/*
 * Shows one of two pages: the offer to turn on sign-in, or the staff table with its buttons, the
 * idle minutes and the lock date. _reload() reads the store and brings the page in line with it;
 * the constructor calls it last, when the widgets it fills exist. Turning on, adding a person and
 * resetting a password run as background jobs through jobs_, while the other reads and writes go
 * through waiting::run. Editing, resetting and deactivating work on the id kept in the selected
 * row and do nothing without one.
 */
#include "ui/staff/staff_dialog.h"

#include "core/calendar.h"
#include "core/staff/staff_store.h"
#include "ui/actions.h"
#include "ui/staff/member_dialog.h"
#include "ui/staff/password_fields.h"
#include "ui/staff/recovery.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The staff as stored, read while `window` waits.
std::vector<staff_store::Member> members(QWidget* window) {
    return waiting::run(window, waiting::reading(), [] { return staff_store::members(); });
}

// Builds rich text with one paragraph per role. Names and descriptions are escaped, so a character
// such as & or < shows as itself and is not read as markup.
QString roles_described() {
    QString text;
    for (const staff::Role r : staff::all_roles())
        text += QStringLiteral("<p><b>%1</b>: %2</p>")
                    .arg(staff::role_name(r).toHtmlEscaped(), staff::role_description(r).toHtmlEscaped());
    return text;
}

}  // namespace

StaffDialog::StaffDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Staff and Sign-In"));
    resize(720, 520);
    auto* layout = new QVBoxLayout(this);
    pages = new QStackedWidget(this);
    layout->addWidget(pages);

    auto* off = new QWidget(pages);
    auto* off_layout = new QVBoxLayout(off);
    auto* intro = new QLabel(
        QStringLiteral("Sign-in is off: everyone at this computer can do everything. Turned on, each person "
                       "signs in with a name and a password, can do what their role allows, and every change "
                       "and every opened file names them."),
        off);
    intro->setWordWrap(true);
    off_layout->addWidget(intro);
    btn_turn_on = new QPushButton(QStringLiteral("Turn on sign-in"), off);
    btn_turn_on->setObjectName(QStringLiteral("btn_primary"));
    auto* turn_row = new QHBoxLayout();
    turn_row->addWidget(btn_turn_on);
    turn_row->addStretch();
    off_layout->addLayout(turn_row);
    off_layout->addStretch();
    // _reload() picks the page by index: this one, added first, is 0 and the staff page is 1, so
    // the two must be added in this order.
    pages->addWidget(off);

    auto* on = new QWidget(pages);
    auto* on_layout = new QVBoxLayout(on);
    table = new QTableWidget(0, 4, on);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Role"),
                                      QStringLiteral("Last Sign-In"), QStringLiteral("Active")});
    table->setAccessibleName(QStringLiteral("Staff"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are for reading only: a change goes through the buttons to the store, and _reload()
    // then writes the cells again.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    on_layout->addWidget(table);
    auto* buttons = new QHBoxLayout();
    btn_add = new QPushButton(QStringLiteral("Add\u2026"), on);
    btn_edit = new QPushButton(QStringLiteral("Edit\u2026"), on);
    btn_reset = new QPushButton(QStringLiteral("Reset Password\u2026"), on);
    btn_deactivate = new QPushButton(QStringLiteral("Deactivate"), on);
    for (QPushButton* b : {btn_add, btn_edit, btn_reset, btn_deactivate}) buttons->addWidget(b);
    buttons->addStretch();
    on_layout->addLayout(buttons);
    auto* lock_row = new QHBoxLayout();
    auto* lock_label = new QLabel(QStringLiteral("Lock a desk left idle after:"), on);
    f_lock_minutes = new QSpinBox(on);
    // The special text stands in for the lowest value, so 0 reads as "Never" and 15 as "15
    // minutes". Raising the minimum would move "Never" to another number.
    f_lock_minutes->setRange(0, 240);
    f_lock_minutes->setSuffix(QStringLiteral(" minutes"));
    f_lock_minutes->setSpecialValueText(QStringLiteral("Never"));
    f_lock_minutes->setAccessibleName(QStringLiteral("Lock a desk left idle after"));
    lock_label->setBuddy(f_lock_minutes);
    lock_row->addWidget(lock_label);
    lock_row->addWidget(f_lock_minutes);
    lock_row->addStretch();
    on_layout->addLayout(lock_row);
    auto* date_row = new QHBoxLayout();
    f_lock_kind = new QComboBox(on);
    // The positions carry meaning: 0 is no lock, 1 a date and 2 a number of days. The handler
    // below, _reload() and _set_lock() test these numbers, so a new entry in between would break
    // them.
    f_lock_kind->addItems({QStringLiteral("No lock date"), QStringLiteral("Visits before a date"),
                           QStringLiteral("All but the last days")});
    f_lock_kind->setAccessibleName(QStringLiteral("Lock date"));
    // Starts at the first day of this month: on the 17th, 1 - 17 = -16 days leads back to the 1st.
    f_lock_date = new QDateEdit(calendar::today().addDays(1 - calendar::today().day()), on);
    f_lock_date->setCalendarPopup(true);
    f_lock_date->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    f_lock_date->setAccessibleName(QStringLiteral("Locked before"));
    f_lock_days = new QSpinBox(on);
    f_lock_days->setRange(1, 3650);
    f_lock_days->setValue(7);
    f_lock_days->setSuffix(QStringLiteral(" days"));
    f_lock_days->setAccessibleName(QStringLiteral("Days open to changes"));
    btn_set_lock = new QPushButton(QStringLiteral("Set Lock"), on);
    auto* lock_date_label = new QLabel(QStringLiteral("Lock date:"), on);
    lock_date_label->setBuddy(f_lock_kind);
    for (QWidget* w : std::initializer_list<QWidget*>{lock_date_label, f_lock_kind, f_lock_date, f_lock_days,
                                                      btn_set_lock})
        date_row->addWidget(w);
    date_row->addStretch();
    on_layout->addLayout(date_row);
    lbl_lock = new QLabel(on);
    lbl_lock->setWordWrap(true);
    on_layout->addWidget(lbl_lock);
    connect(f_lock_kind, &QComboBox::currentIndexChanged, this, [this](int kind) {
        f_lock_date->setVisible(kind == 1);
        f_lock_days->setVisible(kind == 2);
    });
    connect(btn_set_lock, &QPushButton::clicked, this, actions::guarded(this, [this] { _set_lock(); }));
    auto* roles = new QLabel(roles_described(), on);
    roles->setWordWrap(true);
    on_layout->addWidget(roles);
    pages->addWidget(on);

    auto* close_row = new QHBoxLayout();
    close_row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close_row->addWidget(close);
    layout->addLayout(close_row);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    connect(btn_turn_on, &QPushButton::clicked, this, actions::guarded(this, [this] { _turn_on(); }));
    connect(btn_add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add(); }));
    connect(btn_edit, &QPushButton::clicked, this, actions::guarded(this, [this] { _edit(); }));
    connect(btn_reset, &QPushButton::clicked, this, actions::guarded(this, [this] { _reset_password(); }));
    connect(btn_deactivate, &QPushButton::clicked, this, actions::guarded(this, [this] { _deactivate(); }));
    // Saved when editing ends, not at each step of the value. The signal also comes when the focus
    // merely leaves the field, so the stored minutes are compared first and written only if they
    // differ.
    connect(f_lock_minutes, &QSpinBox::editingFinished, this, actions::guarded(this, [this] {
                waiting::run(this, waiting::saving(), [minutes = f_lock_minutes->value()] {
                    if (minutes != staff_store::lock_minutes()) staff_store::set_lock_minutes(minutes);
                });
            }));
    _reload();
}

// Reads what the page needs in one waiting step, then fills the widgets and sets which of them the
// signed-in person may use. It runs after changes to the staff and after sign-in is turned on, and
// keeps the selected person selected.
void StaffDialog::_reload() {
    // What one reload takes from the store. With sign-in off the reading stops after `on`, and the
    // other fields keep their defaults, which nothing below then uses.
    struct Read {
        bool on = false;
        std::vector<staff_store::Member> people;
        int lock_minutes = 0;
        staff::LockRule rule;
    };
    // Before the dialog shows, the window it opens over waits.
    QWidget* waits = isVisible() || !parentWidget() ? this : parentWidget();
    const Read read = waiting::run(waits, waiting::reading(), [] {
        Read r;
        r.on = staff_store::sign_in_on();
        if (!r.on) return r;
        r.people = staff_store::members();
        r.lock_minutes = staff_store::lock_minutes();
        r.rule = staff_store::lock_rule();
        return r;
    });
    const bool on = read.on;
    pages->setCurrentIndex(on ? 1 : 0);
    btn_turn_on->setDefault(!on);
    if (!on) {
        btn_turn_on->setFocus();
        return;
    }
    // Taken before the cells are replaced, since the id is stored in them. It finds the same
    // person again even if the list is now longer or in another order.
    const qint64 selected = _selected_id();
    const auto& people = read.people;
    table->setRowCount(static_cast<int>(people.size()));
    for (int row = 0; row < static_cast<int>(people.size()); ++row) {
        const staff_store::Member& m = people[static_cast<std::size_t>(row)];
        const QString last = m.last_sign_in.isValid()
                                 ? m.last_sign_in.toString(QStringLiteral("dd-MM-yyyy HH:mm"))
                                 : QStringLiteral("\u2014");
        const QStringList cells = {m.name, staff::role_name(m.role), last,
                                   m.active ? QStringLiteral("Yes") : QStringLiteral("No")};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // The id goes into every cell of the row, so it can be read from whichever column an
            // index points to.
            item->setData(Qt::UserRole, m.id);
            table->setItem(row, column, item);
        }
        if (m.id == selected) table->selectRow(row);
    }
    f_lock_minutes->setValue(read.lock_minutes);
    const staff::LockRule& rule = read.rule;
    // Days come before a date if a rule holds both. A rule with days = 7 gives 2, one with only a
    // date gives 1, and an empty rule gives 0.
    f_lock_kind->setCurrentIndex(rule.days ? 2 : rule.before ? 1 : 0);
    // Set here as well as in the combo box's handler: when the index stays the same no signal
    // comes, as on the first load with no lock date, and both fields would show.
    f_lock_date->setVisible(f_lock_kind->currentIndex() == 1);
    f_lock_days->setVisible(f_lock_kind->currentIndex() == 2);
    // A part the rule lacks leaves its field alone, so the starting date or the 7 days remain
    // there to choose from.
    if (rule.before) f_lock_date->setDate(*rule.before);
    if (rule.days) f_lock_days->setValue(*rule.days);
    _show_lock();
    // Two separate permissions: the lock date controls follow set_lock_date, while the staff
    // buttons and the idle minutes follow manage_staff. An empty answer means allowed; otherwise
    // the text becomes the tooltip that says why not.
    const QString why_lock = staff::why_not(staff::Operation::set_lock_date);
    for (QWidget* w : std::initializer_list<QWidget*>{f_lock_kind, f_lock_date, f_lock_days, btn_set_lock}) {
        w->setEnabled(why_lock.isEmpty());
        w->setToolTip(why_lock);
    }
    const QString why = staff::why_not(staff::Operation::manage_staff);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btn_add, btn_edit, btn_reset, btn_deactivate, f_lock_minutes}) {
        // This also gives btn_add its state back after _add() has disabled it.
        w->setEnabled(why.isEmpty());
        w->setToolTip(why);
    }
}

qint64 StaffDialog::_selected_id() const {
    // selectedRows() gives one index per selected row, in the first column, and its UserRole data
    // is the id that _reload() stored. Ids from the store are taken to be other than 0, which the
    // callers read as nothing to do.
    const auto rows = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? 0 : rows.first().data(Qt::UserRole).toLongLong();
}

void StaffDialog::_turn_on() {
    NewPasswordDialog ask(
        this, QStringLiteral("Turn on sign-in"),
        QStringLiteral("The clinic's owner signs in first. The owner manages the staff, restores "
                       "backups and sees the Access Log."),
        true);
    if (dialogs::exec(ask) != QDialog::Accepted) return;
    // Outer spaces go and inner runs become one: "  Ann   Lee " is stored as "Ann Lee".
    const QString name = ask.f_name->text().simplified();
    const QString password = ask.password;
    // Stays disabled while the job runs, so sign-in can't be turned on twice; both callbacks
    // enable it again.
    btn_turn_on->setEnabled(false);
    jobs_.run(
        this, [name, password] { return staff_store::turn_on(name, password); },
        [this](const staff_store::TurnedOn& on) {
            btn_turn_on->setEnabled(true);
            // The order matters. The requirement and the owner are set first, because listeners to
            // signed_in and the permission checks in _reload() read them. The recovery code comes
            // last, over a page that already shows the staff.
            staff::set_sign_in_required(true);
            staff::set_signed_in(on.owner);
            Q_EMIT signed_in();
            _reload();
            _show_recovery_code(on.recovery_code);
        },
        [this](const std::exception_ptr& failure) {
            btn_turn_on->setEnabled(true);
            // Thrown again once the button is back, so the failure is not swallowed here.
            std::rethrow_exception(failure);
        });
}

void StaffDialog::_show_recovery_code(const QString& code) {
    recovery::show_code(this, code);
}

void StaffDialog::_add() {
    MemberDialog ask(this, true);
    if (dialogs::exec(ask) != QDialog::Accepted) return;
    // The job can still be running when this function has returned and `ask` is gone, so it gets
    // copies of the fields.
    const QString name = ask.name();
    const staff::Role role = ask.role();
    const QString password = ask.password;
    // Neither callback enables the button directly: both call _reload(), which does so if the role
    // allows it. Without the reload on failure it would stay disabled.
    btn_add->setEnabled(false);
    jobs_.run(
        this, [name, role, password] { return staff_store::add(name, role, password); },
        [this](qint64) { _reload(); },
        [this](const std::exception_ptr& failure) {
            _reload();
            std::rethrow_exception(failure);
        });
}

void StaffDialog::_edit() {
    const qint64 id = _selected_id();
    if (id == 0) return;
    // The person is read again from the store, so the dialog opens with the current name and role,
    // not with the table's text. If the id is no longer there, the loop ends and nothing is
    // changed.
    for (const staff_store::Member& m : members(this)) {
        if (m.id != id) continue;
        MemberDialog ask(this, false, m.name, m.role);
        if (dialogs::exec(ask) != QDialog::Accepted) return;
        waiting::run(this, waiting::saving(),
                     [id, name = ask.name(), role = ask.role()] { staff_store::edit(id, name, role); });
        _reload();
        return;
    }
}

void StaffDialog::_reset_password() {
    const qint64 id = _selected_id();
    if (id == 0) return;
    NewPasswordDialog ask(this, QStringLiteral("Reset Password"),
                          QStringLiteral("The new password works from the next sign-in."), false);
    if (dialogs::exec(ask) != QDialog::Accepted) return;
    const QString password = ask.password;
    // The table shows nothing about passwords, so no reload follows.
    jobs_.run(
        this, [id, password] { staff_store::reset_password(id, password); }, [] {});
}

void StaffDialog::_deactivate() {
    const qint64 id = _selected_id();
    if (id == 0) return;
    // The name is only for the question; the store is given the id.
    QString name;
    for (const staff_store::Member& m : members(this))
        if (m.id == id) name = m.name;
    if (dialogs::destructive_question(this, QStringLiteral("Deactivate"),
                                      QStringLiteral("Deactivate %1? They can no longer sign in; their name "
                                                     "stays on what they did.")
                                          .arg(name)) != QMessageBox::Yes)
        return;
    waiting::run(this, waiting::saving(), [id] { staff_store::deactivate(id); });
    _reload();
}

// Fills at most one part of the rule: kind 1 sets `before`, kind 2 sets `days` (7, say), and kind
// 0 leaves both empty, which saves a rule without a lock.
void StaffDialog::_set_lock() {
    staff::LockRule rule;
    if (f_lock_kind->currentIndex() == 1) rule.before = f_lock_date->date();
    if (f_lock_kind->currentIndex() == 2) rule.days = f_lock_days->value();
    waiting::run(this, waiting::saving(), [rule] { staff_store::set_lock_rule(rule); });
    _show_lock();
}

// The label goes by staff::lock_date() and not by the fields above it, which may hold a choice
// that "Set Lock" has not saved yet.
void StaffDialog::_show_lock() {
    const auto before = staff::lock_date();
    lbl_lock->setText(before ? QStringLiteral("Changes to visits dated before %1 need the owner.")
                                   .arg(before->toString(QStringLiteral("dd-MM-yyyy")))
                             : QStringLiteral("No visits are locked."));
}
