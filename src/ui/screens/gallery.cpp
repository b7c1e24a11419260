#include "ui/screens/gallery.h"

#include "core/photos/photos.h"
#include "core/photos/thumbnail_cache.h"
#include "ui/actions.h"
#include "ui/screens/gallery_decode.h"
#include "ui/screens/gallery_labels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace patient_images {

namespace {

// Headers read by one worker job.
constexpr qsizetype header_chunk = 32;
// The layout's spacing between items.
constexpr int spacing = 10;
// Pictures whose pixels together stay under this are all kept, wherever the column is scrolled.
constexpr qint64 small_column_bytes = 16LL * 1024 * 1024;
// Pictures beyond the part near the screen are dropped while the pane holds more than this.
constexpr qint64 picture_budget = 32LL * 1024 * 1024;

qint64 pixel_bytes(QSize size) {
    return qint64(size.width()) * size.height() * 4;
}

}  // namespace

Gallery::Gallery(QScrollArea* scroll, QVBoxLayout* layout, QObject* parent)
    : QObject(parent), scroll_(scroll), layout_(layout) {
    scroll_->viewport()->installEventFilter(this);
    scroll_->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { request_update(); });
}

Gallery::~Gallery() {
    ++generation_;
    pool_.clear();
    pool_.waitForDone();
}

void Gallery::clear() {
    ++generation_;
    ++epoch_;
    pool_.clear();  // jobs not yet started are dropped; running ones are told by the generation
    paths_.clear();
    sizes_.clear();
    slots_.clear();
    headers_pending_ = 0;
    waiting_for_show_ = false;
    listing_ = false;
    built_ = false;
    announce_ = false;
    width_ = 0;
    in_flight_ = 0;
    bytes_ = 0;
    drop_items(layout_, 0, layout_->count());
}

void Gallery::show_nothing() {
    clear();
    Q_EMIT finished();
}

void Gallery::show_message(const QString& text) {
    clear();
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout_->addWidget(label);
    Q_EMIT finished();
}

int Gallery::target_width() const {
    return std::max(280, scroll_->viewport()->width() - 16);
}

void Gallery::fill(const QStringList& paths) {
    clear();
    measure_width();
    start(paths);
}

void Gallery::fill_from(const QString& folder) {
    clear();
    measure_width();
    listing_ = true;
    const quint64 generation = generation_;
    pool_.start([this, generation, folder] {
        if (generation != generation_.load()) return;  // abandoned before it began
        const QStringList paths = photos::images_newest_first(folder);
        // Always queued, so results arrive from the event loop, never inside a fill. The
        // destructor waits for the pool, so `this` outlives every worker, and a call still
        // queued when the gallery goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, generation, paths] {
                actions::run_guarded(scroll_, [&] {
                    if (generation != generation_) return;  // a newer fill has taken over
                    listing_ = false;
                    start(paths);
                });
            },
            Qt::QueuedConnection);
    });
}

void Gallery::measure_width() {
    // The width is taken as the pane is now, before anything else changes it; a page not on
    // screen has no true width yet (the main window loads the patient before it shows the
    // page): then it is taken when the page is shown.
    width_ = scroll_->viewport()->isVisible() ? target_width() : 0;
}

void Gallery::start(const QStringList& paths) {
    if (paths.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No images.\nUse '+ Add X-Ray / Image' to attach files."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: #888; font-size: 13px; padding: 20px;"));
        layout_->addWidget(empty);
        Q_EMIT finished();
        return;
    }
    paths_ = paths;
    sizes_.assign(static_cast<std::size_t>(paths.size()), QSize());
    announce_ = true;
    cache_ = thumbnail_cache::shared();
    // The headers do not depend on the width, so they are read even while the page is not on screen.
    const quint64 generation = generation_;
    for (qsizetype first = 0; first < paths.size(); first += header_chunk) {
        ++headers_pending_;
        pool_.start([this, generation, first, chunk = paths.mid(first, header_chunk)] {
            if (generation != generation_.load()) return;
            std::vector<QSize> sizes;
            sizes.reserve(static_cast<std::size_t>(chunk.size()));
            for (const QString& path : chunk) sizes.push_back(full_size(path));
            QMetaObject::invokeMethod(
                this,
                [this, generation, first, sizes = std::move(sizes)] { take_sizes(generation, first, sizes); },
                Qt::QueuedConnection);
        });
    }
}

