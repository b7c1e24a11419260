#pragma once
// The viewer's settings of each image in the database, keyed by the patient
// and the file's name in the patient's folder, so that they follow a restore.
// The image file itself is never touched.

#include "core/xray/view_settings.h"

#include <QString>
#include <optional>
#include <vector>

namespace database {
class Session;
}

namespace xray_views {

// Creates the table where it is missing.
void create_table(database::Session& s);

// The settings kept for the image, or none.
std::optional<xray::ViewSettings> load(qint64 patient_id, const QString& file_name);
// Keeps the settings (replacing what was kept); settings equal to the defaults remove the record.
void save(qint64 patient_id, const QString& file_name, const xray::ViewSettings& settings);

// Keeps what the user changed from `shown` (the settings as the viewer loaded
// them) to `now`, over what is stored at this moment (merged_over), in one
// transaction; returns what is stored then.
xray::ViewSettings save_changes(qint64 patient_id, const QString& file_name, const xray::ViewSettings& shown,
                                const xray::ViewSettings& now);

std::vector<const char*> _statements();

}  // namespace xray_views
