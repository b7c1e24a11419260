#pragma once
// The patient file's bar of new X-rays from the sensor: "2 new X-rays from
// the sensor — Attach to {name}", a thumbnail to tick for each, what a DICOM
// file says of another registered patient, and "Attach".

#include "core/xray/sensor_folder.h"
#include "ui/background.h"

#include <QFrame>
#include <optional>
#include <vector>

class PatientScreen;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

class SensorBar : public QFrame {
    Q_OBJECT
public:
    explicit SensorBar(PatientScreen* screen);

    // Shows the watch's offers for the patient open now (hidden when none).
    void refresh();
    // Attaches the ticked files, asking first when one names another patient.
    void attach();

    QLabel* _title() const { return title_; }
    QLabel* _warning() const { return warning_; }
    QPushButton* _attach_button() const { return attach_; }
    std::vector<QCheckBox*> _ticks() const { return ticks_; }
    bool _busy() const { return busy_ > 0; }

Q_SIGNALS:
    // Files were attached to the patient (the pane shows them).
    void attached(qint64 patient_id);

private:
    struct Item {
        sensor_folder::Offer offer;
        std::optional<sensor_folder::Patient> other;
    };

    PatientScreen* screen_;
    QLabel* title_ = nullptr;
    QLabel* warning_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QPushButton* attach_ = nullptr;
    std::vector<QCheckBox*> ticks_;
    std::vector<Item> items_;
    quint64 ticket_ = 0;
    int busy_ = 0;
    background::Jobs jobs_{this, 1};
};
