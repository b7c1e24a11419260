/*
 * Keeps the one thread pool for report jobs, created on first use, when the application object
 * must exist, and drained before the application quits.
 */
#include "ui/screens/report_jobs.h"

#include <QCoreApplication>

namespace report_jobs {

QThreadPool* pool() {
    static QThreadPool* jobs = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, p,
                         [p] { p->waitForDone(); });
        return p;
    }();
    return jobs;
}

void wait_for_jobs() {
    pool()->waitForDone();
}

}  // namespace report_jobs
