/*
 * Joins the patient screen to the patient's image folder: filling the gallery from it, adding
 * pictures to it and opening it on the desktop. The screen's operations do nothing to the disk
 * without a patient of nonzero id, and adding ends by filling the gallery again.
 */
#include "ui/screens/patient_images.h"

#include "core/photos/photos.h"
#include "ui/actions.h"
#include "ui/screens/patient_screen.h"

#include <QDir>
#include <utility>

#ifdef Q_OS_WIN
#include <QDesktopServices>
#include <QUrl>
#else
#include <QProcess>
#endif

namespace {

std::function<void(const QString&)>& folder_opener() {
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

namespace patient_screen {

QStringList _find_all_patient_images(qint64 patient_id) {
    return photos::patient_images_newest_first(patient_id);
}

}  // namespace patient_screen

namespace patient_images {

void open_on_desktop(const QString& folder) {
    // An empty function tests false, which leads on to the desktop's own launcher.
    if (folder_opener()) {
        folder_opener()(folder);
        return;
    }
#ifdef Q_OS_WIN
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#else
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
#endif
}

namespace testing {
void set_folder_opener(std::function<void(const QString&)> opener) {
    folder_opener() = std::move(opener);
}
}  // namespace testing

}  // namespace patient_images

// The pane's operations as the patient screen offers them.

void PatientScreen::_load_xray_gallery() {
    if (!_patient_id || *_patient_id == 0) {
        _gallery->show_nothing();
        return;
    }
    // Checked before the folder is read, so that a server that is off is not mistaken for a
    // patient without pictures.
    if (const auto away = photos::unreachable_root()) {
        _gallery->show_message(
            QStringLiteral("The X-ray folder %1 cannot be reached. Is the clinic server on?")
                .arg(QDir::toNativeSeparators(*away)));
        return;
    }
    _gallery->fill_from(photos::folder_for(*_patient_id));
}

void PatientScreen::_add_xray_image() {
    if (!_patient_id || *_patient_id == 0) return;
    const QStringList files =
        dialogs::open_files(this, QStringLiteral("Select X-Ray / Image(s)"), QString(),
                            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    if (files.isEmpty()) return;
    photos::add_to_patient(*_patient_id, files);
    _load_xray_gallery();
}

void PatientScreen::_open_folder() {
    if (!_patient_id || *_patient_id == 0) return;
    const QString folder = photos::folder_for(*_patient_id);
    // A patient without pictures may have no folder yet, and the file manager needs one to open.
    photos::make_folder(folder);
    patient_images::open_on_desktop(folder);
}
