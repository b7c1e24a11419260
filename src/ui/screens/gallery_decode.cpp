#include "ui/screens/gallery_decode.h"

#include "core/photos/thumbnail_cache.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

namespace patient_images {

namespace {

// Orientation is handled as plain pixmap loading handles it (QImageReader's
// default): when the reader turns the picture, its header size is turned too.
bool turned(QImageReader& reader) {
    return reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
}

}  // namespace

QSize full_size(const QString& path) {
    try {
        QImageReader reader(path);
        QSize size = reader.size();
        if (size.isValid() && !size.isEmpty()) return turned(reader) ? size.transposed() : size;
        // A format whose header gives no size: decode it to know.
        const QImage image = reader.read();
        return image.isNull() ? QSize() : image.size();
    } catch (...) {
        return {};  // out of memory on a huge file: treated as unreadable
    }
}

int shown_height(QSize full, int width) {
    return std::max(1, qRound(full.height() * (qreal(width) / full.width())));
}

QImage decode_scaled(const QString& path, int width) {
    try {
        QImageReader reader(path);
        const QSize stored = reader.size();
        const bool turn = stored.isValid() && !stored.isEmpty() && turned(reader);
        QSize shown;
        if (stored.isValid() && !stored.isEmpty()) {
            const QSize full = turn ? stored.transposed() : stored;
            shown = QSize(width, shown_height(full, width));
            // The reader scales before it turns the picture.
            reader.setScaledSize(turn ? shown.transposed() : shown);
        }
        QImage image = reader.read();
        if (image.isNull()) return {};
        if (shown.isValid() && image.size() != shown)
            image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        else if (image.width() != width)
            image = image.scaledToWidth(width, Qt::SmoothTransformation);
        return image;
    } catch (...) {
        return {};  // out of memory on a huge file: treated as unreadable
    }
}

QByteArray encode_thumbnail(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool alpha = image.hasAlphaChannel();
    if (!image.save(&buffer, alpha ? "PNG" : "JPEG", alpha ? -1 : 92)) return {};
    return bytes;
}

QImage picture_for(const QString& path, int width, thumbnail_cache::Cache* cache) {
    const auto key = cache ? thumbnail_cache::key_for(path, width) : std::nullopt;
    if (key) {
        if (const auto bytes = cache->find(*key)) {
            QImage image;
            if (image.loadFromData(*bytes) && image.width() == width) return image;
        }
    }
    QImage image = decode_scaled(path, width);
    if (key && !image.isNull() && cache->writable()) {
        const QByteArray bytes = encode_thumbnail(image);
        // Kept only when the file did not change while it was read.
        if (!bytes.isEmpty() && thumbnail_cache::key_for(path, width) == key) cache->store(*key, bytes);
    }
    return image;
}

}  // namespace patient_images
