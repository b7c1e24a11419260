/*
 * Shows the patient register as a table searched while typing, beside a form that registers new
 * patients. Each change in the search box reloads the list, directly from the database or, with a
 * clinic server active, through a background job that answers later. Both ways end in _fill_table,
 * which keeps the patient's id on the first cell of the row, where _open_patient reads it back.
 * Saving registers the patient, clears the form, reloads the list and passes the new id to the
 * navigator.
 */
#include "ui/screens/search_screen.h"

#include "core/dates.h"
#include "core/money/money_text.h"
#include "core/photos/registration.h"
#include "core/store/database.h"
#include "core/store/models.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/background.h"
#include "ui/navigator.h"
#include "ui/screens/search_keys.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <limits>
#include <optional>

namespace search_screen {

QString _fmt_date(const QVariant& value) {
    if (value.isNull()) return {};
    const QString text = value.toString();
    if (text.isEmpty()) return {};
    // A stored "2024-03-05 10:20" is cut to "2024-03-05" and shown as 05-03-2024. When those ten
    // characters are no date, the uncut text is returned.
    if (const auto date = dates::read_ymd(text.left(10))) return dates::to_dmy(*date);
    return text;
}

}  // namespace search_screen

namespace {

using search_screen::_fmt_date;

// "01-01-{year}" for an age typed by hand; no value when the age does not read.
std::optional<QString> first_of_january_for_age(const QString& age_text) {
    const auto age = money::read_whole_number(age_text.trimmed());
    if (!age) return std::nullopt;
    const qint64 this_year = QDate::currentDate().year();
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    // The limits are shifted by the age instead of subtracting first, because a signed subtraction
    // that overflows is undefined. For the lowest qint64 as age, highest + age is -1, which this
    // year exceeds, so there is no value. An age of -5 is still accepted and gives a year five
    // years ahead.
    if ((*age < 0 && this_year > highest + *age) || (*age > 0 && this_year < lowest + *age))
        return std::nullopt;  // no year can be written for such an age
    // In 2025 an age of 40 gives 01-01-1985. On the first of January the birthday has been reached
    // on whatever day of the year this runs, so counting the years back gives the typed age again.
    return QStringLiteral("01-01-") + QString::number(this_year - *age);
}

// Keeps the table from repainting and re-sorting while it is refilled.
class TableRefill {
public:
    explicit TableRefill(QTableWidget* table) : table_(table), sorting_(table->isSortingEnabled()) {
        // With sorting on, writing a cell of the sorted column can move its row at once, and the
        // cells written after it would land on another patient's row.
        table_->setSortingEnabled(false);
        table_->setUpdatesEnabled(false);
    }
    ~TableRefill() {
        table_->setUpdatesEnabled(true);
        // The table gets back the sorting it had before, so a table that was not sorted does not
        // become so.
        table_->setSortingEnabled(sorting_);
    }
    // A copy would restore the table a second time, possibly while another refill is still
    // running.
    TableRefill(const TableRefill&) = delete;
    TableRefill& operator=(const TableRefill&) = delete;

private:
    QTableWidget* table_;
    bool sorting_;
};

// Sets a cell's text, reusing the item that is already there.
QTableWidgetItem* set_cell(QTableWidget* table, int row, int column, const QString& text) {
    // A reused item keeps its other data, such as the user role and the tooltip, so a caller that
    // sets these must set them again at each refill. A new item belongs to the table once setItem
    // has taken it.
    if (QTableWidgetItem* item = table->item(row, column)) {
        item->setText(text);
        return item;
    }
    auto* item = new QTableWidgetItem(text);
    table->setItem(row, column, item);
    return item;
}

}  // namespace

SearchScreen::SearchScreen(QWidget* parent) : QWidget(parent) {
    // The widgets come first: the key filter is attached to them, and load_patients reads the
    // search box and fills the table.
    _build_ui();
    search_keys::install(this);
    load_patients();
}

