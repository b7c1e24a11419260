#pragma once
// The image pane's gallery: the patient's pictures newest first, each with its
// caption, in one scrolling column. The column is laid out at once from the
// pictures' headers; only the part near what is on screen holds widgets and
// decoded pictures, and the rest of the column is blank space of the same
// height, so a patient with a thousand images costs what a screenful does.

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace thumbnail_cache {
class Cache;
}

namespace patient_images {

// Fills the gallery's vertical layout. Headers are read and pictures decoded on
// a pool of its own; results come back to the GUI thread through queued calls,
// and a newer fill (or release) drops whatever an older one still had under way.
class Gallery : public QObject {
    Q_OBJECT
public:
    Gallery(QScrollArea* scroll, QVBoxLayout* layout, QObject* parent);
    ~Gallery() override;

    // Takes every item out of the layout (widgets are deleted later) and
    // abandons a fill under way.
    void clear();
    // clear(), then the empty-state text when `paths` is empty, else the
    // column of the pictures of `paths` that read as images.
    void fill(const QStringList& paths);
    // fill() with the image files of `folder`, newest first, listed on a worker:
    // a folder of a thousand files takes a while to list.
    void fill_from(const QString& folder);
    // clear() and nothing more: no patient, nothing to show.
    void show_nothing();
    // A sentence in place of the pictures (the folder cannot be reached, say).
    void show_message(const QString& text);
    // Drops every decoded picture and the decoding under way. The column keeps
    // its layout and shows its pictures again when it is next on screen.
    void release();
    // The larger of 280 and the viewport's width less 16, as it is now.
    int target_width() const;
    // True until the column is laid out and the pictures near the visible part are shown.
    bool busy() const;
    // Blocks until no worker is running; their results are still to be delivered.
    void wait_for_workers() { pool_.waitForDone(); }

    // What the column holds now, for tests and the benchmark.
    int _width() const { return width_; }
    int _pictures_shown() const;
    qint64 _bytes_shown() const;
    int _labels() const;
    qsizetype _slots() const;
    // True when every picture that intersects the viewport is shown.
    bool _visible_shown() const;

    // The pictures of the column in its order (the viewer's previous and next).
    QStringList _shown_paths() const;
    // The picture last clicked, or none.
    QString _selected() const { return selected_; }

Q_SIGNALS:
    // A picture was double-clicked, or Enter pressed in the pane (the picture last
    // clicked, else the first one on screen).
    void open_requested(const QString& path);
    // The column is laid out and the pictures near its visible part are shown:
    // after each fill, and again when scrolling has brought new pictures in.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One readable picture of the column. Near the visible part it is a picture
    // label and a caption; elsewhere a spacer of the same height stands in.
    struct Slot {
        QString path;
        QSize shown;        // the picture's size in the column
        int caption_h = 0;  // its caption's height
        int top = 0;        // where its picture label starts in the column
        bool gone = false;  // turned out unreadable when decoded: not in the column
        bool in_flight = false;
        bool has_picture = false;
        QLabel* picture = nullptr;
        QLabel* caption = nullptr;
        QSpacerItem* spacer = nullptr;
    };

    void measure_width();
    void start(const QStringList& paths);
    void take_sizes(quint64 generation, qsizetype first, const std::vector<QSize>& sizes);
    void build();
    void relayout();
    void request_update();
    void update_window();
    void schedule_decodes();
    void take_picture(quint64 generation, quint64 epoch, std::size_t index, QImage image);
    void settle(std::size_t index, int delta);
    void materialize(std::size_t index);
    void dematerialize(std::size_t index);
    int layout_index(std::size_t index) const;
    int picture_height(const Slot& slot) const;
    int caption_height(const QString& name) const;
    int extent(const Slot& slot) const;
    void place_slots();
    void announce_when_idle();
    void measure_labels();
    void select(const QString& path);
    // A click, double-click or Enter that chooses or opens a picture (gallery_open.cpp).
    bool open_event(QObject* watched, QEvent* event);
    QString first_on_screen() const;

    QScrollArea* scroll_;
    QVBoxLayout* layout_;
    QThreadPool pool_;
    std::atomic<quint64> generation_ = 0;  // a fill; read by the workers
    std::atomic<quint64> epoch_ = 0;       // a run of decoding, ended by release(); read by the workers
    std::shared_ptr<thumbnail_cache::Cache> cache_;

    QStringList paths_;
    std::vector<QSize> sizes_;  // headers read so far, in list order
    bool listing_ = false;
    int headers_pending_ = 0;
    bool waiting_for_show_ = false;
    bool built_ = false;
    bool update_queued_ = false;
    bool announce_ = false;
    int width_ = 0;
    int picture_frame_ = 0;   // what a picture label adds to its picture's height
    int caption_height_ = 0;  // a one-line caption
    int in_flight_ = 0;
    qint64 bytes_ = 0;
    std::vector<Slot> slots_;
    QString selected_;
};

}  // namespace patient_images
