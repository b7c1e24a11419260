#pragma once
// What a restore carries from the records it replaces into the copy that
// takes their place, beside the change-log lines: who made each of those
// lines, the access-log lines and clinic events written since the backup
// (kept, never edited), and the clinic's staff accounts as they stand now
// (an older backup brings back no deactivated person and no old password).

#include "core/store/row.h"

#include <map>

namespace database {
class Session;
}

namespace carry_over {

struct Known {
    Rows people;  // who made the change-log lines (change_people rows of visit_changes)
    Rows access_lines;
    Rows events;
    // The accounts, only when the live records have sign-in on: a fresh
    // installation restoring the clinic's backup keeps the backup's.
    std::map<QString, Rows> accounts;
};

// Reads it from the live records, which may be damaged: throws what the store throws.
Known read(database::Session& live);

// Makes the tables in the copy (a backup of an earlier version lacks them),
// before anything is written to it.
void make_tables(database::Session& copy);

// Puts it into the copy: `line_ids` maps each live change-log line's id to its
// id in the copy (visit_changes::carry_lines). Repeating it changes nothing more.
void put(database::Session& copy, const Known& known, const std::map<qint64, qint64>& line_ids);

}  // namespace carry_over
