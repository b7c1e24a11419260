#include "ui/screens/alert_strip.h"

#include "core/alerts/alert_store.h"
#include "core/alerts/history_reader.h"
#include "core/calendar.h"
#include "core/store/server.h"
#include "ui/background.h"
#include "ui/view_changes.h"
#include "ui/waiting.h"

#include <QCoreApplication>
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
    // A strip that shows a patient's alerts hears them change (a review line hears the visits),
    // hidden too: it hides while there is nothing to show.
    view_changes::subscribe(
        this, {QStringLiteral("alert_records"), QStringLiteral("workdone")}, [this] { _reread(); }, true);
}

namespace {

// The application owns them: a window closed meanwhile does not wait for an answer.
background::Jobs& readings() {
    static auto* jobs = new background::Jobs(QCoreApplication::instance(), 1);
    return *jobs;
}

}  // namespace

void AlertStrip::_reread() {
    if (!_patient) return;
    if (!server::active()) return show_patient(*_patient, _review_mode);
    const qint64 id = *_patient;
    const Review review = _review_mode;
    const quint64 ticket = ++_ticket;
    _reading_pending = true;
    readings().run(
        this, [id] { return alert_store::for_patient_file(id); },
        [this, id, review, ticket](const alert_store::FileAlerts& file) {
            if (ticket != _ticket) return;
            _reading_pending = false;
            show_file(id, file, review);
        },
        [this, ticket](const std::exception_ptr& failure) {
            if (ticket != _ticket) return;
            _reading_pending = false;
            const auto shown = _patient;
            show_text(QString());  // a failed reading leaves no alerts on view that may be gone
            _patient = shown;      // and the strip reads again at the next change
            std::rethrow_exception(failure);
        });
}

void AlertStrip::show_patient(qint64 patient_id, Review review) {
    // Emptied first, so that a failed reading leaves nothing of the last patient on view.
    ++_ticket;
    _reading_pending = false;
    _alerts.clear();
    _review.clear();
    lbl_alerts->clear();
    lbl_review->clear();
    hide();
    show_file(patient_id,
              waiting::run(this, waiting::reading(),
                           [patient_id] { return alert_store::for_patient_file(patient_id); }),
              review);
}

void AlertStrip::show_file(qint64 patient_id, const alert_store::FileAlerts& file, Review review) {
    ++_ticket;  // an answer on its way is older than this
    _reading_pending = false;
    // What the medical history mentions shows, marked as the history's, until it is recorded.
    const auto found = history_reader::unrecorded(history_reader::read(file.medical_history), file.alerts);
    show_text(history_reader::strip_text(file.alerts, found),
              review == Review::Shown
                  ? alerts::review_line(file.alerts.reviewed_on, file.has_visits, calendar::today())
                  : QString());
    _patient = patient_id;
    _review_mode = review;
}

void AlertStrip::show_text(const QString& alerts, const QString& review) {
    _patient.reset();  // given texts: no patient to read again
    ++_ticket;
    _reading_pending = false;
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
