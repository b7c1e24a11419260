#include "ui/screens/gallery_decode.h"

#include "core/photos/thumbnail_cache.h"
#include "core/xray/dicom.h"
#include "ui/xray/xray_decode.h"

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
        if (xray::looks_like_dicom(path)) {
            const xray::Picture header = xray::read_dicom_header(path);
            return header.empty() ? QSize() : QSize(header.width, header.height);
        }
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
        // DICOM, and 16-bit greyscale, at the file's own levels.
        if (xray::looks_like_dicom(path))
            return xray_decode::thumbnail(std::make_shared<const xray::Picture>(xray::read_dicom(path)),
                                          width);
        QImageReader reader(path);
        if (reader.imageFormat() == QImage::Format_Grayscale16) {
            const QImage deep = reader.read();
            if (deep.isNull()) return {};
            return xray_decode::thumbnail(
                std::make_shared<const xray::Picture>(xray_decode::from_image(deep)), width);
        }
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
        return {};  // out of memory on a huge file, or a DICOM file that does not decode: unreadable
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
