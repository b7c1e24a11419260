#include "ui/screens/patient_images.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "core/photos.h"
#include "ui/actions.h"
#include "ui/screens/patient_screen.h"

#ifdef Q_OS_WIN
#include <QDesktopServices>
#include <QUrl>
#else
#include <QProcess>
#endif

namespace {

std::function<void(const QString&)>& folder_opener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

namespace patient_screen {

QStringList _find_all_patient_images(qint64 patient_id) { return photos::patient_images_newest_first(patient_id); }

}  // namespace patient_screen

namespace patient_images {

QImage decode_scaled(const QString& path, int width) {
    try {
        // Orientation is handled as plain pixmap loading handles it (QImageReader's default).
        QImageReader reader(path);
        const QSize full = reader.size();
        if (full.isValid() && full.width() > 0 && full.height() > 0) {
            // The same rounding as QPixmap::scaledToWidth, so both give one height.
            const qreal factor = qreal(width) / full.width();
            reader.setScaledSize(QSize(width, std::max(1, qRound(full.height() * factor))));
        }
        QImage image = reader.read();
        if (image.isNull()) return {};
        if (image.width() != width) image = image.scaledToWidth(width, Qt::SmoothTransformation);
        return image;
    } catch (...) {
        return {};  // out of memory on a huge file: treated as unreadable
    }
}

void open_on_desktop(const QString& folder) {
    if (folder_opener()) {
        folder_opener()(folder);
        return;
    }
#ifdef Q_OS_WIN
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#else
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
#endif
}

namespace testing {
void set_folder_opener(std::function<void(const QString&)> opener) {
    folder_opener() = std::move(opener);
}
}  // namespace testing

Gallery::Gallery(QScrollArea* scroll, QVBoxLayout* layout, QObject* parent)
    : QObject(parent), scroll_(scroll), layout_(layout) {
    scroll_->viewport()->installEventFilter(this);
}

Gallery::~Gallery() {
    abandon();
    pool_.waitForDone();
}

void Gallery::abandon() {
    ++generation_;
    pool_.clear();  // decodes not yet started are dropped; running ones are told by the generation
    ready_.clear();
    paths_.clear();
    next_ = 0;
    waiting_for_show_ = false;
}

void Gallery::clear() {
    abandon();
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void Gallery::show_nothing() {
    clear();
    Q_EMIT finished();
}

int Gallery::target_width() const {
    return std::max(280, scroll_->viewport()->width() - 16);
}

void Gallery::fill(const QStringList& paths) {
    clear();
    if (paths.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No images.\nUse '+ Add X-Ray / Image' to attach files."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: #888; font-size: 13px; padding: 20px;"));
        layout_->addWidget(empty);
        Q_EMIT finished();
        return;
    }
    paths_ = paths;
    // A page that is not on screen has no true width yet (the main window loads the
    // patient before it shows the page): measure when it is shown.
    if (scroll_->viewport()->isVisible())
        start(target_width());
    else
        waiting_for_show_ = true;
}

bool Gallery::eventFilter(QObject* watched, QEvent* event) {
    if (waiting_for_show_ && watched == scroll_->viewport() && event->type() == QEvent::Show) {
        waiting_for_show_ = false;
        start(target_width());
    }
    return QObject::eventFilter(watched, event);
}

void Gallery::start(int width) {
    ready_.resize(static_cast<std::size_t>(paths_.size()));
    const quint64 generation = generation_;
    for (qsizetype i = 0; i < paths_.size(); ++i) {
        pool_.start([this, generation, i, path = paths_[i], width] {
            if (generation != generation_.load()) return;  // abandoned before it began
            const QImage image = decode_scaled(path, width);
            // Always queued, so results arrive one by one from the event loop, never inside
            // start(). The destructor waits for the pool, so `this` outlives every worker, and
            // a call still queued when the gallery goes is dropped with it.
            QMetaObject::invokeMethod(
                this, [this, generation, i, image] { take_result(generation, i, image); },
                Qt::QueuedConnection);
        });
    }
}

void Gallery::take_result(quint64 generation, qsizetype index, QImage image) {
    if (generation != generation_) return;  // a newer fill has taken over
    ready_[static_cast<std::size_t>(index)] = std::move(image);
    while (next_ < paths_.size() && ready_[static_cast<std::size_t>(next_)]) {
        auto& slot = ready_[static_cast<std::size_t>(next_)];
        if (!slot->isNull()) add_picture(*slot, paths_[next_]);
        slot.reset();
        ++next_;
    }
    if (next_ == paths_.size()) Q_EMIT finished();
}

void Gallery::add_picture(const QImage& image, const QString& path) {
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap::fromImage(image));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("border: 1px solid #7f9db9; background: #f0f4fb;"));
    layout_->addWidget(picture);

    auto* caption = new QLabel(QFileInfo(path).fileName());
    caption->setTextFormat(Qt::PlainText);  // a file name is never markup
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("font-size: 11px; color: #666; padding-bottom: 4px;"));
    layout_->addWidget(caption);
}

}  // namespace patient_images

// The pane's operations as the patient screen offers them.

void PatientScreen::_load_xray_gallery() {
    if (!_patient_id || *_patient_id == 0) {
        _gallery->show_nothing();
        return;
    }
    _gallery->fill(patient_screen::_find_all_patient_images(*_patient_id));
}

void PatientScreen::_add_xray_image() {
    if (!_patient_id || *_patient_id == 0) return;
    const QStringList files =
        dialogs::open_files(this, QStringLiteral("Select X-Ray / Image(s)"), QString(),
                            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    if (files.isEmpty()) return;
    photos::add_to_patient(*_patient_id, files);
    _load_xray_gallery();
}

void PatientScreen::_open_folder() {
    if (!_patient_id || *_patient_id == 0) return;
    const QString folder = photos::folder_for(*_patient_id);
    photos::make_folder(folder);
    patient_images::open_on_desktop(folder);
}
