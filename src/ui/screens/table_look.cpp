/*
 * Gives a table view a shared look for browsing: one style sheet, striped rows, whole-row
 * selection, no editing and no row numbers.
 */
#include "ui/screens/table_look.h"

#include <QHeaderView>
#include <QTableView>

namespace table_look {
namespace {

// The style sheet dresses table widgets; these views take the same look.
const QString TABLE_STYLE = QStringLiteral(
    "QTableView { background-color: #ffffff; alternate-background-color: #eef3fb; gridline-color: #b0c4de;"
    " selection-background-color: #4472c4; selection-color: white; border: 1px solid #7f9db9;"
    " font-size: 14px; }");

}  // namespace

void dress(QTableView* view) {
    view->setStyleSheet(TABLE_STYLE);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Fixed mode holds each row at the default section size, 28 pixels, so neither dragging nor
    // long cell text changes a row's height.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(28);
}

}  // namespace table_look
