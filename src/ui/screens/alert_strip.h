#pragma once
// The strip that lists a patient's medical alerts in short words across a
// window, red while there are any, with the quiet review line when a review
// is due; hidden when it has nothing to show. Dropped into any window that
// shows a patient.

#include "core/alerts/alert_store.h"

#include <QFrame>
#include <QString>
#include <optional>

class QLabel;

class AlertStrip : public QFrame {
    Q_OBJECT
public:
    explicit AlertStrip(QWidget* parent = nullptr);

    enum class Review { Hidden, Shown };
    // Reads the patient's alerts (and what the medical history mentions that
    // they do not hold) and shows them, with the review line when
    // `review` is Shown and one is due. The strip is emptied first, so a
    // failed reading never leaves another patient's alerts on view.
    void show_patient(qint64 patient_id, Review review = Review::Hidden);
    // The same for alerts already read (alert_store::for_patient_file).
    void show_file(qint64 patient_id, const alert_store::FileAlerts& file, Review review = Review::Hidden);
    // Shows the given texts; both empty hide the strip.
    void show_text(const QString& alerts, const QString& review = QString());

    QString alerts_text() const { return _alerts; }
    QString review_text() const { return _review; }

    QLabel* lbl_alerts = nullptr;
    QLabel* lbl_review = nullptr;

    // True while a reading heard from a change is on its way (on the server).
    bool _reading() const { return _reading_pending; }

private:
    // A change heard: on the server the alerts are read on a worker and only
    // the latest reading's answer is shown.
    void _reread();
    quint64 _ticket = 0;
    bool _reading_pending = false;
    std::optional<qint64> _patient;  // the patient shown by show_patient, read again on a change
    Review _review_mode = Review::Hidden;
    QString _alerts;
    QString _review;
    bool _styled = false;    // a style has been set
    bool _alerting = false;  // the style set is the red one
};
