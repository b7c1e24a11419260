#pragma once
// Page 1: one patient's file with its visits, totals and images.

#include <QWidget>

class PatientScreen : public QWidget {
    Q_OBJECT
public:
    explicit PatientScreen(QWidget* parent = nullptr);
    void load_patient(qint64 patient_id);
};
