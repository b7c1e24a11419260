#pragma once
// Which tables this program's own sessions changed, told as each commits (on
// any thread): the views of this desk hear their own windows' and workers'
// changes as they hear the other desks' (core/store/change_feed.h).
//
// The records file has no other writer to hear: one program holds a data
// folder (core/instance.h), so every change to the file is one of these.

#include <QObject>
#include <QStringList>

namespace local_changes {

class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Emitted on the committing thread: a receiver on another thread hears it queued.
    void committed(const QStringList& tables);
};

// The program's one notifier.
Notifier& notifier();

// Called by a session that committed changes to these tables (core/store/connection.cpp).
void _committed(const QStringList& tables);

}  // namespace local_changes