void SearchScreen::_build_ui() {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(6);

    auto* left = new QVBoxLayout();
    left->setSpacing(4);
    auto* search_row = new QHBoxLayout();
    auto* header = new QLabel(QStringLiteral("SEARCH"), this);
    header->setObjectName(QStringLiteral("section_header"));
    search_row->addWidget(header);
    search_input = new QLineEdit(this);
    search_input->setPlaceholderText(QStringLiteral("Name or Mobile..."));
    search_row->addWidget(search_input, 1);
    left->addLayout(search_row);

    table = new QTableWidget(this);
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    table->setObjectName(QStringLiteral("patient_table"));
    table->setColumnCount(6);
    table->setHorizontalHeaderLabels({QStringLiteral("OPD ID"), QStringLiteral("Date"),
                                      QStringLiteral("Name"), QStringLiteral("Sex"), QStringLiteral("Visits"),
                                      QStringLiteral("Mobile")});
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // By default a double click would open a cell editor, while here it has to open the patient's
    // file.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    columns->setStretchLastSection(true);
    table->setColumnWidth(0, 60);
    table->setColumnWidth(1, 110);
    table->setColumnWidth(3, 50);
    table->setColumnWidth(4, 50);
    left->addWidget(table, 1);
    root->addLayout(left, 3);

    auto* form_box = new QGroupBox(QStringLiteral("New Patient"), this);
    form_box->setMinimumWidth(220);
    form_box->setMaximumWidth(260);
    auto* form = new QVBoxLayout(form_box);
    form->setSpacing(4);

    form->addWidget(new QLabel(QStringLiteral("Name:"), form_box));
    f_name = new QLineEdit(form_box);
    f_name->setPlaceholderText(QStringLiteral("Full Name"));
    form->addWidget(f_name);

    auto* dob_row = new QHBoxLayout();
    dob_row->addWidget(new QLabel(QStringLiteral("DOB"), form_box));
    f_dob = new QLineEdit(form_box);
    f_dob->setPlaceholderText(QStringLiteral("DD-MM-YYYY"));
    dob_row->addWidget(f_dob);
    dob_row->addWidget(new QLabel(QStringLiteral("Age"), form_box));
    f_age = new QLineEdit(form_box);
    f_age->setPlaceholderText(QStringLiteral("Yrs"));
    f_age->setMaximumWidth(45);
    dob_row->addWidget(f_age);
    form->addLayout(dob_row);

    form->addWidget(new QLabel(QStringLiteral("Sex:"), form_box));
    f_sex = new QComboBox(form_box);
    f_sex->addItems({QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("Other")});
    form->addWidget(f_sex);

    form->addWidget(new QLabel(QStringLiteral("Mobile:"), form_box));
    f_mobile = new QLineEdit(form_box);
    f_mobile->setPlaceholderText(QStringLiteral("Mobile"));
    form->addWidget(f_mobile);

    form->addWidget(new QLabel(QStringLiteral("Address:"), form_box));
    f_address = new QTextEdit(form_box);
    f_address->setTabChangesFocus(true);  // Tab goes to the next field, as in every form
    f_address->setPlaceholderText(QStringLiteral("Address"));
    f_address->setMaximumHeight(60);
    form->addWidget(f_address);

    form->addWidget(new QLabel(QStringLiteral("Medical History:"), form_box));
    f_history = new QTextEdit(form_box);
    f_history->setTabChangesFocus(true);
    f_history->setPlaceholderText(QStringLiteral("Medical History"));
    f_history->setMaximumHeight(70);
    form->addWidget(f_history);

    photo_label = new QLabel(QStringLiteral("No Photo"), form_box);
    photo_label->setFixedSize(80, 80);
    photo_label->setAlignment(Qt::AlignCenter);
    photo_label->setStyleSheet(QStringLiteral("border: 1px solid #7f9db9; background: white;"));
    form->addWidget(photo_label, 0, Qt::AlignHCenter);

    auto* add_photo = new QPushButton(QStringLiteral("Add Photo"), form_box);
    form->addWidget(add_photo);
    form->addStretch();
    auto* save = new QPushButton(QStringLiteral("New Patient File"), form_box);
    save->setObjectName(QStringLiteral("btn_primary"));
    form->addWidget(save);
    root->addWidget(form_box);

    connect(search_input, &QLineEdit::textChanged, this, actions::guarded(this, [this] { load_patients(); }));
    connect(table, &QTableWidget::doubleClicked, this,
            [this](const QModelIndex& index) { actions::run_guarded(this, [&] { _open_patient(index); }); });
    connect(f_dob, &QLineEdit::textChanged, this, actions::guarded(this, [this] { _on_dob_changed(); }));
    connect(f_age, &QLineEdit::textChanged, this, actions::guarded(this, [this] { _on_age_changed(); }));
    connect(add_photo, &QPushButton::clicked, this, actions::guarded(this, [this] { _pick_photo(); }));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save_new_patient(); }));
}

