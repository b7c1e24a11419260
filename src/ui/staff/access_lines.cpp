#include "ui/staff/access_lines.h"

#include "core/staff/access_log.h"
#include "core/staff/roles.h"
#include "ui/background.h"

#include <QCoreApplication>

namespace access_lines {
namespace {

// One worker: the lines go in as they were asked for. The application owns it,
// so a line asked for as a window closes is still written.
background::Jobs& writers() {
    static auto* jobs = new background::Jobs(QCoreApplication::instance(), 1);
    return *jobs;
}

}  // namespace

void note(QObject* receiver, qint64 patient_id, const QString& what) {
    if (!staff::sign_in_required() || patient_id <= 0) return;
    writers().run(
        receiver, [patient_id, what, who = staff::signed_in()] { access_log::record(patient_id, what, who); },
        [] {});
}

void wait_for_lines() {
    writers().wait_for_done();
}

}  // namespace access_lines
