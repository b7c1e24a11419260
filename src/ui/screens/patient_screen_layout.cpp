// The patient file's widgets, laid out once when the screen is built.
#include "core/calendar.h"
#include "core/dates.h"
#include "ui/actions.h"
#include "ui/screens/alert_strip.h"
#include "ui/screens/patient_images.h"
#include "ui/screens/patient_screen.h"
#include "ui/staff/role_gate.h"
#include "ui/xray/sensor_bar.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace patient_screen::columns;

namespace {

// Builds the patient screen's widget tree: small helpers make styled labels, fields and coloured
// bars, and _build_ui stacks the header, twin bar, recall bar, a splitter of visits and images,
// and the totals strip from top to bottom. Widgets needed after building are kept in members such
// as h_name, work_table and gallery_layout, while the rest live on through their layouts and Qt
// parents. Buttons and change signals lead to the screen's own methods through the actions guard.
// Patient data is not read here, so fields start empty, totals start at zero and the entry row
// starts with today's date.
const QString caption_style = QStringLiteral("color: white; background: transparent; font-size: 15px;");
const QString value_style =
    QStringLiteral("background: white; border: none; padding: 1px 3px; font-size: 15px;");
const QString editable_style =
    QStringLiteral("background: #fffde7; border: 1px solid #aaa; padding: 1px 3px; font-size: 15px;");
const QString entry_style = QStringLiteral("font-size: 17px;");

// The label comes back without a parent. Adding it to a widget's layout gives it one, so a caller
// that does not place it must delete it; header_field and entry work the same way.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(caption_style);
    return label;
}

// One flag sets both behaviour and colour, so a cream field takes typing and a white one is
// read-only. The width is only an upper limit, and the layout may still shrink the field.
QLineEdit* header_field(bool editable, int max_width) {
    auto* field = new QLineEdit;
    field->setReadOnly(!editable);
    field->setStyleSheet(editable ? editable_style : value_style);
    field->setMaximumWidth(max_width);
    return field;
}

QLineEdit* entry(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(entry_style);
    return field;
}

// Returns the frame and hands its row back through `layout`, overwriting whatever the caller's
// pointer held. The row belongs to the frame, so widgets added to it become the frame's children
// and go with it. The fixed height includes the margins: 38 with 2 above and 2 below leaves 34 for
// the contents.
QFrame* bar(const QString& style, int height, const QMargins& margins, int spacing, QHBoxLayout*& layout) {
    auto* frame = new QFrame;
    // A style without a selector also reaches the child widgets. That is why captions set a
    // transparent background and value fields a white one: otherwise they would take the bar's
    // colour.
    frame->setStyleSheet(style);
    frame->setFixedHeight(height);
    layout = new QHBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return frame;
}

}  // namespace

void PatientScreen::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);
    _build_header(root);
    _build_twin_bar(root);
    _build_recall_bar(root);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setHandleWidth(4);
    splitter->addWidget(_build_visit_area());
    splitter->addWidget(_build_image_pane());
    // These act as proportions once the splitter has its real width: 720 of 1040 gives the visits
    // about 69 percent and the images the rest, within the minimum widths.
    splitter->setSizes({720, 320});
    // The splitter is the row given a stretch factor here, so added window height goes to the
    // visits and images while the fixed-height bars stay as they are.
    root->addWidget(splitter, 1);

    _build_totals(root);
}

