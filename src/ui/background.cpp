/*
 * Finds the window over which a job's failure is shown, and keeps running jobs from outliving
 * their owner or the application by waiting for the pool in both cases.
 */
#include "ui/background.h"

#include <QCoreApplication>
#include <QWidget>

namespace background {

QWidget* window_of(QObject* receiver) {
    for (QObject* object = receiver; object; object = object->parent())
        if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window();
    return nullptr;
}

Jobs::Jobs(QObject* owner, int max_threads) : QObject(owner) {
    if (max_threads > 0) pool_.setMaxThreadCount(max_threads);
    // Workers may paint or lay out text, which needs the application whole.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { pool_.waitForDone(); });
}

Jobs::~Jobs() {
    // The wait comes before the members are destroyed, because a running worker still queues its
    // result on this object.
    pool_.waitForDone();
}

void Jobs::wait_for_done() {
    pool_.waitForDone();
}

}  // namespace background
