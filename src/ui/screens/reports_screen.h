#pragma once
// The daily and monthly work-done reports, the day-end cash-up and the
// balances due, shown and printed.

#include "core/reports/report_html.h"
#include "core/store/row.h"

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
    QDateEdit* cash_up_date = nullptr;
    QTextBrowser* cash_up_browser = nullptr;
    QTextBrowser* balances_browser = nullptr;

    // The money tabs follow the two work-done tabs (money_tabs.cpp).
    static constexpr int CASH_UP_TAB = 2;
    static constexpr int BALANCES_TAB = 3;

    void _build_ui();
    QWidget* _daily_tab();
    QWidget* _monthly_tab();
    void _gen_daily();
    void _gen_monthly();
    static QString _render_daily(const QString& display_date, const Rows& rows);
    static QString _render_monthly(int year, const QString& month_name, const Rows& rows,
                                   const QString& doctor);
    void _print_report(QTextBrowser* browser);
    QWidget* _cash_up_tab();
    QWidget* _balances_tab();
    // Generates a money tab's report the first time the tab is opened.
    void _money_tab_opened(int index);
    void _gen_cash_up();
    void _gen_balances();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Whether each money tab's report has been asked for yet.
    bool _cash_up_asked = false;
    bool _balances_asked = false;
};
