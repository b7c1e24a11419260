#pragma once
// Any image of the patient's folder decoded for the viewer: DICOM through the
// core, 16-bit greyscale TIFF and today's formats through Qt's readers, grey
// pictures kept as grey values, a TIFF's resolution taken as its pixel size
// only when it is one a sensor would give. Runs on a worker.

#include "core/xray/picture.h"

#include <QImage>
#include <QString>
#include <memory>

namespace xray_decode {

// Decodes the file; throws std::runtime_error saying why it cannot.
std::shared_ptr<const xray::Picture> decode(const QString& path);

// A Qt image as a picture (grey when every pixel is grey).
xray::Picture from_image(const QImage& image);

// The pixel size a TIFF's resolution gives, when it is a real one: finer than
// 300 dots an inch (the writers' usual defaults are 72, 96 and 300).
std::optional<xray::Spacing> real_resolution(const QImage& image);

// The picture at its own levels, scaled to `width` (the pane's thumbnails of DICOM and 16-bit files).
QImage thumbnail(std::shared_ptr<const xray::Picture> picture, int width);

}  // namespace xray_decode