void PatientScreen::_build_header(QVBoxLayout* root) {
    QHBoxLayout* row = nullptr;
    root->addWidget(bar(QStringLiteral("background-color: #4472c4;"), 38, QMargins(6, 2, 6, 2), 8, row));

    h_id = header_field(false, 40);
    h_name = header_field(false, 180);
    // Of the six fields in this row, age and mobile are the ones that take typing.
    h_age = header_field(true, 40);
    h_sex = header_field(false, 72);
    h_dob = header_field(false, 85);
    h_mobile = header_field(true, 120);

    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setMaximumWidth(55);
    save->setStyleSheet(QStringLiteral(
        "font-size: 13px; background: #27ae60; color: white; border: 1px solid #1e8449; padding: 2px 8px;"));
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save_header_changes(); }));

    auto* back = new QPushButton(QStringLiteral("\u2190 Back"));
    back->setMaximumWidth(80);
    back->setStyleSheet(QStringLiteral("font-size: 14px;"));
    connect(back, &QPushButton::clicked, this, actions::guarded(this, [this] { _go_back(); }));

    h_status = new QComboBox;
    h_status->addItems({QStringLiteral("Open"), QStringLiteral("Closed")});
    h_status->setMaximumWidth(80);
    h_status->setStyleSheet(QStringLiteral("font-size: 15px;"));
    // Connected after addItems because the first item added to an empty combo becomes current and
    // emits this signal, which would call _update_status during the build. The signal also fires
    // when code changes the selection, so filling the combo from a loaded file reaches
    // _update_status unless signals are blocked.
    connect(h_status, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { actions::run_guarded(this, [&] { _update_status(text); }); });

    // Left-to-right order of the row. A null text means the widget gets no caption, as for the two
    // buttons, which carry their own words.
    const std::pair<const char*, QWidget*> items[] = {
        {"Id:", h_id},         {"Name:", h_name}, {"Age:", h_age}, {"Sex:", h_sex},      {"DOB:", h_dob},
        {"Mobile:", h_mobile}, {nullptr, save},   {nullptr, back}, {"Status:", h_status}};
    for (const auto& [text, widget] : items) {
        if (text) row->addWidget(caption(QString::fromLatin1(text)));
        row->addWidget(widget);
    }
    row->addStretch();
    alert_strip = new AlertStrip;
    root->addWidget(alert_strip);

    QHBoxLayout* history = nullptr;
    root->addWidget(bar(QStringLiteral("background-color: #f0f4fb; border-bottom: 1px solid #b0c4de;"), 30,
                        QMargins(8, 2, 8, 2), 6, history));
    auto* label = new QLabel(QStringLiteral("Medical History:"));
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px; background: transparent;"));
    history->addWidget(label);
    h_history = new QLineEdit;
    h_history->setStyleSheet(
        QStringLiteral("background: #fffde7; border: 1px solid #aaa; padding: 1px 4px; font-size: 13px;"));
    // The history field takes the width that the label and the buttons after it leave over.
    history->addWidget(h_history, 1);
    history->addWidget(_build_alerts_button());
    _build_file_actions(history);
}

QWidget* PatientScreen::_build_visit_area() {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* heading = new QLabel(QStringLiteral("Clinical Visit Records"));
    heading->setObjectName(QStringLiteral("section_header"));
    layout->addWidget(heading);

    // Starts with no rows. The labels below go by position while the widths go by the column
    // constants, so a moved or added column must be changed in both places.
    work_table = new QTableWidget(0, 5);
    work_table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    work_table->setObjectName(QStringLiteral("work_table"));
    work_table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"),
                                           QStringLiteral("Clinical Notes"), QStringLiteral("Fees"),
                                           QStringLiteral("Paid")});
    work_table->setAlternatingRowColors(true);
    work_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    work_table->setWordWrap(true);
    work_table->verticalHeader()->setDefaultSectionSize(32);
    work_table->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background-color: #4472c4; color: white; font-weight: bold; font-size: 17px; "
        "border: none; border-right: 1px solid #2f569b; border-bottom: 1px solid #2f569b; padding: 4px 6px; "
        "}"));
    work_table->setColumnWidth(DateCol, 115);
    work_table->setColumnWidth(TimeCol, 72);
    // Notes take what the other columns leave: 115 + 72 + 78 + 78 is 343, so a viewport 720 wide
    // gives the notes 377.
    work_table->horizontalHeader()->setSectionResizeMode(NotesCol, QHeaderView::Stretch);
    work_table->setColumnWidth(FeesCol, 78);
    work_table->setColumnWidth(PaidCol, 78);
    // cellChanged fires for cells set by code as well as for the user's edits, so code that fills
    // rows must block signals or be told apart in _on_cell_changed.
    connect(work_table, &QTableWidget::cellChanged, this,
            [this](int row, int col) { actions::run_guarded(this, [&] { _on_cell_changed(row, col); }); });
    layout->addWidget(work_table, 1);

    auto* add_row = new QHBoxLayout;
    new_date = entry(QStringLiteral("Date (DD-MM-YYYY)"));
    new_date->setMaximumWidth(130);
    // Remembers the date the program itself put in the field. While it is not empty, the user has
    // not typed over that date.
    _date_put = dates::to_dmy(calendar::today());
    new_date->setText(_date_put);
    // textEdited comes from the user's typing and not from setText, so the program can put in a
    // new date without losing the mark. Any typing clears it, even if the same date results.
    connect(new_date, &QLineEdit::textEdited, this, [this] { _date_put.clear(); });
    new_notes = entry(QStringLiteral("Clinical Notes"));
    new_fees = entry(QStringLiteral("Fees"));
    new_fees->setMaximumWidth(88);
    new_paid = entry(QStringLiteral("Paid"));
    new_paid->setMaximumWidth(88);
    new_mode = new QComboBox;
    // The empty first entry becomes current, so no payment mode is chosen until the user picks
    // one.
    new_mode->addItems({QString(), QStringLiteral("Cash"), QStringLiteral("UPI"), QStringLiteral("Card"),
                        QStringLiteral("Cheque")});
    new_mode->setMaximumWidth(100);
    new_mode->setStyleSheet(entry_style);
    auto* add = new QPushButton(QStringLiteral("+ Add Record"));
    add->setObjectName(QStringLiteral("btn_primary"));
    add->setStyleSheet(
        QStringLiteral("font-size: 17px; font-weight: bold; background-color: #4472c4; color: white; "
                       "border: 1px solid #2f569b;"));
    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add_record(); }));
    role_gate::gate(add, staff::Operation::add_visit);
    add_row->addWidget(new_date);
    add_row->addWidget(new_notes, 1);
    add_row->addWidget(new_fees);
    add_row->addWidget(new_paid);
    add_row->addWidget(new_mode);
    add_row->addWidget(add);
    layout->addLayout(add_row);

    auto* remove = new QPushButton(QStringLiteral("Delete Selected Record"));
    connect(remove, &QPushButton::clicked, this, actions::guarded(this, [this] { _delete_record(); }));
    role_gate::gate(remove, staff::Operation::delete_visit);
    auto* record_row = new QHBoxLayout;
    record_row->addWidget(remove, 1);
    // Each of these three calls appends to the same row, so their order is the order on screen,
    // after the delete button.
    _build_document_actions(record_row);
    _build_appointment_action(record_row);
    _build_chart_action(record_row);
    layout->addLayout(record_row);
    return area;
}

