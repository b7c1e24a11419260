#include "core/instance.h"

#include <QDir>

namespace instance {

QString lock_path(const QString& data_dir) {
    return QDir(data_dir).filePath(QStringLiteral("tuskvale.lock"));
}

Lock::Lock(const QString& data_dir) : file_(std::make_unique<QLockFile>(lock_path(data_dir))) {
    // Never stale by age: the program may run for days. A lock left by a
    // program that died is taken over, since its process is gone.
    file_->setStaleLockTime(0);
    if (file_->tryLock(0)) return;
    held_elsewhere_ = file_->error() == QLockFile::LockFailedError;
}

}  // namespace instance
