#pragma once
// Reading a backup back against its manifest, for the backup code itself:
// each part's check, by Verify and by a restore (which copies what it reads,
// so that what goes back is what was checked).

#include "core/backup/backup.h"
#include "core/backup/encryption.h"

#include <QString>

namespace backup::checks {

// A backup being read, and the keys of its sealed files (when it is encrypted).
struct Reader {
    QString backup_path;
    const Manifest& m;
    encryption::Opener* opener = nullptr;
    // The key of a sealed file (null for a plain one); throws KeyNeeded or WrongKey.
    const crypto::Secret* key(const FileEntry& entry) const;
};

// Reads the backup's database copy (copying it to `copy_to` when given, and
// checking that copy) against the manifest. Throws BackupError whose message
// ends the sentence "The backup … is damaged: …"; WriteError when `copy_to`
// cannot be written or the engine cannot check it. A clinic server's dump is
// checked by restoring it: into a scratch database dropped again, or into the
// new database `restore_as`, which then stays.
// A sealed file is decrypted as it is read; KeyNeeded and WrongKey pass through.
void database(const Reader& reader, const QString& copy_to, Cancel cancel, const ByteCounter& counter,
              const QString& restore_as = {});

// The same for the copy of the settings and for one image: empty when it
// matches, else what is wrong. A copy that does not match is removed.
QString settings(const Reader& reader, const QString& copy_to, Cancel cancel, const ByteCounter& counter);
QString image(const Reader& reader, const FileEntry& entry, const QString& copy_to, Cancel cancel,
              const ByteCounter& counter);

// "The backup \"{name}\" is damaged: {reason}."
QString damaged_message(const QString& backup_path, const QString& reason);

}  // namespace backup::checks
