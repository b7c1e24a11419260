#include "core/store/local_changes.h"

namespace local_changes {

Notifier& notifier() {
    // Never destroyed: a worker may commit while the program ends.
    static auto* one = new Notifier;
    return *one;
}

void _committed(const QStringList& tables) {
    if (!tables.isEmpty()) Q_EMIT notifier().committed(tables);
}

}  // namespace local_changes
