#include "ui/screens/report_view.h"

#include "ui/actions.h"
#include "ui/background.h"
#include "ui/screens/report_layout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QThread>
#include <algorithm>
#include <functional>
#include <optional>

namespace report_view {
namespace {

using report_layout::DocSettings;
using report_layout::Twin;
using report_layout::TwinLayout;

// What the browser needs a layout for: which report, its defaults, its viewport.
struct Request {
    quint64 generation = 0;
    DocSettings settings;
    int viewport_width = 0;
    int viewport_height = 0;
    qreal narrow = 0;  // page width with the vertical scroll bar shown
    qreal wide = 0;    // and without it

    bool operator==(const Request&) const = default;
};

struct TwinResult {
    Request request;
    std::unique_ptr<Twin> twin;
};

struct ContentResult {
    quint64 generation = 0;
    DocSettings settings;
    std::unique_ptr<QTextDocument> doc;
};

// Report jobs run for seconds on a long month. Qt's own painting hands work to
// the global pool and waits for it, so they keep workers of their own, which
// outlive any dialog and finish before the program ends. A report asked for
// while an older one's query still runs does not wait for it: there are
// threads for both.
background::Jobs& report_jobs() {
    static auto* jobs =
        new background::Jobs(QCoreApplication::instance(), std::max(4, QThread::idealThreadCount()));
    return *jobs;
}

class ReportView final : public QObject {
public:
    explicit ReportView(QTextBrowser* browser) : QObject(browser), browser_(browser) {
        setObjectName(QStringLiteral("report_view"));
        browser->installEventFilter(this);
    }

    static ReportView* find(const QTextBrowser* browser) {
        return browser->findChild<ReportView*>(QStringLiteral("report_view"), Qt::FindDirectChildrenOnly);
    }

    // The query and the HTML of a report run on a worker like its layout. Only
    // the last report asked for is shown, and only its failure is reported.
    void generate(std::function<QString()> make_html) {
        const quint64 asked = ++asked_;
        report_jobs().run(
            this, std::move(make_html),
            [this, asked](const QString& html) {
                if (asked != asked_) return;  // a later report was asked for
                answered_ = asked;
                show(html);
            },
            [this, asked](const std::exception_ptr& failure) {
                if (asked != asked_) return;
                answered_ = asked;
                std::rethrow_exception(failure);  // to the guard
            });
    }

    void show_now(const QString& html) {
        answered_ = ++asked_;  // supersedes any report still being made
        show(html);
    }

    void show(const QString& html) {
        // The style sheet sets the browser's font when it is polished; build with that font.
        browser_->ensurePolished();
        html_ = html;
        ++generation_;
        next_twin_.reset();
        settings_ = report_layout::settings_of(*browser_->document(), *browser_);
        start_content();
        schedule_check();
    }

    const QString& html() const { return html_; }

    void prepare(QSize viewport) {
        hint_ = viewport;
        schedule_check();
    }

    bool current() const {
        if (answered_ != asked_) return false;
        if (generation_ == 0) return true;
        if (installed_ != generation_) return false;
        return !browser_->isVisible() || (shown_twin_ && fits(*shown_twin_, request_now()));
    }

    void print(std::function<QString()> make_html, std::unique_ptr<QPrinter> printer) {
        std::shared_ptr<QPrinter> shared(printer.release());
        // A print that fails says so, as any other action does, even when the
        // dialog has been closed meanwhile: then over the window it belonged to.
        QPointer<QWidget> dialog = browser_->window();
        QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        QObject* keeper = owner ? static_cast<QObject*>(owner) : QCoreApplication::instance();
        report_jobs().run(
            keeper,
            [make_html = std::move(make_html), settings = current_settings(), shared] {
                report_layout::print(make_html(), settings, *shared);
            },
            [] {},
            [dialog, window = QPointer<QWidget>(owner)](const std::exception_ptr& failure) {
                QWidget* parent = dialog && dialog->isVisible() ? dialog.data() : window.data();
                actions::report_failure(parent, actions::failure_message(failure),
                                        actions::failure_details(failure));
            });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == browser_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            schedule_check();
        return false;
    }

private:
    DocSettings current_settings() const {
        if (generation_ == 0) {  // nothing shown yet: the browser's own defaults
            browser_->ensurePolished();
            return report_layout::settings_of(*browser_->document(), *browser_);
        }
        return installed_ == generation_ && content_ ? report_layout::settings_of(*content_, *browser_)
                                                     : settings_;
    }

