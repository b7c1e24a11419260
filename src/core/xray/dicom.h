#pragma once
// DICOM files: greyscale pictures of 8 to 16 bits, MONOCHROME1 turned so that
// bone is bright, compressed transfer syntaxes as far as the library decodes
// them, and the header's study, patient, window and pixel size.

#include "core/xray/picture.h"

#include <QString>

namespace xray {

// Whether the file starts as a DICOM file does (the "DICM" mark after the
// 128-byte preamble), or is named .dcm.
bool looks_like_dicom(const QString& path);

// Decodes the first frame. Throws std::runtime_error with a sentence a person
// can read when it cannot ("This DICOM file is compressed as … which cannot
// be decoded here.").
Picture read_dicom(const QString& path);

// The header alone (patient, study, modality, the picture's size), no pixels. Throws like read_dicom().
Picture read_dicom_header(const QString& path);

}  // namespace xray
