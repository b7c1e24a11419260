#pragma once
// The strip that lists a patient's medical alerts in short words across a
// window, red while there are any, with the quiet review line when a review
// is due; hidden when it has nothing to show. Dropped into any window that
// shows a patient.

#include <QFrame>
#include <QString>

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
    // Shows the given texts; both empty hide the strip.
    void show_text(const QString& alerts, const QString& review = QString());

    QString alerts_text() const { return _alerts; }
    QString review_text() const { return _review; }

    QLabel* lbl_alerts = nullptr;
    QLabel* lbl_review = nullptr;

private:
    QString _alerts;
    QString _review;
    bool _styled = false;    // a style has been set
    bool _alerting = false;  // the style set is the red one
};
