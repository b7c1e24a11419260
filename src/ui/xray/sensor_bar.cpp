/*
 * Offers the sensor's new X-rays to the patient file that is open and copies the ticked ones to
 * that patient. The watch's offers_changed() and the screen's gallery_loaded() both lead to
 * refresh(), which has a worker look for other patients named in the files and then rebuilds the
 * check boxes on the GUI thread. items_ and ticks_ run side by side by index, and attach() reads
 * them together to learn what was ticked. When the copying ends, well or not, the watch is asked
 * for a new listing and attached() goes out.
 */
#include "ui/xray/sensor_bar.h"

#include "ui/actions.h"
#include "ui/screens/patient_screen.h"
#include "ui/xray/sensor_watch.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString patient_name(const PatientScreen* screen) {
    return screen->_patient ? screen->_patient->text(QStringLiteral("name")) : QString();
}

// The id counts when it is set, is not 0 and the record itself is loaded. Otherwise there is
// nobody to attach to: refresh() hides the bar and attach() returns at once.
std::optional<qint64> patient_of(const PatientScreen* screen) {
    if (!screen->_patient_id || *screen->_patient_id == 0 || !screen->_patient) return std::nullopt;
    return *screen->_patient_id;
}

}  // namespace

SensorBar::SensorBar(PatientScreen* screen) : QFrame(screen), screen_(screen) {
    setObjectName(QStringLiteral("sensor_bar"));
    // The selector goes by the object name set above, so the rule does not reach the widgets
    // inside the frame.
    setStyleSheet(
        QStringLiteral("QFrame#sensor_bar { background-color: #fff4d6; border: 1px solid #e0b84c; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    title_ = new QLabel;
    // Plain text, because patient and file names go into the label and must show as they are, even
    // if they look like markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("font-weight: bold; color: #5a4300;"));
    layout->addWidget(title_);
    grid_ = new QGridLayout;
    grid_->setSpacing(4);
    layout->addLayout(grid_);
    warning_ = new QLabel;
    warning_->setTextFormat(Qt::PlainText);
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #a02000;"));
    warning_->hide();
    layout->addWidget(warning_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    attach_ = new QPushButton(QStringLiteral("Attach"));
    connect(attach_, &QPushButton::clicked, this, actions::guarded(this, [this] { attach(); }));
    row->addWidget(attach_);
    layout->addLayout(row);
    hide();
    connect(&SensorWatch::instance(), &SensorWatch::offers_changed, this,
            actions::guarded(this, [this] { refresh(); }));
    connect(screen_, &PatientScreen::gallery_loaded, this, actions::guarded(this, [this] { refresh(); }));
}

void SensorBar::refresh() {
    const auto patient = patient_of(screen_);
    const auto& shown = SensorWatch::instance().offers();
    // Taken before the early return too, so that hiding the bar also outdates a lookup still
    // running, which would otherwise show it again.
    const quint64 ticket = ++ticket_;
    if (!patient || shown.empty()) {
        items_.clear();
        hide();
        return;
    }
    std::vector<sensor_folder::Offer> offers;
    std::vector<QImage> thumbs;
    for (const auto& s : shown) {
        offers.push_back(s.offer);
        // Pushed in step with offers: thumbs[i] belongs to offers[i], and the worker keeps that
        // order in its items.
        thumbs.push_back(s.thumbnail);
    }
    ++busy_;
    // Whom each DICOM file names is looked up on a worker.
    jobs_.run(
        this,
        [offers, id = *patient] {
            std::vector<Item> items;
            for (const auto& o : offers) items.push_back(Item{o, sensor_folder::other_patient(o, id)});
            return items;
        },
        [this, ticket, thumbs, id = *patient](std::vector<Item> items) {
            --busy_;
            // A result is dropped when a later refresh has taken a newer ticket, or when another
            // patient, or none, is open by now. busy_ is lowered before this test, so a dropped
            // result does not leave the bar busy.
            if (ticket != ticket_ || patient_of(screen_) != id) return;
            items_ = std::move(items);
            for (QCheckBox* t : ticks_) t->deleteLater();
            ticks_.clear();
            const QString name = patient_name(screen_);
            QStringList others;
            for (std::size_t i = 0; i < items_.size(); ++i) {
                const Item& item = items_[i];
                auto* tick = new QCheckBox(QFileInfo(item.offer.path).fileName());
                if (!thumbs[i].isNull()) {
                    tick->setIcon(QIcon(QPixmap::fromImage(thumbs[i])));
                    // The longer side becomes 64: a thumbnail of 96 x 48 is shown at 64 x 32.
                    tick->setIconSize(thumbs[i].size().scaled(QSize(64, 64), Qt::KeepAspectRatio));
                }
                // A file that names another patient starts unticked, so it takes a deliberate tick
                // and then a Yes in attach().
                tick->setChecked(!item.other);
                // Two boxes to a row: the fourth, i = 3, goes to row 1, column 1.
                grid_->addWidget(tick, int(i / 2), int(i % 2));
                ticks_.push_back(tick);
                if (item.other)
                    others << QStringLiteral("%1 names %2 (OPD %3), not %4.")
                                  .arg(QFileInfo(item.offer.path).fileName(), item.other->name,
                                       item.other->opd_no, name);
            }
            const int n = int(items_.size());
            title_->setText(QStringLiteral("%1 new X-ray%2 from the sensor \u2014 Attach to %3")
                                .arg(n)
                                .arg(n == 1 ? QString() : QStringLiteral("s"), name));
            warning_->setText(others.join(QLatin1Char('\n')));
            warning_->setVisible(!others.isEmpty());
            show();
        },
        [this](const std::exception_ptr& failure) {
            --busy_;
            std::rethrow_exception(failure);
        });
}

void SensorBar::attach() {
    const auto patient = patient_of(screen_);
    if (!patient) return;
    std::vector<sensor_folder::Offer> chosen;
    QStringList named;
    // Bounded by both lists, since refresh() empties items_ but leaves ticks_ when there is
    // nothing to offer.
    for (std::size_t i = 0; i < items_.size() && i < ticks_.size(); ++i) {
        if (!ticks_[i]->isChecked()) continue;
        // Copies, so a refresh that replaces items_ later does not change what is attached.
        chosen.push_back(items_[i].offer);
        if (items_[i].other)
            named << QStringLiteral("%1 names %2 (OPD %3).")
                         .arg(QFileInfo(items_[i].offer.path).fileName(), items_[i].other->name,
                              items_[i].other->opd_no);
    }
    if (chosen.empty()) {
        dialogs::information(this, QStringLiteral("Attach"), QStringLiteral("Tick the X-rays to attach."));
        return;
    }
    const QString name = patient_name(screen_);
    if (!named.isEmpty()) {
        const auto answer = dialogs::question(
            this, QStringLiteral("Attach"),
            named.join(QLatin1Char('\n')) + QStringLiteral("\n\nAttach to %1 all the same?").arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    attach_->setEnabled(false);
    ++busy_;
    // The id read at the start is used to the end: files go to the patient for whom the button was
    // pressed, even if another is opened during the copying.
    const qint64 id = *patient;
    jobs_.run(
        this, [id, chosen] { return sensor_folder::attach(id, chosen); },
        [this, id](const QStringList&) {
            --busy_;
            attach_->setEnabled(true);
            SensorWatch::instance().rescan();
            Q_EMIT attached(id);
        },
        [this, id](const std::exception_ptr& failure) {
            // The count and the button are put right before the rethrow, as nothing after it would
            // run.
            --busy_;
            attach_->setEnabled(true);
            SensorWatch::instance().rescan();
            Q_EMIT attached(id);  // those copied before the failure are in the folder
            std::rethrow_exception(failure);
        });
}
