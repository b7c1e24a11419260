/*
 * Turns a plain description of an image into a DICOM file on disk, so that a test names just the
 * values it cares about. The write function builds the pixel buffer, hands it to a gdcm image
 * writer, adds the header texts through put, and then swaps in compressed or undecodable pixel
 * data where asked. The order matters: the uncompressed pixels must be in the image before the
 * JPEG-LS step can encode them, and the pixel spacing goes in by a second pass over the finished
 * file.
 */
#pragma once
// Small DICOM files written by the tests through the library's own writer:
// greyscale of a chosen depth and photometric form, with the header values
// the viewer reads, plain or compressed. Header-only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstring>
#include <functional>
#include <gdcmAttribute.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmTrace.h>
#include <gdcmWriter.h>
#include <string>
#include <vector>

namespace dicom_fixture {

// Header texts left empty are not put into the file by this code, so a test can clear a default
// such as the modality to get a file without it. Two-valued texts separate their numbers with one
// backslash, which C++ source writes as two.
struct Fixture {
    int width = 8;
    int height = 6;
    int bits_stored = 12;  // 8 gives 8-bit pixels, else 16-bit pixels
    bool monochrome1 = false;
    bool is_signed = false;
    std::string window_centre;  // empty: none
    std::string window_width;
    std::string pixel_spacing;         // "0.1\\0.1"
    std::string imager_pixel_spacing;  // "0.02\\0.02"
    std::string study_date = "20240517";
    std::string modality = "IO";
    std::string patient_name = "KUMAR^ASHA";
    std::string patient_id = "0042";
    // The stored value of pixel (x, y); a ramp by default.
    std::function<int(int x, int y)> value;
    // "jpegls": stored JPEG-LS lossless; "broken-j2k": a JPEG 2000 stream that does not decode.
    std::string compression;
};

// Sets one header text, replacing an element already in the data set.
inline void put(gdcm::DataSet& ds, uint16_t group, uint16_t element, gdcm::VR vr, const std::string& text) {
    if (text.empty()) return;
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(vr);
    std::string value = text;
    // DICOM values have an even length, so odd ones get a trailing space: "0.1\\0.1" is 7
    // characters and is stored as 8.
    if (value.size() % 2) value += ' ';
    de.SetByteValue(value.data(), uint32_t(value.size()));
    ds.Replace(de);
}

// Writes the file; true when the library wrote it.
inline bool write(const QString& path, const Fixture& made) {
    gdcm::Trace::SetWarning(false);
    QDir().mkpath(QFileInfo(path).absolutePath());
    gdcm::ImageWriter writer;
    gdcm::Image& image = writer.GetImage();
    image.SetNumberOfDimensions(2);
    image.SetDimension(0, unsigned(made.width));
    image.SetDimension(1, unsigned(made.height));
    // Up to 8 stored bits take one byte per pixel, more take two: the default 8 by 6 image at 12
    // bits fills 96 bytes.
    const bool eight = made.bits_stored <= 8;
    gdcm::PixelFormat format(eight ? (made.is_signed ? gdcm::PixelFormat::INT8 : gdcm::PixelFormat::UINT8)
                                   : (made.is_signed ? gdcm::PixelFormat::INT16 : gdcm::PixelFormat::UINT16));
    format.SetBitsStored(uint16_t(made.bits_stored));
    // Bits count from 0, so 12 stored bits have their highest at 11.
    format.SetHighBit(uint16_t(made.bits_stored - 1));
    image.SetPixelFormat(format);
    // Only the label changes here; the stored numbers are not inverted for MONOCHROME1.
    image.SetPhotometricInterpretation(made.monochrome1 ? gdcm::PhotometricInterpretation::MONOCHROME1
                                                        : gdcm::PhotometricInterpretation::MONOCHROME2);
    image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    std::vector<char> bytes(std::size_t(made.width) * made.height * (eight ? 1 : 2));
    for (int y = 0; y < made.height; ++y)
        for (int x = 0; x < made.width; ++x) {
            // The default ramp counts pixels row by row: at width 8, pixel (3, 2) holds 19, and
            // the last of 6 rows ends at 47.
            const int v = made.value ? made.value(x, y) : (x + y * made.width);
            const std::size_t i = std::size_t(y) * made.width + x;
            if (eight) {
                bytes[i] = char(v & 0xff);
            } else {
                // Masking keeps the low 16 bits, so a negative value keeps its two's complement
                // form: -1 is stored as 0xffff.
                const uint16_t u = uint16_t(v & 0xffff);
                std::memcpy(bytes.data() + 2 * i, &u, 2);
            }
        }
    gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
    pixels.SetByteValue(bytes.data(), uint32_t(bytes.size()));
    image.SetDataElement(pixels);

    gdcm::DataSet& ds = writer.GetFile().GetDataSet();
    put(ds, 0x0008, 0x0020, gdcm::VR::DA, made.study_date);
    put(ds, 0x0008, 0x0060, gdcm::VR::CS, made.modality);
    put(ds, 0x0010, 0x0010, gdcm::VR::PN, made.patient_name);
    put(ds, 0x0010, 0x0020, gdcm::VR::LO, made.patient_id);
    put(ds, 0x0028, 0x1050, gdcm::VR::DS, made.window_centre);
    put(ds, 0x0028, 0x1051, gdcm::VR::DS, made.window_width);
    put(ds, 0x0018, 0x1164, gdcm::VR::DS, made.imager_pixel_spacing);

    // Any other text than the two tested here, the empty default included, leaves the pixels
    // uncompressed.
    if (made.compression == "jpegls") {
        gdcm::ImageChangeTransferSyntax change;
        change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLSLossless);
        change.SetInput(image);
        if (!change.Change()) return false;
        writer.SetImage(change.GetOutput());
    } else if (made.compression == "broken-j2k") {
        gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
        gdcm::Fragment fragment;
        const char junk[] = "not a JPEG 2000 codestream";
        // The length leaves out the terminating zero unless it is needed to make the length even;
        // this text has 26 characters, so nothing is added.
        fragment.SetByteValue(junk, uint32_t(sizeof junk - 1 + (sizeof junk - 1) % 2));
        fragments->AddFragment(fragment);
        gdcm::DataElement encapsulated(gdcm::Tag(0x7fe0, 0x0010));
        encapsulated.SetVR(gdcm::VR::OB);
        encapsulated.SetValue(*fragments);
        image.SetDataElement(encapsulated);
        // The syntax must name JPEG 2000 so that a reader tries to decode the fragment and fails
        // there.
        image.SetTransferSyntax(gdcm::TransferSyntax::JPEG2000Lossless);
    }
    writer.SetFileName(QFile::encodeName(path).constData());
    if (!writer.Write()) return false;
    if (!made.pixel_spacing.empty()) {
        // The writer sets the spacing from the image; the fixture's own value is put in after.
        gdcm::Reader reader;
        reader.SetFileName(QFile::encodeName(path).constData());
        if (!reader.Read()) return false;
        // This relies on put replacing an element, since the first pass may have written a spacing
        // of its own.
        put(reader.GetFile().GetDataSet(), 0x0028, 0x0030, gdcm::VR::DS, made.pixel_spacing);
        gdcm::Writer again;
        again.SetFile(reader.GetFile());
        again.SetFileName(QFile::encodeName(path).constData());
        return again.Write();
    }
    return true;
}

}  // namespace dicom_fixture
