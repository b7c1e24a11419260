#pragma once
// Report queries and documents made on a worker: `work` runs off the GUI
// thread and touches no widget; `done` gets its future back on the GUI thread,
// under the failure guard, unless `context` has gone by then.

#include "ui/actions.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>

namespace report_jobs {

// The workers of report jobs; printing and layout keep to their own.
QThreadPool* pool();

// `done(future)` may call future.result(), which throws what `work` threw.
template <class Work, class Done>
void run(QWidget* context, Work work, Done done) {
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, context, done]() mutable {
        watcher->deleteLater();
        actions::run_guarded(context, [&] { done(watcher->future()); });
    });
    watcher->setFuture(QtConcurrent::run(pool(), std::move(work)));
}

// For tests and benchmarks: waits until no report job runs.
void wait_for_jobs();

}  // namespace report_jobs