void Gallery::take_sizes(quint64 generation, qsizetype first, const std::vector<QSize>& sizes) {
    actions::run_guarded(scroll_, [&] {
        if (generation != generation_) return;  // a newer fill has taken over
        std::copy(sizes.begin(), sizes.end(), sizes_.begin() + first);
        if (--headers_pending_ > 0) return;
        if (scroll_->viewport()->isVisible())
            build();
        else
            waiting_for_show_ = true;
    });
}

void Gallery::measure_labels() {
    picture_frame_ = picture_frame(layout_->parentWidget());
    caption_height_ = patient_images::caption_height(layout_->parentWidget(), QStringLiteral("x.png"));
}

int Gallery::caption_height(const QString& name) const {
    if (!name.contains(QLatin1Char('\n'))) return caption_height_;
    return patient_images::caption_height(layout_->parentWidget(), name);
}

int Gallery::picture_height(const Slot& slot) const {
    return slot.shown.height() + picture_frame_;
}

// The column's height taken by one picture with its caption and the spacing after each.
int Gallery::extent(const Slot& slot) const {
    return picture_height(slot) + slot.caption_h + 2 * spacing;
}

void Gallery::place_slots() {
    int top = layout_->contentsMargins().top();
    for (Slot& slot : slots_) {
        if (slot.gone) continue;
        slot.top = top;
        top += extent(slot);
    }
}

void Gallery::build() {
    waiting_for_show_ = false;
    if (width_ == 0) width_ = target_width();
    measure_labels();
    slots_.reserve(static_cast<std::size_t>(paths_.size()));
    for (qsizetype i = 0; i < paths_.size(); ++i) {
        const QSize full = sizes_[static_cast<std::size_t>(i)];
        if (full.isEmpty()) continue;  // not an image: left out, like a file that does not load
        slots_.push_back(Slot{.path = paths_[i],
                              .shown = QSize(width_, shown_height(full, width_)),
                              .caption_h = caption_height(QFileInfo(paths_[i]).fileName())});
    }
    sizes_.clear();
    sizes_.shrink_to_fit();
    // A spacer is empty to the layout: no spacing is put before it, so it takes the spacing
    // of its picture and caption itself, and a run of spacers measures what the labels would.
    for (Slot& slot : slots_) {
        slot.spacer = new QSpacerItem(0, extent(slot), QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout_->addItem(slot.spacer);
    }
    place_slots();
    built_ = true;
    relayout();
    update_window();
}

// Lays the column out now and lets the scroll area take its new height at once, so
// that nothing is painted squeezed into the old one.
void Gallery::relayout() {
    layout_->activate();
    // The column's new height reaches the scroll area as a posted request: deliver it now.
    QCoreApplication::sendPostedEvents(scroll_->viewport(), QEvent::LayoutRequest);
}

void Gallery::request_update() {
    if (update_queued_ || !built_) return;
    update_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            update_queued_ = false;
            actions::run_guarded(scroll_, [this] { update_window(); });
        },
        Qt::QueuedConnection);
}

