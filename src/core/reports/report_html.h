#pragma once
// The daily and monthly work-done reports as HTML text: pure functions of the
// rows and the names they are given, so they can be checked without widgets.

#include "core/store/row.h"

#include <QString>
#include <QVariant>

namespace report_html {

// The style block that opens both documents.
extern const QString TABLE_CSS;

// Makes stored text safe to insert into a report: &, < and > become entities.
QString _esc(const QString& text);

// A stored visit date in the monthly report's short form DD-MM-YY; text that
// reads as no date comes back as its first 10 characters.
QString _fmt_short_date(const QVariant& value);

// An amount grouped in threes with commas ("1,234,567", "-500").
QString amount(qint64 value);

// `display_date` is DD-MM-YYYY; rows are those of get_daily_workdone.
QString render_daily(const QString& display_date, const Rows& rows);

// Rows are those of get_monthly_workdone; `doctor` is the configured doctor's name.
QString render_monthly(int year, const QString& month_name, const Rows& rows, const QString& doctor);

}  // namespace report_html