QWidget* PatientScreen::_build_image_pane() {
    auto* pane = new QWidget;
    pane->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);

    auto* heading = new QLabel(QStringLiteral("X-Rays / Images"));
    heading->setObjectName(QStringLiteral("section_header"));
    layout->addWidget(heading);

    auto* sensor = new SensorBar(this);
    // The signal names the patient the image was attached to, and the screen may show another by
    // then. With 15 open, an image for 12 causes no reload; with no patient open, the empty id
    // equals nothing and the signal is ignored too.
    connect(sensor, &SensorBar::attached, this, [this](qint64 patient_id) {
        if (_patient_id == patient_id) actions::run_guarded(this, [this] { _load_xray_gallery(); });
    });
    layout->addWidget(sensor);

    gallery_scroll = new QScrollArea;
    // The container follows the viewport's width. With the horizontal bar switched off, anything
    // wider than the pane would be cut off with no way to scroll to it.
    gallery_scroll->setWidgetResizable(true);
    gallery_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* container = new QWidget;
    // The container must have its layout before setWidget below; Qt does not show the contents
    // when the layout comes later.
    gallery_layout = new QVBoxLayout(container);
    gallery_layout->setSpacing(10);
    // Keeps a few images together at the top instead of spreading them over the pane's height.
    gallery_layout->setAlignment(Qt::AlignTop);
    gallery_scroll->setWidget(container);
    layout->addWidget(gallery_scroll, 1);
    _gallery = new patient_images::Gallery(gallery_scroll, gallery_layout, this);
    connect(_gallery, &patient_images::Gallery::finished, this, &PatientScreen::gallery_loaded);
    connect(_gallery, &patient_images::Gallery::open_requested, this,
            [this](const QString& path) { actions::run_guarded(this, [&] { _open_xray(path); }); });

    auto* add = new QPushButton(QStringLiteral("+ Add X-Ray / Image"));
    add->setObjectName(QStringLiteral("btn_primary"));
    add->setStyleSheet(
        QStringLiteral("font-size: 15px; font-weight: bold; background-color: #4472c4; color: white; "
                       "border: 1px solid #2f569b; padding: 4px;"));
    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add_xray_image(); }));
    layout->addWidget(add);

    auto* open = new QPushButton(QStringLiteral("Open Images Folder"));
    connect(open, &QPushButton::clicked, this, actions::guarded(this, [this] { _open_folder(); }));
    layout->addWidget(open);
    return pane;
}

void PatientScreen::_build_totals(QVBoxLayout* root) {
    QHBoxLayout* row = nullptr;
    root->addWidget(bar(QStringLiteral("background-color: #b0c4de; border-top: 1px solid #7f9db9;"), 32,
                        QMargins(8, 2, 8, 2), 24, row));
    lbl_fees = new QLabel(QStringLiteral("Fees: 0"));
    lbl_paid = new QLabel(QStringLiteral("Paid: 0"));
    lbl_balance = new QLabel(QStringLiteral("Balance: 0"));
    lbl_visits = new QLabel(QStringLiteral("0 Appointments"));
    // The four labels share one object name so that a single style rule can cover them. Looking
    // one up by that name is therefore ambiguous; use the members.
    for (QLabel* label : {lbl_fees, lbl_paid, lbl_balance, lbl_visits}) {
        label->setObjectName(QStringLiteral("summary"));
        row->addWidget(label);
    }
    row->addStretch();
}
