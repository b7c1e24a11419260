#pragma once
// One program per data folder: the lock a running program holds on its data
// folder, so that a second copy started on the same records stops at once.

#include <QLockFile>
#include <QString>
#include <memory>

namespace instance {

// The lock file of a data folder.
QString lock_path(const QString& data_dir);

// Holds the data folder's lock while it lives.
class Lock {
public:
    explicit Lock(const QString& data_dir);
    // Whether another running program holds the lock. A folder where no
    // lock can be written (read-only) counts as free: the database's own
    // failure then tells the user what is wrong.
    bool held_elsewhere() const { return held_elsewhere_; }

private:
    std::unique_ptr<QLockFile> file_;
    bool held_elsewhere_ = false;
};

}  // namespace instance
