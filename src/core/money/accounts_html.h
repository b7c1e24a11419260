#pragma once
// The day-end cash-up, the balances due and the printed change log as HTML
// text, in the style of the work-done reports (core/reports/report_html.h).

#include "core/money/accounts.h"
#include "core/store/row.h"

#include <QString>
#include <QStringList>

namespace accounts_html {

// `display_date` is DD-MM-YYYY.
QString render_cash_up(const QString& display_date, const accounts::CashUp& cash_up);

// The patients of accounts::balances_due; `display_date` (DD-MM-YYYY) is the day it was drawn up.
QString render_balances(const QString& display_date, const std::vector<accounts::Owing>& owing);

// The balances' columns, and the texts of their cells as the document shows
// them, for a table of the same list: OPD, Name, Mobile, Last Visit
// (DD-MM-YYYY), Balance (grouped in threes).
extern const QStringList BALANCE_COLUMNS;
QString balance_cell(const accounts::Owing& patient, int column);
// The total line's label ("Total (2 patients)") and the closing line's text
// ("Total Owed", two spaces apart, "₹ 3,800") without markup.
QString balances_total_label(qint64 patients);
QString total_owed_text(const money::Total& total);

// Lines of visit_changes::lines_between; `from` and `to` are DD-MM-YYYY.
// With `by` (sign-in on), a "By" column names who made each change, and
// `person` (when not empty) whose changes they are.
QString render_change_log(const QString& from, const QString& to, const Rows& lines, bool by = false,
                          const QString& person = QString());

}  // namespace accounts_html
