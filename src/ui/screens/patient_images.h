#pragma once
// The patient file's image pane: opening the patient's image folder on the
// desktop and the gallery that shows its pictures, decoded at their shown size
// on worker threads and added in order. The folder rules are in core/photos.

#include <atomic>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace patient_screen {

// The patient's image files, newest first; equal times keep the listing order.
QStringList _find_all_patient_images(qint64 patient_id);

}  // namespace patient_screen

namespace patient_images {

// The picture of `path` at `width` pixels wide, aspect kept, decoded at that
// size where the format allows it; a null image when the file does not read.
QImage decode_scaled(const QString& path, int width);

// Shows the folder in the desktop's file manager.
void open_on_desktop(const QString& folder);

namespace testing {
// Replaces the desktop launcher (null restores it), so tests start nothing.
void set_folder_opener(std::function<void(const QString&)> opener);
}  // namespace testing

// Fills the gallery's vertical layout with pictures and captions. Decoding runs
// on a pool of its own; results are taken on the GUI thread, in list order, and
// a newer fill drops whatever an older one still had under way.
class Gallery : public QObject {
    Q_OBJECT
public:
    Gallery(QScrollArea* scroll, QVBoxLayout* layout, QObject* parent);
    ~Gallery() override;

    // Takes every item out of the layout (widgets are deleted later) and
    // abandons a fill under way.
    void clear();
    // clear(), then the empty-state text when `paths` is empty, else the
    // pictures of `paths` as they are decoded.
    void fill(const QStringList& paths);
    // clear() and nothing more: no patient, nothing to show.
    void show_nothing();
    // The larger of 280 and the viewport's width less 16, as it is now.
    int target_width() const;
    bool busy() const { return waiting_for_show_ || next_ < paths_.size(); }
    // Blocks until no worker is decoding; their results are still to be delivered.
    void wait_for_workers() { pool_.waitForDone(); }

Q_SIGNALS:
    // The current fill is complete.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(int width);
    void take_result(quint64 generation, qsizetype index, QImage image);
    void add_picture(const QImage& image, const QString& path);
    void abandon();

    QScrollArea* scroll_;
    QVBoxLayout* layout_;
    bool waiting_for_show_ = false;
    QThreadPool pool_;
    std::atomic<quint64> generation_ = 0;  // read by the workers
    QStringList paths_;
    std::vector<std::optional<QImage>> ready_;
    qsizetype next_ = 0;
};

}  // namespace patient_images
