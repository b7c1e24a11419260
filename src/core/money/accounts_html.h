#pragma once
// The day-end cash-up, the balances due and the printed change log as HTML
// text, in the style of the work-done reports (core/reports/report_html.h).

#include "core/money/accounts.h"
#include "core/store/row.h"

#include <QString>

namespace accounts_html {

// `display_date` is DD-MM-YYYY.
QString render_cash_up(const QString& display_date, const accounts::CashUp& cash_up);

// The patients of accounts::balances_due; `display_date` (DD-MM-YYYY) is the day it was drawn up.
QString render_balances(const QString& display_date, const std::vector<accounts::Owing>& owing);

// Lines of visit_changes::lines_between; `from` and `to` are DD-MM-YYYY.
QString render_change_log(const QString& from, const QString& to, const Rows& lines);

}  // namespace accounts_html
