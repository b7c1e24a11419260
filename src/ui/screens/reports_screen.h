#pragma once
// The daily and monthly work-done reports, shown and printed.

#include "core/row.h"
#include "core/report_html.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QSpinBox;
class QTextBrowser;
class QWidget;

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    // Starts both reports; a database that cannot be opened leaves the constructor.
    explicit ReportDialog(QWidget* parent = nullptr);

    static const QStringList MONTHS;

    QDateEdit* daily_date = nullptr;
    QTextBrowser* daily_browser = nullptr;
    QComboBox* month_combo = nullptr;
    QSpinBox* year_spin = nullptr;
    QTextBrowser* monthly_browser = nullptr;

    void _build_ui();
    QWidget* _daily_tab();
    QWidget* _monthly_tab();
    void _gen_daily();
    void _gen_monthly();
    static QString _render_daily(const QString& display_date, const Rows& rows);
    static QString _render_monthly(int year, const QString& month_name, const Rows& rows,
                                   const QString& doctor);
    void _print_report(QTextBrowser* browser);

protected:
    void showEvent(QShowEvent* event) override;
};
