#pragma once
// An X-ray or photo as the viewer holds it once decoded: grey values of a
// known depth (or colour), the file's own window, the size of its pixels when
// the file says it, and what a DICOM file tells of its study and patient.

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace xray {

// A window over grey values: what lies between centre - width/2 and
// centre + width/2 spans black to white.
struct Window {
    double centre = 0;
    double width = 1;
    bool operator==(const Window&) const = default;
};

// Millimetres per pixel along a row (x) and down a column (y).
struct Spacing {
    double x = 0;
    double y = 0;
    bool operator==(const Spacing&) const = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    // Grey values run 0 .. (1 << bits) - 1; 8 for colour pictures.
    int bits = 8;
    bool colour = false;
    std::vector<quint16> grey;       // width * height values, row by row, bright is high
    std::vector<quint8> grey8;       // the same for pictures of 8 bits or fewer (then `grey` is empty)
    std::vector<quint32> rgb;        // width * height 0xffRRGGBB values, for colour pictures
    std::optional<Window> window;    // the file's own
    std::optional<Spacing> spacing;  // when the file says how large its pixels are
    QString format;                  // "DICOM", "TIFF", "JPEG", ...
    QString study_date;              // YYYY-MM-DD (DICOM)
    QString modality;                // DICOM
    QString patient_name;            // DICOM, with its ^ turned into spaces
    QString patient_id;              // DICOM

    bool empty() const { return width <= 0 || height <= 0; }
    int max_value() const { return (1 << bits) - 1; }
    // Bytes held by the decoded values.
    qint64 bytes() const {
        return qint64(grey.size()) * qint64(sizeof(quint16)) + qint64(grey8.size()) +
               qint64(rgb.size()) * qint64(sizeof(quint32));
    }
    // The grey value of pixel `i` (row by row).
    int value(std::size_t i) const { return grey8.empty() ? int(grey[i]) : int(grey8[i]); }
    // The lowest and highest grey values present (0 and max_value() for colour).
    std::pair<int, int> range() const;
};

// The window a picture opens with: the file's own, else its grey values'
// range (12- and 16-bit), else the whole 8-bit scale.
Window default_window(const Picture& picture);

}  // namespace xray