void Gallery::update_window() {
    if (!built_ || !scroll_->viewport()->isVisible()) return;
    const int view_top = scroll_->verticalScrollBar()->value();
    const int view_height = std::max(1, scroll_->viewport()->height());
    // Near: one screen above and below. Pictures beyond three screens are dropped.
    const int near_top = view_top - view_height;
    const int near_bottom = view_top + 2 * view_height;
    const int keep_top = view_top - 3 * view_height;
    const int keep_bottom = view_top + 4 * view_height;
    qint64 column_bytes = 0;
    for (const Slot& slot : slots_)
        if (!slot.gone) column_bytes += pixel_bytes(slot.shown);
    const bool keep_all = column_bytes <= small_column_bytes;

    bool changed = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        if (slot.gone) continue;
        const int bottom = slot.top + extent(slot);
        const bool near = keep_all || (bottom > near_top && slot.top < near_bottom);
        const bool kept = keep_all || (bottom > keep_top && slot.top < keep_bottom);
        if (near && !slot.picture) {
            materialize(i);
            changed = true;
        } else if (!kept && slot.picture) {
            dematerialize(i);
            changed = true;
        }
    }
    // A wide pane holds big pictures: beyond the near part, drop the farthest while over budget.
    while (bytes_ > picture_budget) {
        std::size_t farthest = slots_.size();
        int distance = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot& slot = slots_[i];
            if (!slot.has_picture) continue;
            const int bottom = slot.top + extent(slot);
            const int d = std::max(near_top - bottom, slot.top - near_bottom);
            if (d > distance) {
                distance = d;
                farthest = i;
            }
        }
        if (farthest == slots_.size()) break;
        dematerialize(farthest);
        changed = true;
    }
    if (changed) {
        relayout();
        announce_ = true;
    }
    schedule_decodes();
    announce_when_idle();
}

int Gallery::layout_index(std::size_t index) const {
    int at = 0;
    for (std::size_t i = 0; i < index; ++i)
        if (!slots_[i].gone) at += slots_[i].picture ? 2 : 1;
    return at;
}

void Gallery::materialize(std::size_t index) {
    Slot& slot = slots_[index];
    const int at = layout_index(index);
    delete layout_->takeAt(at);
    slot.spacer = nullptr;
    slot.picture = new_picture_label();
    // The height the picture will give it, so nothing moves when it arrives.
    slot.picture->setFixedHeight(picture_height(slot));
    slot.caption = new_caption(slot.path);
    slot.picture->setProperty("path", slot.path);
    slot.picture->installEventFilter(this);
    if (slot.path == selected_) mark_selected(slot.picture, true);
    layout_->insertWidget(at, slot.picture);
    layout_->insertWidget(at + 1, slot.caption);
    // Shown now, not when the event loop gets to it: until then the layout would count them
    // as nothing, and the column would shrink for a moment and pull the scroll position up.
    slot.picture->show();
    slot.caption->show();
}

void Gallery::dematerialize(std::size_t index) {
    Slot& slot = slots_[index];
    const int at = layout_index(index);
    drop_items(layout_, at, 2);
    if (slot.has_picture) bytes_ -= pixel_bytes(slot.shown);
    slot.picture = nullptr;
    slot.caption = nullptr;
    slot.has_picture = false;
    slot.spacer = new QSpacerItem(0, extent(slot), QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout_->insertItem(at, slot.spacer);
}

void Gallery::schedule_decodes() {
    if (!scroll_->viewport()->isVisible()) return;
    const int view_top = scroll_->verticalScrollBar()->value();
    const int view_bottom = view_top + scroll_->viewport()->height();
    const int most = pool_.maxThreadCount() + 1;
    while (in_flight_ < most) {
        // What is on screen first, then the nearest.
        std::size_t best = slots_.size();
        int best_distance = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot& slot = slots_[i];
            if (!slot.picture || slot.has_picture || slot.in_flight) continue;
            const int bottom = slot.top + extent(slot);
            const int distance = std::max({0, view_top - bottom, slot.top - view_bottom});
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
            }
        }
        if (best == slots_.size()) return;
        Slot& slot = slots_[best];
        slot.in_flight = true;
        ++in_flight_;
        const quint64 generation = generation_;
        const quint64 epoch = epoch_;
        pool_.start([this, generation, epoch, best, path = slot.path, width = width_, cache = cache_] {
            if (generation != generation_.load() || epoch != epoch_.load()) return;
            QImage image = picture_for(path, width, cache.get());
            QMetaObject::invokeMethod(
                this,
                [this, generation, epoch, best, image] { take_picture(generation, epoch, best, image); },
                Qt::QueuedConnection);
        });
    }
}

