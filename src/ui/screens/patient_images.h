#pragma once
// The patient file's image pane: opening the patient's image folder on the
// desktop, and the gallery that shows its pictures (gallery.h). The folder
// rules are in core/photos.

#include "ui/screens/gallery.h"
#include "ui/screens/gallery_decode.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace patient_screen {

// The patient's image files, newest first; equal times keep the listing order.
QStringList _find_all_patient_images(qint64 patient_id);

}  // namespace patient_screen

namespace patient_images {

// Shows the folder in the desktop's file manager.
void open_on_desktop(const QString& folder);

namespace testing {
// Replaces the desktop launcher (null restores it), so tests start nothing.
void set_folder_opener(std::function<void(const QString&)> opener);
}  // namespace testing

}  // namespace patient_images
