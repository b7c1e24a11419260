#pragma once
// Telling, without reading the SQLite file, that the live database still holds
// what an earlier snapshot copied: a stamp of its files' committed state, taken
// while writers are held off so that it names exactly the snapshot's moment.
//
// In write-ahead-log mode every commit writes frames into the log: appended
// after the frames of the log's present round, or, when the log starts again,
// under a new header whose salts are new (random) and which every frame
// repeats. Each frame header holds a running checksum of the round's frames
// so far. So the log's header and the headers of its present round's frames
// change with every commit. The stamp is made of them, of the header of the
// log's index (its transaction counter and last committed frame), and of the
// database file's identity, size, times and first 100 bytes (so that a
// checkpoint, the log removed at a close or a file put in place reads as a
// change too: more backups than need be are taken in full, never fewer).
// Without a log whose round has a frame, or outside that mode, there is no
// stamp, and the database is snapshot and compared by its contents.

#include <QByteArray>
#include <memory>

namespace SQLite {
class Database;
}

namespace backup::db {

// Holds the live database's writers off while it lives (a write transaction
// that writes nothing, on a connection of its own), so that no commit is half
// written; held() is false when it could not be had within the busy timeout.
class WriteHold {
public:
    WriteHold();
    ~WriteHold();
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;
    bool held() const { return held_; }

private:
    std::unique_ptr<SQLite::Database> db_;
    bool held_ = false;
};

// The stamp of the live database's committed state (hex), or empty when its
// files cannot tell one. Only a stamp taken under a WriteHold names a moment.
QByteArray live_stamp();

}  // namespace backup::db
