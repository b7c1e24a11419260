/*
 * Turns an image file into the picture the viewer works on, and a picture into a small preview.
 * decode() sends DICOM to the core reader and other files through QImageReader and from_image(),
 * which settles on 16-bit grey, 8-bit grey or colour storage; a TIFF may then gain a pixel size
 * from real_resolution(). thumbnail() goes the other way, from a decoded picture to an RGB image.
 * The functions share no state.
 */
#include "ui/xray/xray_decode.h"

#include "core/xray/dicom.h"
#include "core/xray/levels.h"
#include "core/xray/render.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <stdexcept>

namespace xray_decode {

std::optional<xray::Spacing> real_resolution(const QImage& image) {
    // The limit lies a little above 300 dots an inch, so a rounded 300 is still refused. A missing
    // resolution of 0 is refused too, before the division. 20,000 dots a metre on both axes give
    // 1000 / 20000 = 0.05 mm a pixel.
    const int dpm_x = image.dotsPerMeterX(), dpm_y = image.dotsPerMeterY();
    // 300 dots an inch are 11,811 a metre.
    if (dpm_x <= 11'900 || dpm_y <= 11'900) return std::nullopt;
    return xray::Spacing{.x = 1000.0 / dpm_x, .y = 1000.0 / dpm_y};
}

xray::Picture from_image(const QImage& source) {
    xray::Picture p;
    p.width = source.width();
    p.height = source.height();
    const std::size_t count = std::size_t(p.width) * std::size_t(p.height);
    if (source.format() == QImage::Format_Grayscale16) {
        p.bits = 16;
        p.grey.resize(count);
        for (int y = 0; y < p.height; ++y) {
            // Rows are copied one at a time because QImage may pad a scan line, while the
            // picture's values lie without gaps.
            const auto* row = reinterpret_cast<const quint16*>(source.constScanLine(y));
            std::copy(row, row + p.width, p.grey.begin() + std::ptrdiff_t(y) * p.width);
        }
        return p;
    }
    if (source.format() == QImage::Format_Grayscale8 || source.isGrayscale()) {
        const QImage g = source.convertToFormat(QImage::Format_Grayscale8);
        p.bits = 8;
        p.grey8.resize(count);
        for (int y = 0; y < p.height; ++y) {
            const uchar* row = g.constScanLine(y);
            std::copy(row, row + p.width, p.grey8.begin() + std::ptrdiff_t(y) * p.width);
        }
        return p;
    }
    const QImage c = source.convertToFormat(QImage::Format_RGB32);
    p.bits = 8;
    p.colour = true;
    p.rgb.resize(count);
    bool grey = true;
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const quint32*>(c.constScanLine(y));
        quint32* out = p.rgb.data() + std::size_t(y) * p.width;
        for (int x = 0; x < p.width; ++x) {
            // Never 0: that value marks what lies outside the picture.
            const quint32 v = row[x] | 0xff000000u;
            out[x] = v;
            // Once one coloured pixel is found the test is skipped. 0xff404040 keeps the picture
            // grey, 0xff404140 does not.
            if (grey && (((v >> 16) & 0xff) != (v & 0xff) || ((v >> 8) & 0xff) != (v & 0xff))) grey = false;
        }
    }
    if (grey) {
        // A grey picture stored in colour (most JPEG X-rays): kept as grey values.
        p.colour = false;
        p.grey8.resize(count);
        // The three channels are equal here, so the lowest byte is the grey value.
        for (std::size_t i = 0; i < count; ++i) p.grey8[i] = quint8(p.rgb[i] & 0xff);
        p.rgb.clear();
        p.rgb.shrink_to_fit();
    }
    return p;
}

std::shared_ptr<const xray::Picture> decode(const QString& path) {
    if (xray::looks_like_dicom(path)) return std::make_shared<const xray::Picture>(xray::read_dicom(path));
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(QStringLiteral("%1 cannot be read as an image: %2.")
                                     .arg(QDir::toNativeSeparators(path), reader.errorString())
                                     .toStdString());
    auto picture = std::make_shared<xray::Picture>(from_image(image));
    picture->format = QString::fromLatin1(format).toUpper();
    // Other formats keep their spacing unset, whatever resolution they carry.
    if (format == "tiff" || format == "tif") picture->spacing = real_resolution(image);
    return picture;
}

QImage thumbnail(std::shared_ptr<const xray::Picture> picture, int width) {
    xray::Renderer renderer(picture);
    const QSize size = renderer.size();
    if (size.isEmpty() || width <= 0) return {};
    // The height follows the width: 2000 x 1000 at width 300 gives 150. At least one row is kept
    // for very flat pictures.
    const QSize screen(width, std::max(1, qRound(size.height() * (double(width) / size.width()))));
    renderer.sample(xray::fitted(size, {}, screen), screen);
    QImage out(screen, QImage::Format_RGB32);
    renderer.map(xray::Levels{.window = xray::default_window(*picture)},
                 reinterpret_cast<quint32*>(out.bits()), int(out.bytesPerLine() / 4));
    return out;
}

}  // namespace xray_decode
