#pragma once
// "Link to a Visit": which of the patient's visits already recorded the
// treatment of a plan line, so that marking the line done charges nothing.
// Newest first, the newest chosen; nothing is stored here.

#include "core/store/row.h"

#include <QDialog>
#include <optional>

class QTableWidget;

class VisitLinkDialog : public QDialog {
    Q_OBJECT
public:
    // `line` names the plan line ("Root Canal Treatment 36"); `visits` are the
    // patient's visits as database::get_workdone gives them.
    VisitLinkDialog(const QString& line, const Rows& visits, QWidget* parent = nullptr);

    // The chosen visit; valid once the dialog is accepted.
    std::optional<qint64> chosen() const;

    QTableWidget* table = nullptr;
};