namespace {

// On the clinic server the register's searches run here: a server slow to
// answer never holds the window. The application owns them, so that a window
// that goes does not wait for an answer.
background::Jobs& searches() {
    // Created by the first search that goes to a server and shared by the later ones, whichever
    // screen asks.
    static auto* jobs = new background::Jobs(QCoreApplication::instance(), 2);
    return *jobs;
}

}  // namespace

void SearchScreen::load_patients() {
    // The query runs first, so a failing one leaves the list as it was.
    const QString query = search_input->text().trimmed();
    // Without a server the table is filled before this returns. With one, the old rows stay on
    // show until the answer arrives.
    if (!server::active()) return _fill_table(database::search_patients(query));
    // Only the answer to the latest text counts, and only its failure is shown.
    _search.run(
        searches(), this, [query] { return database::search_patients(query); },
        [this](const Rows& rows) { _fill_table(rows); });
}

void SearchScreen::_fill_table(const Rows& rows) {
    const TableRefill refill(table);
    const int count = static_cast<int>(rows.size());
    // Surplus rows go with their items, and added rows start without any, so set_cell creates
    // items only where there were none.
    table->setRowCount(count);
    for (int r = 0; r < count; ++r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        const qint64 id = row.integer(QStringLiteral("id"));
        const QString opd = row.text(QStringLiteral("opd_no"));
        // A patient without an OPD number is listed by id: with id 17 and an empty opd_no the cell
        // shows 17.
        QTableWidgetItem* first = set_cell(table, r, 0, opd.isEmpty() ? QString::number(id) : opd);
        // The id is stored apart from the text, because the text may be the OPD number and would
        // then not identify the record.
        first->setData(Qt::UserRole, id);
        set_cell(table, r, 1, _fmt_date(row.value(QStringLiteral("created_date"))));
        // The columns that a long value outgrows show it whole in a tooltip.
        QTableWidgetItem* name = set_cell(table, r, 2, row.text(QStringLiteral("name")));
        set_cell(table, r, 3, row.text(QStringLiteral("sex")));
        set_cell(table, r, 4, QString::number(row.integer(QStringLiteral("visits"))));
        QTableWidgetItem* mobile = set_cell(table, r, 5, row.text(QStringLiteral("mobile")));
        for (QTableWidgetItem* item : {first, name, mobile}) item->setToolTip(item->text());
    }
}

void SearchScreen::_open_patient(const QModelIndex& index) {
    if (!index.isValid()) return;
    // Whichever column was clicked, the id is on column 0 of the same row. It is read from the
    // item, so it stays right when the rows are sorted differently.
    const QTableWidgetItem* first = table->item(index.row(), 0);
    if (!first) return;
    if (Navigator* nav = navigator_of(this)) nav->open_patient(first->data(Qt::UserRole).toLongLong());
}

