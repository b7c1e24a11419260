/*
 * Builds the picture and caption labels of the gallery's column and tells their heights before
 * they are in it. The measuring functions build a throwaway label with the same factory as the
 * real ones, so a changed style changes the measure too. drop_items() empties a run of the
 * column's layout.
 */
#include "ui/screens/gallery_labels.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <memory>

namespace patient_images {

QLabel* new_picture_label() {
    auto* picture = new QLabel;
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("border: 1px solid #7f9db9; background: #f0f4fb;"));
    return picture;
}

void mark_selected(QLabel* picture, bool selected) {
    picture->setStyleSheet(selected ? QStringLiteral("border: 1px solid #d35400; background: #fdebd0;")
                                    : QStringLiteral("border: 1px solid #7f9db9; background: #f0f4fb;"));
}

QLabel* new_caption(const QString& path) {
    auto* caption = new QLabel(QFileInfo(path).fileName());
    caption->setTextFormat(Qt::PlainText);  // a file name is never markup
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("font-size: 11px; color: #666; padding-bottom: 4px;"));
    return caption;
}

int picture_frame(QWidget* parent) {
    const std::unique_ptr<QLabel> picture(new_picture_label());
    picture->setParent(parent);
    picture->hide();
    QPixmap one(1, 1);
    one.fill(Qt::transparent);
    picture->setPixmap(one);
    picture->ensurePolished();
    // The pixmap is one pixel high, so the rest of the hint is frame: a hint of 3 gives 2.
    return picture->sizeHint().height() - 1;
}

int caption_height(QWidget* parent, const QString& name) {
    const std::unique_ptr<QLabel> caption(new_caption(name));
    caption->setParent(parent);
    caption->hide();
    caption->ensurePolished();
    return caption->sizeHint().height();
}

// Taking an item moves the later ones down, so `at` stays the same; past the end takeAt() gives
// null and the loop stops.
void drop_items(QBoxLayout* layout, int at, int count) {
    for (int n = 0; n < count; ++n) {
        QLayoutItem* item = layout->takeAt(at);
        if (!item) return;
        // A layout item does not own its widget, so both are let go; the widget waits for the
        // event loop, hidden meanwhile.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace patient_images
