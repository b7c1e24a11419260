// The patient file's way to the X-ray viewer: a double-click or Enter on an
// image of the pane. Files the viewer adds show in the pane at once.
#include "ui/actions.h"
#include "ui/screens/gallery.h"
#include "ui/screens/patient_screen.h"
#include "ui/xray/xray_viewer.h"

void PatientScreen::_open_xray(const QString& path) {
    if (!_patient_id || *_patient_id == 0 || !_patient) return;
    const qint64 patient = *_patient_id;
    const bool open = XrayViewer::find(patient) != nullptr;
    XrayViewer* viewer = XrayViewer::open_for(this, patient, _patient->text(QStringLiteral("name")),
                                              _gallery->_shown_paths(), path);
    if (open) return;  // heard already
    connect(viewer, &XrayViewer::images_added, this, [this](qint64 patient_id) {
        if (_patient_id == patient_id) actions::run_guarded(this, [this] { _load_xray_gallery(); });
    });
}