void SearchScreen::_on_dob_changed() {
    const auto dob = dates::read_dmy(f_dob->text().trimmed().left(10));
    // This runs at each keystroke, so a half-typed date is normal; the age is left alone until the
    // date reads.
    if (!dob) return;
    // Without the block, the new age would run _on_age_changed, which would replace a typed
    // 15-08-1990 with the first of January of a year worked out from the age.
    const QSignalBlocker block(f_age);
    f_age->setText(QString::number(dates::age_years(*dob, QDate::currentDate())));
}

void SearchScreen::_on_age_changed() {
    const auto dob_text = first_of_january_for_age(f_age->text());
    // An age that does not read, as while the field is being emptied, leaves the date of birth as
    // it was.
    if (!dob_text) return;
    // The block stops _on_dob_changed from writing back into the age field while the user is still
    // typing there.
    const QSignalBlocker block(f_dob);
    f_dob->setText(*dob_text);
}

void SearchScreen::_pick_photo() {
    const QString path = dialogs::open_file(this, QStringLiteral("Select Photo"), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    // A cancelled dialog keeps the photo chosen earlier.
    if (path.isEmpty()) return;
    _selected_photo_path = path;
    const QPixmap picture(path);
    if (picture.isNull()) {
        photo_label->clear();
        return;
    }
    // The picture is fitted inside the 80 by 80 label without distortion: 1600 by 1200 becomes 80
    // by 60.
    photo_label->setPixmap(picture.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void SearchScreen::_save_new_patient() {
    const QString name = f_name->text().trimmed();
    // The name is the one field that must be filled; the check comes before anything is read from
    // the others or stored.
    if (name.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Required"), QStringLiteral("Patient name is required."));
        return;
    }

    QString dob_text = f_dob->text().trimmed();
    // Typing an age normally fills the date of birth at once. This covers a date emptied
    // afterwards while the age still stands; a date that is present wins over the age.
    if (dob_text.isEmpty() && !f_age->text().trimmed().isEmpty())
        dob_text = first_of_january_for_age(f_age->text()).value_or(QString());
    std::optional<QString> dob;
    if (!dob_text.isEmpty()) {
        const QString head = dob_text.left(10);
        // The form's own day-first order is tried first, then year-first, so both 05-03-1990 and
        // 1990-03-05 are accepted. With no date typed, dob stays without a value.
        auto date = dates::read_dmy(head);
        if (!date) date = dates::read_ymd(head);
        if (date) dob = dates::to_iso(*date);
    }

    // The photo's format is read here, where the image decoders are; the
    // registration itself (all or nothing) is the core's.
    std::optional<registration::Photo> photo;
    // Null, not merely empty, is the mark for no photo; _clear_form puts the path back to null for
    // this test.
    if (!_selected_photo_path.isNull())
        photo = registration::Photo{_selected_photo_path, QImageReader::imageFormat(_selected_photo_path)};
    const Patient patient{
        .name = name,
        .dob = dob,
        .sex = f_sex->currentText(),
        .mobile = f_mobile->text().trimmed(),
        .address = f_address->toPlainText().trimmed(),
        .medical_history = f_history->toPlainText().trimmed(),
        .status = QStringLiteral("Open"),
    };
    // On the server the registration runs on a worker while the window waits.
    const qint64 id = waiting::run(
        this, waiting::saving(), [patient, photo] { return registration::register_patient(patient, photo); });

    // An exception leaving the registration skips these steps, so the form keeps what was typed
    // for another try. The list is reloaded before the navigator is asked to open the new file.
    _clear_form();
    load_patients();
    if (Navigator* nav = navigator_of(this)) nav->open_registered(id);
}

void SearchScreen::_clear_form() {
    f_name->clear();
    {
        // Both fields are silenced before either is emptied, so that neither handler works on a
        // pair that is only half cleared.
        const QSignalBlocker block_dob(f_dob);
        const QSignalBlocker block_age(f_age);
        f_dob->clear();
        f_age->clear();
    }
    f_sex->setCurrentIndex(0);
    f_mobile->clear();
    f_address->clear();
    f_history->clear();
    photo_label->clear();
    photo_label->setText(QStringLiteral("No Photo"));
    _selected_photo_path = QString();
}
