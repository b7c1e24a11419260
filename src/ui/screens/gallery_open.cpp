// Opening a picture of the gallery in the viewer: the picture clicked is
// marked, a double-click or Enter in the pane asks for it to be opened.
#include "ui/screens/gallery.h"
#include "ui/screens/gallery_labels.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace patient_images {

QStringList Gallery::_shown_paths() const {
    QStringList out;
    for (const Slot& s : slots_)
        if (!s.gone) out << s.path;
    return out;
}

// The path is kept even when its slot has no label at the moment; slots that have one are
// recoloured, which also takes the mark off the previous choice.
void Gallery::select(const QString& path) {
    selected_ = path;
    for (const Slot& s : slots_)
        if (s.picture) mark_selected(s.picture, s.path == path);
}

// Takes the first slot whose bottom edge lies below the top of the view, so one partly scrolled
// off still counts. With tops at 0 and 200, extents of 200 and the bar at 200, the first ends at
// 200, which is not more, and the second is taken.
QString Gallery::first_on_screen() const {
    const int view_top = scroll_->verticalScrollBar()->value();
    for (const Slot& s : slots_)
        if (!s.gone && s.top + extent(s) > view_top) return s.path;
    return {};
}

// True means that an open was requested; a single press selects the picture but still returns
// false.
bool Gallery::open_event(QObject* watched, QEvent* event) {
    if (watched == scroll_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A selected picture that is no longer shown gives way to the first one on screen.
            const QString path =
                !selected_.isEmpty() && _shown_paths().contains(selected_) ? selected_ : first_on_screen();
            if (path.isEmpty()) return false;
            Q_EMIT open_requested(path);
            return true;
        }
    }
    if (auto* label = qobject_cast<QLabel*>(watched); label && label->property("path").isValid()) {
        const QString path = label->property("path").toString();
        if (event->type() == QEvent::MouseButtonPress) {
            select(path);
            scroll_->setFocus(Qt::MouseFocusReason);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            Q_EMIT open_requested(path);
            return true;
        }
    }
    return false;
}

}  // namespace patient_images
