#pragma once
// The access log's lines written from the desk: a patient's file opened,
// printed or saved as a PDF. Written on a worker of their own, in order, for
// the person signed in when asked; nothing while sign-in is off.

#include <QString>

class QObject;

namespace access_lines {

// A failure to write the line is shown over `receiver`'s window.
void note(QObject* receiver, qint64 patient_id, const QString& what);

// For tests and benchmarks: waits until every line asked for is written.
void wait_for_lines();

}  // namespace access_lines
