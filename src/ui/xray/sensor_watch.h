#pragma once
// The sensor folder watched while the program runs: listed again when it
// changes (and every few seconds, for folders whose changes are not told),
// a file offered only once it stood unchanged between two listings, each
// offer with its thumbnail. Listing, hashing and decoding run on a worker.

#include "core/xray/sensor_folder.h"
#include "ui/background.h"

#include <QFileSystemWatcher>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <vector>

class SensorWatch : public QObject {
    Q_OBJECT
public:
    struct Shown {
        sensor_folder::Entry entry;
        sensor_folder::Offer offer;
        QImage thumbnail;  // null when the file does not decode
    };

    // The application's watch (made on first use, watching the configured folder).
    static SensorWatch& instance();

    // Watches the configured folder anew (after "Sensor Folder…").
    void restart();
    // Lists the folder now (after attaching, say).
    void rescan();
    const std::vector<Shown>& offers() const { return offers_; }
    QString folder() const { return folder_; }

    // For tests and the benchmark: how long a file must wait between listings.
    void _set_intervals(int settle_ms, int poll_ms);
    bool _scanning() const { return scanning_; }

Q_SIGNALS:
    void offers_changed();

private:
    explicit SensorWatch(QObject* parent);
    void scan_done(quint64 generation, std::vector<sensor_folder::Entry> listed, std::vector<Shown> shown);
    void schedule(int ms);

    QFileSystemWatcher watcher_;
    QTimer timer_;
    QString folder_;
    std::vector<sensor_folder::Entry> last_;
    std::vector<Shown> offers_;
    quint64 generation_ = 0;
    bool scanning_ = false;
    bool again_ = false;
    int settle_ms_ = 600;
    int poll_ms_ = 3000;
    background::Jobs jobs_{this, 1};
};

namespace sensor_menu {

// "Sensor Folder…": chooses the folder the sensor's software writes to, on this desk, and watches it.
void choose_folder(QWidget* parent);

}  // namespace sensor_menu
