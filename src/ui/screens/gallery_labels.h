#pragma once
// The labels of the gallery's column, a picture with its caption under it, and
// what they measure before any of them is in the column.

#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace patient_images {

// A picture label: centred, framed; its pixmap is set when the picture is decoded.
QLabel* new_picture_label();

// The caption of the image file at `path`: its name, as plain text, centred.
QLabel* new_caption(const QString& path);

// What a picture label adds to its picture's height, measured on a label under
// `parent`, so that the style sheets that apply there apply alike.
int picture_frame(QWidget* parent);

// The height of the caption of a file named `name`, measured the same way.
int caption_height(QWidget* parent, const QString& name);

// Marks a picture label as the one chosen (same frame, another colour), or not.
void mark_selected(QLabel* picture, bool selected);

// Takes `count` items out of `layout` from index `at` and lets their widgets go.
void drop_items(QBoxLayout* layout, int at, int count);

}  // namespace patient_images
