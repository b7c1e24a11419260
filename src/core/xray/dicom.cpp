/*
 * Turns DICOM files into a Picture by way of the GDCM library. A cheap check tells whether a path
 * is worth trying, a header read fills in the descriptive fields alone, and a full read also
 * decodes the pixels. The full read reduces signed, inverted and differently sized samples to one
 * form, unsigned grey values starting at 0, and moves the display window through the same steps so
 * that it still fits them. Files that cannot be used end in a std::runtime_error whose text is
 * written for the user.
 */
#include "core/xray/dicom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmStringFilter.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>
#include <gdcmUIDs.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace xray {
namespace {

std::runtime_error refused(const QString& text) {
    return std::runtime_error(text.toStdString());
}

void quiet_library() {
    // The library writes its complaints to the standard error; the viewer says why itself.
    static std::once_flag once;
    // The trace switches belong to the whole process, so they are set once; both read functions
    // come through here before they create a reader.
    std::call_once(once, [] {
        gdcm::Trace::SetError(false);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetDebug(false);
    });
}

// A tag the file lacks comes back as an empty text. Trimming removes the space that DICOM adds to
// bring a value to an even length.
QString text_of(const gdcm::StringFilter& filter, uint16_t group, uint16_t element) {
    const std::string value = filter.ToString(gdcm::Tag(group, element));
    return QString::fromStdString(value).trimmed();
}

// The first value of a multi-valued decimal string ("1024\2048").
std::optional<double> first_number(const QString& text) {
    const QString first = text.section(QLatin1Char('\\'), 0, 0).trimmed();
    bool ok = false;
    const double value = first.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<Spacing> spacing_of(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('\\'));
    if (parts.size() != 2) return std::nullopt;
    bool ok_row = false, ok_col = false;
    // Pixel Spacing gives the distance between rows (down a column) first.
    const double row = parts[0].trimmed().toDouble(&ok_row);
    const double col = parts[1].trimmed().toDouble(&ok_col);
    // Written as !(row > 0) so that a NaN is refused too; the upper limit also stops infinity.
    if (!ok_row || !ok_col || !(row > 0) || !(col > 0) || row > 10 || col > 10) return std::nullopt;
    // The order is swapped here: "0.2\0.1" gives x = 0.1 and y = 0.2.
    return Spacing{.x = col, .y = row};
}

// "20240131" becomes "2024-01-31". Only the length and the digits are checked, not the calendar;
// other shapes give an empty text.
QString iso_date(const QString& da) {
    if (da.size() != 8) return {};
    for (QChar c : da)
        if (!c.isDigit()) return {};
    return da.left(4) + QLatin1Char('-') + da.mid(4, 2) + QLatin1Char('-') + da.mid(6, 2);
}

void read_header(const gdcm::File& file, Picture& picture) {
    gdcm::StringFilter filter;
    filter.SetFile(file);
    picture.format = QStringLiteral("DICOM");
    picture.study_date = iso_date(text_of(filter, 0x0008, 0x0020));
    picture.modality = text_of(filter, 0x0008, 0x0060);
    // Carets separate the parts of a DICOM name, and simplified() drops those left by empty parts:
    // "A^B^^" becomes "A B".
    picture.patient_name =
        text_of(filter, 0x0010, 0x0010).replace(QLatin1Char('^'), QLatin1Char(' ')).simplified();
    picture.patient_id = text_of(filter, 0x0010, 0x0020);
    picture.width = text_of(filter, 0x0028, 0x0011).toInt();
    picture.height = text_of(filter, 0x0028, 0x0010).toInt();
    // Pixel Spacing (at the patient) where the file gives it, else the detector's.
    picture.spacing = spacing_of(text_of(filter, 0x0028, 0x0030));
    // Also reached when Pixel Spacing is present but spacing_of refused it.
    if (!picture.spacing) picture.spacing = spacing_of(text_of(filter, 0x0018, 0x1164));
}

// Falls back from the registered name to the bare UID, then to a fixed phrase, so the message
// never has a gap.
QString syntax_name(const gdcm::TransferSyntax& syntax) {
    gdcm::UIDs uid;
    const char* text = syntax.GetString();
    if (text && uid.SetFromUID(text) && uid.GetName()) return QString::fromLatin1(uid.GetName());
    return QString::fromLatin1(text ? text : "an unknown transfer syntax");
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

bool looks_like_dicom(const QString& path) {
    // The suffix alone is enough, without opening the file; a damaged .dcm file is then refused by
    // the reader with a reason.
    if (QFileInfo(path).suffix().compare(QStringLiteral("dcm"), Qt::CaseInsensitive) == 0) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(132);
    // A DICOM file starts with 128 free bytes followed by the letters DICM; anything shorter than
    // 132 bytes fails.
    return head.size() == 132 && head.mid(128, 4) == "DICM";
}

Picture read_dicom_header(const QString& path) {
    quiet_library();
    gdcm::Reader reader;
    reader.SetFileName(QFile::encodeName(path).constData());
    bool read = false;
    try {
        // Stops at the Pixel Data tag, so the image itself is not loaded and the picture's grey
        // values stay unfilled.
        read = reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010));
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) throw refused(QStringLiteral("%1 cannot be read as a DICOM file.").arg(native(path)));
    Picture picture;
    read_header(reader.GetFile(), picture);
    return picture;
}

