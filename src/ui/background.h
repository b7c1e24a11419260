#pragma once
// Work off the GUI thread: a pool of workers that belongs to one module or
// window, and each result handed back to a receiver on the GUI thread, under
// the failure guard, unless the receiver has gone by then.

#include "ui/actions.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace background {

// The window over which a hand-back shows its failure: the receiver's, or
// that of its nearest widget ancestor; none for an object outside any widget.
QWidget* window_of(QObject* receiver);

class Jobs final : public QObject {
public:
    // The jobs belong to `owner`: a window, or the application for a module's
    // jobs that may outlive any window. They are waited for when the owner
    // goes and before the application quits. `max_threads` 0 keeps Qt's default.
    explicit Jobs(QObject* owner, int max_threads = 0);
    // Waits for the running jobs; results not handed back yet are dropped.
    ~Jobs() override;

    // Runs `work()` on a worker (it must touch no widget), then `done(result)`
    // (`done()` for work that returns nothing) on the GUI thread, under the
    // failure guard over the receiver's window. A failure of `work` is shown
    // there as "Error" instead. Neither happens when `receiver` is gone by then.
    template <class Work, class Done>
    void run(QObject* receiver, Work work, Done done) {
        run(receiver, std::move(work), std::move(done),
            [](const std::exception_ptr& failure) { std::rethrow_exception(failure); });
    }

    // The same, but a failure of `work` goes to `failed(std::exception_ptr)`
    // (under the guard too), which decides what the user hears of it.
    template <class Work, class Done, class Failed>
    void run(QObject* receiver, Work work, Done done, Failed failed);

    // True from run() until the result has been handed back or dropped.
    bool busy() const { return pending_ > 0; }
    // For tests and benchmarks: waits until no job runs. The hand-backs still
    // wait for the event loop.
    void wait_for_done();

private:
    QThreadPool pool_;
    int pending_ = 0;
};

// Readings of which only the latest request's answer counts (a search on
// every keystroke): an earlier answer, and its failure, are dropped. A member
// of the receiver, which it outlives by none of its hand-backs.
class Latest {
public:
    template <class Work, class Done>
    void run(Jobs& jobs, QObject* receiver, Work work, Done done) {
        const quint64 ticket = ++ticket_;
        pending_ = true;
        jobs.run(
            receiver, std::move(work),
            [this, ticket, done = std::move(done)](auto&& result) mutable {
                if (ticket != ticket_) return;
                pending_ = false;
                done(std::forward<decltype(result)>(result));
            },
            [this, ticket](const std::exception_ptr& failure) {
                if (ticket != ticket_) return;
                pending_ = false;
                std::rethrow_exception(failure);
            });
    }
    // An answer on its way is of an older request.
    void drop() {
        ++ticket_;
        pending_ = false;
    }
    // True from run() until the latest answer has been handed back.
    bool pending() const { return pending_; }

private:
    quint64 ticket_ = 0;
    bool pending_ = false;
};

template <class Work, class Done, class Failed>
void Jobs::run(QObject* receiver, Work work, Done done, Failed failed) {
    using Result = std::invoke_result_t<Work&>;
    using Kept = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Job {
        std::optional<Work> work;
        Done done;
        Failed failed;
        QPointer<QObject> receiver;
        std::optional<Kept> result;
        std::exception_ptr failure;
    };
    auto job =
        std::make_shared<Job>(Job{std::move(work), std::move(done), std::move(failed), receiver, {}, {}});
    ++pending_;
    pool_.start([this, job]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*job->work)();
                job->result.emplace();
            } else {
                job->result.emplace((*job->work)());
            }
        } catch (...) {
            job->failure = std::current_exception();
        }
        job->work.reset();  // what it holds (a printer, a copy of the data) goes as soon as it has run
        // Queued on this object, which waits for its workers before it goes; the
        // receiver is looked at on the GUI thread only. The result is let go on
        // the GUI thread too.
        QMetaObject::invokeMethod(
            this,
            [this, job = std::move(job)] {
                --pending_;
                if (!job->receiver) return;
                actions::run_guarded(window_of(job->receiver), [&] {
                    if (job->failure) {
                        job->failed(job->failure);
                    } else if constexpr (std::is_void_v<Result>) {
                        job->done();
                    } else {
                        job->done(std::move(*job->result));
                    }
                });
            },
            Qt::QueuedConnection);
    });
}

}  // namespace background