void Gallery::take_picture(quint64 generation, quint64 epoch, std::size_t index, QImage image) {
    actions::run_guarded(scroll_, [&] {
        if (generation != generation_ || epoch != epoch_) return;  // a newer fill, or released
        Slot& slot = slots_[index];
        slot.in_flight = false;
        --in_flight_;
        if (image.isNull()) {
            // Read as an image by its header, but not when decoded: left out as the file would be.
            settle(index, -extent(slot));
        } else if (slot.picture && !slot.has_picture) {
            // The file changed since its header was read: the column follows the picture.
            if (image.size() != slot.shown) settle(index, image.height() - slot.shown.height());
            slot.picture->setPixmap(QPixmap::fromImage(std::move(image)));
            slot.has_picture = true;
            bytes_ += pixel_bytes(slot.shown);
        }
        update_window();
    });
}

// Changes the height slot `index` takes by `delta` (taking it out of the column when
// `delta` is its whole extent), keeping what is on screen where it is when the change
// lies wholly above it.
void Gallery::settle(std::size_t index, int delta) {
    Slot& slot = slots_[index];
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int view_top = bar->value();
    const bool above = slot.top + extent(slot) <= view_top;
    const bool removed = delta == -extent(slot);
    if (removed) {
        const int at = layout_index(index);
        drop_items(layout_, at, slot.picture ? 2 : 1);
        slot.picture = nullptr;
        slot.caption = nullptr;
        slot.spacer = nullptr;
        slot.gone = true;
    } else {
        slot.shown.setHeight(slot.shown.height() + delta);
        if (slot.picture) slot.picture->setFixedHeight(picture_height(slot));
        if (slot.spacer) slot.spacer->changeSize(0, extent(slot), QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout_->invalidate();
    }
    place_slots();
    relayout();
    if (above) bar->setValue(view_top + delta);
}

void Gallery::release() {
    ++epoch_;
    if (built_) pool_.clear();  // before the column is built the pool reads headers, which are kept
    in_flight_ = 0;
    bool changed = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].in_flight = false;
        if (slots_[i].picture) {
            dematerialize(i);
            changed = true;
        }
    }
    if (changed) relayout();
}

bool Gallery::busy() const {
    if (listing_) return true;
    if (paths_.isEmpty()) return false;
    if (!built_) return true;
    if (!scroll_->viewport()->isVisible()) return false;
    if (in_flight_ > 0) return true;
    return std::any_of(slots_.begin(), slots_.end(),
                       [](const Slot& s) { return s.picture && !s.has_picture; });
}

void Gallery::announce_when_idle() {
    if (announce_ && !busy()) {
        announce_ = false;
        Q_EMIT finished();
    }
}

bool Gallery::eventFilter(QObject* watched, QEvent* event) {
    if (open_event(watched, event)) return true;
    if (watched == scroll_->viewport()) {
        switch (event->type()) {
            case QEvent::Show:
                if (waiting_for_show_) {
                    actions::run_guarded(scroll_, [this] { build(); });
                } else {
                    request_update();
                }
                break;
            case QEvent::Hide:
                // The page was left (a minimised window hides it spontaneously, and keeps it).
                if (!event->spontaneous()) actions::run_guarded(scroll_, [this] { release(); });
                break;
            case QEvent::Resize:
                request_update();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

int Gallery::_pictures_shown() const {
    return static_cast<int>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.has_picture; }));
}

qint64 Gallery::_bytes_shown() const {
    return bytes_;
}

int Gallery::_labels() const {
    return static_cast<int>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.picture; }));
}

qsizetype Gallery::_slots() const {
    return std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.gone; });
}

bool Gallery::_visible_shown() const {
    if (!built_) return false;
    const int view_top = scroll_->verticalScrollBar()->value();
    const int view_bottom = view_top + scroll_->viewport()->height();
    return std::all_of(slots_.begin(), slots_.end(), [&](const Slot& s) {
        return s.gone || s.top + extent(s) <= view_top || s.top >= view_bottom || s.has_picture;
    });
}

}  // namespace patient_images