Picture read_dicom(const QString& path) {
    quiet_library();
    if (!QFileInfo(path).isFile())
        throw refused(QStringLiteral("The file %1 cannot be found.").arg(native(path)));
    gdcm::ImageReader reader;
    reader.SetFileName(QFile::encodeName(path).constData());
    bool read = false;
    try {
        read = reader.Read();
    } catch (const std::exception&) {
        read = false;
    }
    if (!read)
        throw refused(QStringLiteral("%1 cannot be read as a DICOM image: it is damaged, cut short or "
                                     "holds no picture.")
                          .arg(native(path)));
    const gdcm::Image& image = reader.GetImage();
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    const gdcm::PhotometricInterpretation pi = image.GetPhotometricInterpretation();
    const bool mono1 = pi == gdcm::PhotometricInterpretation::MONOCHROME1;
    const bool mono2 = pi == gdcm::PhotometricInterpretation::MONOCHROME2;
    if (!(mono1 || mono2) || format.GetSamplesPerPixel() != 1)
        throw refused(
            QStringLiteral("This DICOM file holds a %1 picture; only greyscale X-rays can be shown here.")
                .arg(QString::fromLatin1(gdcm::PhotometricInterpretation::GetPIString(pi))));
    const unsigned allocated = format.GetBitsAllocated();
    // Capped so that the sign bit and mask worked out below stay within the sample; 12 bits stored
    // in 16 is accepted.
    const unsigned stored = std::min<unsigned>(format.GetBitsStored(), allocated);
    if ((allocated != 8 && allocated != 16) || stored < 1 || stored > 16)
        throw refused(
            QStringLiteral("This DICOM file has %1-bit pixels; 8- to 16-bit pixels can be shown here.")
                .arg(allocated));
    const unsigned columns = image.GetDimension(0);
    const unsigned rows = image.GetDimension(1);
    // Multiplied in 64 bits, as 65536 × 65536 would wrap to 0 in 32 and pass the limit.
    if (columns == 0 || rows == 0 || qint64(columns) * rows > 200'000'000LL)
        throw refused(
            QStringLiteral("This DICOM file's picture has no usable size (%1 × %2).").arg(columns).arg(rows));

    const gdcm::TransferSyntax& syntax = image.GetTransferSyntax();
    std::vector<char> buffer;
    bool decoded = false;
    try {
        buffer.resize(image.GetBufferLength());
        decoded = !buffer.empty() && image.GetBuffer(buffer.data());
    } catch (const std::bad_alloc&) {
        // Must come before the std::exception handler, which would otherwise report a lack of
        // memory as a damaged file.
        throw;
    } catch (const std::exception&) {
        decoded = false;
    }
    if (!decoded) {
        if (syntax.IsEncapsulated())
            throw refused(QStringLiteral("This DICOM file is compressed as %1 which cannot be decoded here.")
                              .arg(syntax_name(syntax)));
        throw refused(QStringLiteral("The picture in this DICOM file is damaged or cut short."));
    }
    const std::size_t count = std::size_t(columns) * rows;
    const std::size_t bytes_per = allocated / 8;
    // A longer buffer passes; the loop below reads only its first columns × rows samples.
    if (buffer.size() < count * bytes_per)
        throw refused(QStringLiteral("The picture in this DICOM file is damaged or cut short."));

    Picture picture;
    read_header(reader.GetFile(), picture);
    picture.width = int(columns);
    picture.height = int(rows);
    picture.grey.resize(count);
    const bool is_signed = format.GetPixelRepresentation() == 1;
    // For 12 signed bits the lowest is -2048, so the shift is 2048.
    const int lowest = is_signed ? -(1 << (stored - 1)) : 0;
    // Signed values are moved up so that the lowest is 0; the window moves with them.
    const int shift = -lowest;
    const quint32 mask = stored >= 32 ? 0xffffffffu : ((1u << stored) - 1u);
    for (std::size_t i = 0; i < count; ++i) {
        quint32 raw = 0;
        if (bytes_per == 1) {
            raw = quint8(buffer[i]);
        } else {
            quint16 v = 0;
            std::memcpy(&v, buffer.data() + 2 * i, 2);  // the library hands back the machine's order
            raw = v;
        }
        raw &= mask;
        int value = int(raw);
        // Extends the sign by hand: with 12 bits, raw 4095 has bit 2048 set and becomes 4095 -
        // 4096 = -1, stored as 2047 after the shift.
        if (is_signed && (raw & (1u << (stored - 1)))) value = int(raw) - int(1u << stored);
        picture.grey[i] = quint16(value + shift);
    }
    picture.bits = int(stored);
    const int top = picture.max_value();
    // MONOCHROME1 shows its lowest value as white; mirroring makes higher values brighter, as in
    // MONOCHROME2.
    if (mono1)
        for (quint16& v : picture.grey) v = quint16(top - v);
    if (picture.bits <= 8) {
        // Values of 8 bits or fewer fit a byte even if the file used 16 for each, so just one of
        // the two arrays holds the pixels.
        picture.grey8.assign(picture.grey.begin(), picture.grey.end());
        picture.grey = {};
    }

    // The window is given in output units (after the rescale): taken back to stored values.
    gdcm::StringFilter filter;
    filter.SetFile(reader.GetFile());
    const auto centre = first_number(text_of(filter, 0x0028, 0x1050));
    const auto width = first_number(text_of(filter, 0x0028, 0x1051));
    if (centre && width && *width >= 1) {
        double slope = image.GetSlope();
        const double intercept = image.GetIntercept();
        // A slope of nearly 0 or NaN cannot be divided by and counts as 1.
        if (!(std::abs(slope) > 1e-9)) slope = 1;
        // With centre 40, intercept -1024, slope 1 and shift 2048 this gives 1064 + 2048 = 3112.
        // The mirroring must follow the shift, as it did for the pixels; the width needs neither.
        double c = (*centre - intercept) / slope + shift;
        const double w = *width / std::abs(slope);
        if (mono1) c = top - c;
        picture.window = Window{.centre = c, .width = w};
    }
    return picture;
}

}  // namespace xray