    // For a browser on a page not shown yet, `viewport` stands in for its own.
    Request request_for(QSize viewport, bool bar_shown) const {
        const int extent = browser_->verticalScrollBar()->sizeHint().width();
        const int width = viewport.width();
        return Request{.generation = generation_,
                       .settings = current_settings(),
                       .viewport_width = width,
                       .viewport_height = viewport.height(),
                       .narrow = qreal(qMax(0, bar_shown ? width : width - extent)),
                       .wide = qreal(bar_shown ? width + extent : width)};
    }

    Request request_now() const {
        return request_for(browser_->viewport()->size(),
                           browser_->verticalScrollBar()->isVisibleTo(browser_));
    }

    // What a layout is wanted for now; none while the browser is not shown nor expected.
    std::optional<Request> wanted() const {
        if (browser_->isVisible()) return request_now();
        if (hint_ && browser_->window()->isVisible()) return request_for(*hint_, false);
        return std::nullopt;
    }

    // A twin serves when it was made for this report and these defaults, and is
    // laid out at the page width the browser asks for now, or at the one it
    // settles on once it has shown or hidden its scroll bar for the twin's height.
    static bool fits(const TwinResult& result, const Request& request) {
        const Request& made_for = result.request;
        if (made_for.generation != request.generation || !(made_for.settings == request.settings))
            return false;
        const Twin& twin = *result.twin;
        const qreal settled =
            twin.size.toSize().height() > request.viewport_height ? request.narrow : request.wide;
        return twin.width == qreal(request.viewport_width) || twin.width == settled;
    }

    const Twin* twin_for(quint64 generation) const {
        if (generation != installed_ || !shown_twin_ || shown_twin_->request.generation != generation)
            return nullptr;
        return shown_twin_->twin.get();
    }

    void schedule_check() {
        if (check_queued_) return;
        check_queued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::QueuedConnection);
    }

    void check() {
        check_queued_ = false;
        if (generation_ == 0) return;
        const std::optional<Request> request = wanted();
        if (!request) return;
        const std::shared_ptr<TwinResult>& twin = installed_ == generation_ ? shown_twin_ : next_twin_;
        if (twin && fits(*twin, *request)) return;
        // One layout at a time per report; a later report does not wait for an older one.
        if (running_ && running_->generation == generation_) return;
        start_twin(*request);
    }

    void start_content() {
        QThread* gui = thread();
        report_jobs().run(
            this,
            [html = html_, generation = generation_, settings = settings_, gui] {
                return ContentResult{generation, settings, report_layout::build_content(html, settings, gui)};
            },
            [this](ContentResult content) { install(content); });
    }

    void start_twin(const Request& request) {
        running_ = request;
        QThread* gui = thread();
        report_jobs().run(
            this,
            [html = html_, request, gui] {
                auto twin = report_layout::lay_out_twin(html, request.settings, request.narrow, request.wide,
                                                        request.viewport_height, gui);
                return std::make_shared<TwinResult>(TwinResult{request, std::move(twin)});
            },
            [this, request](std::shared_ptr<TwinResult> twin) {
                twin_ended(request);
                adopt(std::move(twin));
            },
            [this, request](const std::exception_ptr& failure) {
                twin_ended(request);
                std::rethrow_exception(failure);  // to the guard
            });
    }

