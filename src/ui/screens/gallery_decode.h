#pragma once
// The gallery's work on one picture, run on its worker threads: the size a
// picture's header gives, and the picture decoded at its shown width, through
// the thumbnail cache when one is given.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace thumbnail_cache {
class Cache;
}

namespace patient_images {

// The size of the picture in `path` as it would be shown unscaled, read from
// its header without decoding it; an empty size when the file does not read
// as an image.
QSize full_size(const QString& path);

// The height of a picture of `full` size scaled to `width`, aspect kept, with
// the rounding of QPixmap::scaledToWidth.
int shown_height(QSize full, int width);

// The picture of `path` at `width` pixels wide, aspect kept, decoded at that
// size where the format allows it; a null image when the file does not read.
QImage decode_scaled(const QString& path, int width);

// decode_scaled(), taken from `cache` when it holds the picture of the file as
// it is now, and stored there when it did not. `cache` may be null.
QImage picture_for(const QString& path, int width, thumbnail_cache::Cache* cache);

// A picture as the cache keeps it: JPEG, or PNG when it has transparency.
QByteArray encode_thumbnail(const QImage& image);

}  // namespace patient_images
