#include "ui/screens/alert_strip.h"

#include "core/alerts/alert_store.h"
#include "core/alerts/history_reader.h"
#include "core/calendar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// A label that ends its text with "…" where it runs out of room, instead of
// widening the window to fit it; the whole text is its tooltip.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect room = contentsRect();
        painter.drawText(room, static_cast<int>(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

const QString ALERTING = QStringLiteral(
    "#alert_strip { background-color: #c62828; border: none; }"
    "#alert_strip QLabel { background: transparent; }");
const QString QUIET = QStringLiteral(
    "#alert_strip { background-color: #f0f4fb; border-bottom: 1px solid #b0c4de; }"
    "#alert_strip QLabel { background: transparent; }");

}  // namespace

AlertStrip::AlertStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("alert_strip"));
    setAccessibleName(QStringLiteral("Medical alerts"));
    setFixedHeight(28);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(16);
    lbl_alerts = new ElidedLabel(this);
    lbl_alerts->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 15px;"));
    lbl_review = new ElidedLabel(this);
    layout->addWidget(lbl_alerts, 3);
    layout->addWidget(lbl_review, 1);
    hide();
}

void AlertStrip::show_patient(qint64 patient_id, Review review) {
    // Emptied first, so that a failed reading leaves nothing of the last patient on view.
    _alerts.clear();
    _review.clear();
    lbl_alerts->clear();
    lbl_review->clear();
    hide();
    const auto file = alert_store::for_patient_file(patient_id);
    // What the medical history mentions shows, marked as the history's, until it is recorded.
    const auto found = history_reader::unrecorded(history_reader::read(file.medical_history), file.alerts);
    show_text(history_reader::strip_text(file.alerts, found),
              review == Review::Shown
                  ? alerts::review_line(file.alerts.reviewed_on, file.has_visits, calendar::today())
                  : QString());
}

void AlertStrip::show_text(const QString& alerts, const QString& review) {
    _alerts = alerts;
    _review = review;
    const bool alerting = !alerts.isEmpty();
    // Restyling costs more than all the rest: only when the strip turns from red to quiet or back.
    if (!_styled || alerting != _alerting) {
        _styled = true;
        _alerting = alerting;
        setStyleSheet(alerting ? ALERTING : QUIET);
        lbl_review->setAlignment((alerting ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        lbl_review->setStyleSheet(alerting ? QStringLiteral("color: #ffd7d7; font-size: 13px;")
                                           : QStringLiteral("color: #555555; font-size: 13px;"));
    }
    lbl_alerts->setText(alerts);
    lbl_alerts->setToolTip(alerts);
    lbl_alerts->setVisible(alerting);
    lbl_review->setText(review);
    lbl_review->setToolTip(review);
    lbl_review->setVisible(!review.isEmpty());
    setVisible(alerting || !review.isEmpty());
}
