/*
 * Holds the look in two places: a general sheet, which picks widgets by class and object name, and
 * a short inline sheet that dress_list_view sets on one view. The table colours are written out in
 * both, so a change to them has to be made twice to keep table widgets and list views alike. The
 * header declares both strings extern; without that, a const at namespace scope would be visible
 * in this file only.
 */
#include "ui/styles.h"

#include <QHeaderView>
#include <QTableView>

// An object name makes a rule stronger than a plain class rule, so #btn_primary needs its own
// :disabled rule: without it a disabled primary button would keep its full blue. Between rules of
// equal strength the later wins, which is why :pressed follows :hover, as a pressed button is
// usually hovered too.
const QString STYLESHEET = QStringLiteral(R"(
QWidget {
    font-family: "Segoe UI", Arial, sans-serif;
    font-size: 15px;
    background-color: #dce6f1;
    color: #000000;
}
QMainWindow, QDialog {
    background-color: #dce6f1;
}

QLabel {
    background: transparent;
    color: #000000;
}
QLabel#section_header {
    background-color: #4472c4;
    color: white;
    font-weight: bold;
    font-size: 15px;
    padding: 4px 8px;
}

QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QDateEdit, QTimeEdit {
    background-color: #ffffff;
    border: 1px solid #7f9db9;
    padding: 3px 5px;
    font-size: 15px;
    selection-background-color: #4472c4;
    selection-color: white;
}
QLineEdit:focus, QTextEdit:focus, QComboBox:focus {
    border: 1px solid #4472c4;
}

QPushButton {
    background-color: #dce6f1;
    border: 1px solid #7f9db9;
    padding: 4px 12px;
    min-height: 26px;
    font-size: 15px;
}
QPushButton:hover {
    background-color: #c5d5e8;
}
QPushButton:pressed {
    background-color: #b0c4de;
}
QPushButton#btn_primary {
    background-color: #4472c4;
    color: white;
    border: 1px solid #2f569b;
    font-weight: bold;
    font-size: 15px;
}
QPushButton#btn_primary:hover {
    background-color: #2f569b;
}
QPushButton:disabled {
    color: #8a8a8a;
    background-color: #eef1f5;
    border: 1px solid #b8c4d2;
}
QPushButton#btn_primary:disabled {
    color: #e8edf5;
    background-color: #9fb3d9;
    border: 1px solid #8aa0c8;
}

QTableWidget {
    background-color: #ffffff;
    alternate-background-color: #eef3fb;
    gridline-color: #b0c4de;
    selection-background-color: #4472c4;
    selection-color: white;
    border: 1px solid #7f9db9;
    font-size: 14px;
}
QTableWidget::item {
    padding: 3px 5px;
}
QHeaderView::section {
    background-color: #4472c4;
    color: white;
    font-weight: bold;
    font-size: 14px;
    border: none;
    border-right: 1px solid #2f569b;
    border-bottom: 1px solid #2f569b;
    padding: 4px 6px;
}

QGroupBox {
    border: 1px solid #7f9db9;
    border-radius: 0px;
    margin-top: 8px;
    background-color: #dce6f1;
    font-size: 15px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 4px;
    color: #000000;
    font-weight: bold;
}

QScrollBar:vertical {
    background: #dce6f1;
    width: 16px;
}
QScrollBar::handle:vertical {
    background: #7f9db9;
    min-height: 24px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    background: #b0c4de;
    height: 16px;
}

QStatusBar {
    background-color: #b0c4de;
    color: #000000;
    font-size: 14px;
}

QLabel#summary {
    font-weight: bold;
    font-size: 15px;
    color: #000080;
    background: transparent;
}

QTextBrowser {
    background-color: #ffffff;
    border: 1px solid #7f9db9;
    font-size: 14px;
}

QTableWidget#work_table {
    font-size: 17px;
}
)");

// The QTableWidget rules above do not reach a plain QTableView, which is its base class, so this
// sheet names QTableView itself.
const QString TABLE_VIEW_STYLE = QStringLiteral(
    "QTableView { background-color: #ffffff; alternate-background-color: #eef3fb; gridline-color: #b0c4de;"
    " selection-background-color: #4472c4; selection-color: white; border: 1px solid #7f9db9;"
    " font-size: 14px; }");

void dress_list_view(QTableView* view) {
    view->setStyleSheet(TABLE_VIEW_STYLE);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Text too long for its cell is cut short, as a second line would not fit the fixed row
    // height.
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Though hidden, the vertical header still sets the row heights. Fixed keeps it from measuring
    // contents, so each row is 28 pixels.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(28);
}
