/*
 * Keeps the list of files the sensor folder has to offer. A scan runs on a worker with copies of
 * the folder, the last listing and the present offers; scan_done() takes its result on the GUI
 * thread, tells of a change and sets the timer for the next scan. One scan runs at a time:
 * scanning_ guards this, and again_ remembers a request that came meanwhile. restart() raises
 * generation_, by which the result of a scan begun earlier is recognised and thrown away.
 */
#include "ui/xray/sensor_watch.h"

#include "ui/actions.h"
#include "ui/xray/xray_decode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

SensorWatch& SensorWatch::instance() {
    // The application object owns the watch, so it must exist before the first call.
    static auto* watch = new SensorWatch(QCoreApplication::instance());
    return *watch;
}

SensorWatch::SensorWatch(QObject* parent) : QObject(parent) {
    // Single shot, because the end of a scan decides how long to wait for the next.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { rescan(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { schedule(0); });
    restart();
}

// Takes effect the next time the timer is set; one already running keeps its time.
void SensorWatch::_set_intervals(int settle_ms, int poll_ms) {
    settle_ms_ = settle_ms;
    poll_ms_ = poll_ms;
}

void SensorWatch::restart() {
    ++generation_;
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    folder_ = sensor_folder::folder();
    last_.clear();
    const bool had = !offers_.empty();
    offers_.clear();
    if (had) Q_EMIT offers_changed();
    timer_.stop();
    if (folder_.isEmpty()) return;
    if (QFileInfo(folder_).isDir()) watcher_.addPath(folder_);
    rescan();
}

void SensorWatch::schedule(int ms) {
    if (folder_.isEmpty()) return;
    // The earlier time wins: with 200 ms left a call for 600 changes nothing, with 2500 left it
    // restarts the timer at 600.
    if (!timer_.isActive() || timer_.remainingTime() > ms) timer_.start(ms);
}

void SensorWatch::rescan() {
    if (folder_.isEmpty()) return;
    if (scanning_) {
        again_ = true;
        return;
    }
    scanning_ = true;
    const quint64 generation = generation_;
    jobs_.run(
        this,
        [folder = folder_, before = last_, known = offers_] {
            std::vector<sensor_folder::Entry> listed = sensor_folder::list(folder);
            const auto settled = sensor_folder::settled(before, listed);
            std::vector<Shown> shown;
            std::vector<sensor_folder::Entry> fresh;
            for (const auto& e : settled) {
                // An offer of a file unchanged since is kept as it was: hashed and decoded once.
                const auto same =
                    std::find_if(known.begin(), known.end(), [&](const Shown& s) { return s.entry == e; });
                if (same != known.end())
                    shown.push_back(*same);
                else
                    fresh.push_back(e);
            }
            for (sensor_folder::Offer& offer : sensor_folder::offers(fresh)) {
                Shown s;
                // Relies on offers() giving back only paths out of fresh, as the search result is
                // used without a test for the end.
                s.entry = *std::find_if(fresh.begin(), fresh.end(),
                                        [&](const sensor_folder::Entry& e) { return e.path == offer.path; });
                try {
                    s.thumbnail = xray_decode::thumbnail(xray_decode::decode(offer.path), 96);
                } catch (const std::exception&) {
                    // Offered without a picture; the viewer says why it does not show.
                }
                // Moved last, since the search and the decoding above still read offer.path.
                s.offer = std::move(offer);
                shown.push_back(std::move(s));
            }
            // Newest first, as listed.
            std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
                return a.entry.modified_ms > b.entry.modified_ms;
            });
            return std::make_pair(std::move(listed), std::move(shown));
        },
        [this, generation](std::pair<std::vector<sensor_folder::Entry>, std::vector<Shown>> result) {
            scan_done(generation, std::move(result.first), std::move(result.second));
        },
        [this](const std::exception_ptr&) {
            // The folder cannot be read now (a share away): tried again at the next poll.
            scanning_ = false;
            schedule(poll_ms_);
        });
}

void SensorWatch::scan_done(quint64 generation, std::vector<sensor_folder::Entry> listed,
                            std::vector<Shown> shown) {
    scanning_ = false;
    // The folder was chosen anew during the scan, so this result is dropped and the present folder
    // listed at once.
    if (generation != generation_) {
        rescan();
        return;
    }
    // Files not yet settled are listed again soon; otherwise the folder is polled now and then.
    const bool waiting = listed.size() > shown.size() &&
                         std::any_of(listed.begin(), listed.end(), [&](const sensor_folder::Entry& e) {
                             return std::none_of(last_.begin(), last_.end(),
                                                 [&](const sensor_folder::Entry& b) { return b == e; });
                         });
    last_ = std::move(listed);
    // The folder may have been absent at restart(), or removed and made again since; it is watched
    // once it is there.
    if (watcher_.directories().isEmpty() && QFileInfo(folder_).isDir()) watcher_.addPath(folder_);
    const auto paths = [](const std::vector<Shown>& v) {
        std::vector<QString> out;
        for (const Shown& s : v)
            out.push_back(s.offer.path + QLatin1Char('|') + QString::fromLatin1(s.offer.sha256.toHex()));
        return out;
    };
    // Path and hash are compared, in order: a file rewritten under the same name counts as a
    // change, a new time alone does not if the order stays.
    const bool changed = paths(shown) != paths(offers_);
    offers_ = std::move(shown);
    if (changed) Q_EMIT offers_changed();
    if (again_) {
        again_ = false;
        schedule(0);
    } else {
        schedule(waiting ? settle_ms_ : poll_ms_);
    }
}

namespace sensor_menu {

void choose_folder(QWidget* parent) {
    const QString chosen =
        dialogs::choose_folder(parent, QStringLiteral("Sensor Folder"), sensor_folder::folder());
    if (chosen.isEmpty()) return;
    // Stored first, because restart() reads the folder from the setting.
    sensor_folder::set_folder(chosen);
    SensorWatch::instance().restart();
}

}  // namespace sensor_menu