    // A layout has ended, made or failed: the next one may start.
    void twin_ended(const Request& request) {
        if (running_ && *running_ == request) running_.reset();
        schedule_check();
    }

    void install(ContentResult& result) {
        if (result.generation != generation_) return;  // a later report is on its way
        if (!(result.settings == report_layout::settings_of(*browser_->document(), *browser_))) {
            // The browser's defaults changed while the document was built.
            settings_ = report_layout::settings_of(*browser_->document(), *browser_);
            start_content();
            return;
        }
        QTextDocument* doc = result.doc.release();
        doc->setParent(this);
        const quint64 generation = result.generation;
        auto* layout = new TwinLayout(
            doc, [this, generation] { return twin_for(generation); }, [this] { schedule_check(); });
        doc->setDocumentLayout(layout);

        shown_twin_.reset();
        if (next_twin_ && next_twin_->request.generation == generation) shown_twin_ = std::move(next_twin_);
        QTextDocument* old = content_;
        content_ = doc;
        installed_ = generation;
        browser_->setDocument(doc);
        delete old;
        schedule_check();
    }

    void adopt(std::shared_ptr<TwinResult> result) {
        const quint64 generation = result->request.generation;
        if (generation == installed_ && content_) {
            // The size may have gone back to the one the shown twin fits while this one was made.
            const std::optional<Request> request = wanted();
            if (request && shown_twin_ && fits(*shown_twin_, *request) && !fits(*result, *request)) return;
            shown_twin_ = std::move(result);
            static_cast<TwinLayout*>(content_->documentLayout())->twin_changed();
        } else if (generation == generation_) {
            next_twin_ = std::move(result);
        }
    }

    QTextBrowser* browser_;
    QString html_;
    quint64 generation_ = 0;                  // of the last report given
    DocSettings settings_;                    // the defaults it is built with
    QTextDocument* content_ = nullptr;        // the browser's document, once one of ours is installed
    quint64 installed_ = 0;                   // and its generation
    std::shared_ptr<TwinResult> shown_twin_;  // lays out content_
    std::shared_ptr<TwinResult> next_twin_;   // for the report whose content is on its way
    std::optional<Request> running_;
    bool check_queued_ = false;
    std::optional<QSize> hint_;  // the viewport the browser is expected to have when shown
    quint64 asked_ = 0;          // the last report asked for
    quint64 answered_ = 0;       // the last one whose making has ended
};

}  // namespace

void show_html(QTextBrowser* browser, const QString& html) {
    ReportView* view = ReportView::find(browser);
    if (!view) view = new ReportView(browser);
    view->show_now(html);
}

void generate(QTextBrowser* browser, std::function<QString()> make_html) {
    ReportView* view = ReportView::find(browser);
    if (!view) view = new ReportView(browser);
    view->generate(std::move(make_html));
}

QString html_of(const QTextBrowser* browser) {
    const ReportView* view = ReportView::find(browser);
    return view ? view->html() : QString();
}

bool is_current(const QTextBrowser* browser) {
    const ReportView* view = ReportView::find(browser);
    return !view || view->current();
}

void prepare(QTextBrowser* browser, QSize viewport) {
    if (ReportView* view = ReportView::find(browser)) view->prepare(viewport);
}

void print(QTextBrowser* browser, std::unique_ptr<QPrinter> printer) {
    print(
        browser, [html = html_of(browser)] { return html; }, std::move(printer));
}

void print(QTextBrowser* browser, std::function<QString()> make_html, std::unique_ptr<QPrinter> printer) {
    ReportView* view = ReportView::find(browser);
    if (!view) view = new ReportView(browser);
    view->print(std::move(make_html), std::move(printer));
}

bool wait_until_current(QTextBrowser* browser, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!is_current(browser)) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}

void wait_for_printing(QTextBrowser*) {
    report_jobs().wait_for_done();
}

void wait_for_jobs() {
    report_jobs().wait_for_done();
}

}  // namespace report_view
