#pragma once
// Shows report documents in a text browser and prints them without holding
// the window: the documents are built, laid out and printed on worker threads
// (see report_layout.h), and the browser shows a new report once it is ready.

#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QTextBrowser;

namespace report_view {

// Replaces what the browser shows with the given HTML document; until the
// document is ready the browser keeps what it showed.
void show_html(QTextBrowser* browser, const QString& html);

// Runs `make_html` (a report's query and its document; it must touch no
// widget) on a report worker, then shows its result as show_html does. A
// report asked for later supersedes this one: only the last is shown, and only
// its failure is reported (an "Error" box; the browser keeps what it showed).
void generate(QTextBrowser* browser, std::function<QString()> make_html);

// The HTML last given to show_html for this browser (empty before any).
QString html_of(const QTextBrowser* browser);

// True when the browser holds the last given document and, while it is
// visible, a layout for its present size; false while a report is being made.
bool is_current(const QTextBrowser* browser);

// For a browser on a page that is not shown yet: lays its report out for this
// viewport size ahead of time, so that it is ready when the page is shown.
void prepare(QTextBrowser* browser, QSize viewport);

// Prints the browser's last given document on the printer, at the size the
// browser shows it (see report_layout::print); the printing runs on a worker.
// Closing the dialog does not stop it, and a failure is still reported.
void print(QTextBrowser* browser, std::unique_ptr<QPrinter> printer);

// For tests and benchmarks: runs the event loop until is_current (false on timeout).
bool wait_until_current(QTextBrowser* browser, int timeout_ms = 30000);
// For tests and benchmarks: waits until the browser's print jobs (and any other report job) have ended.
void wait_for_printing(QTextBrowser* browser);
// For tests and benchmarks: waits until no report job of any browser runs.
void wait_for_jobs();

}  // namespace report_view
