// The viewer's actions beyond looking: calibrating, comparing, adding files,
// clearing measurements, and putting what is shown on paper or in a file.
#include "core/documents/document_settings.h"
#include "core/photos/photos.h"
#include "ui/actions.h"
#include "ui/dialog_buttons.h"
#include "ui/staff/access_lines.h"
#include "ui/xray/xray_canvas.h"
#include "ui/xray/xray_viewer.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

void XrayViewer::ask_calibration(XrayCanvas* canvas, const xray::Line& line) {
    const auto text = dialogs::text_input(this, QStringLiteral("Calibrate"),
                                          QStringLiteral("Length of the line drawn, in millimetres:"));
    // The tool is put back before the answer is looked at, so cancelling or typing nonsense also
    // ends calibrating. The Measure tick decides which tool returns, and both canvases get the
    // same one.
    canvas_->set_tool(_action(QStringLiteral("Measure"))->isChecked() ? XrayCanvas::Tool::Measure
                                                                      : XrayCanvas::Tool::Pan);
    compared_->set_tool(canvas_->tool());
    if (!text) return;
    bool ok = false;
    // A decimal comma is accepted: "25,4" is read as 25.4.
    const double mm = QString(*text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok || !(mm > 0)) {
        dialogs::warning(this, QStringLiteral("Calibrate"),
                         QStringLiteral("\"%1\" is not a length in millimetres.").arg(*text));
        return;
    }
    // _calibrate() works on the main canvas, so a line drawn on the compared one sets that
    // canvas's scale directly.
    if (canvas == canvas_)
        _calibrate(line, mm);
    else if (const auto k = xray::calibration(line, mm))
        compared_->set_calibration(k);
}

void XrayViewer::_calibrate(const xray::Line& line, double millimetres) {
    const auto k = xray::calibration(line, millimetres);
    // An empty result means no scale can be had from the line. The exception reaches the user
    // through the guard around the calling slot, and the earlier calibration stays as it was.
    if (!k)
        throw std::runtime_error("The line is too short to calibrate from: draw it along the whole length.");
    canvas_->set_calibration(k);
    update_status();
}

void XrayViewer::clear_measurements() {
    // Only the main canvas is counted and cleared. With no lines there is nothing to ask, and No
    // is the default answer.
    if (canvas_->line_count() == 0) return;
    const auto answer = dialogs::question(
        this, QStringLiteral("Clear Measurements"),
        QStringLiteral("Remove the %1 measurement(s) drawn on this image?").arg(canvas_->line_count()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) canvas_->clear_lines();
}

void XrayViewer::choose_compare() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Compare"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Show beside %1:").arg(QFileInfo(path_).fileName()));
    layout->addWidget(label);
    auto* list = new QListWidget;
    list->setAccessibleName(QStringLiteral("Images of the patient"));
    for (const QString& p : images_) {
        // The image already on the main canvas is not offered beside itself.
        if (p == path_) continue;
        auto* item = new QListWidgetItem(QFileInfo(p).fileName(), list);
        // The row shows only the file name, so the full path travels with the item for
        // _compare_with().
        item->setData(Qt::UserRole, p);
    }
    if (list->count() == 0) {
        dialogs::information(this, QStringLiteral("Compare"),
                             QStringLiteral("The patient has no other image to compare with."));
        return;
    }
    // A row is selected from the start, so accepting the dialog at once gives a valid choice.
    list->setCurrentRow(0);
    label->setBuddy(list);
    layout->addWidget(list);
    QPushButton* ok = dialog_buttons::add_accept_and_cancel(&dialog, layout, QStringLiteral("Compare"));
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.resize(360, 420);
    if (dialogs::exec(dialog) != QDialog::Accepted || !list->currentItem()) return;
    _compare_with(list->currentItem()->data(Qt::UserRole).toString());
}

void XrayViewer::_compare_with(const QString& path) {
    // The image being replaced is saved while compared_side_ still holds its path and last kept
    // settings.
    if (compared_->isVisible()) save(compared_, compared_side_);
    compared_side_ = Side{.path = path};
    // Noted before show(), because the halves are set only when the comparison first appears.
    // Changing the compared image later leaves the divider where the user put it.
    const bool was_shown = compared_->isVisible();
    compared_->show();
    if (auto* splitter = qobject_cast<QSplitter*>(compared_->parentWidget()); splitter && !was_shown) {
        // A splitter 1200 pixels wide gives each side 600.
        const int half = std::max(1, splitter->width() / 2);
        splitter->setSizes({half, half});
    }
    link_->setVisible(true);
    compared_->show_message(QStringLiteral("Opening %1\u2026").arg(QFileInfo(path).fileName()));
    load(compared_, path);
}

void XrayViewer::close_compare() {
    if (!compared_->isVisible()) return;
    // _save_now() passes over hidden canvases, so a change still waiting for the timer has to be
    // written before hide().
    save(compared_, compared_side_);
    compared_->hide();
    compared_->show_message(QString());
    link_->setVisible(false);
    // A load still running for this side now holds an old ticket, so its result is dropped and
    // cannot fill the hidden canvas.
    ++compare_ticket_;
}

void XrayViewer::add_files() {
    const QStringList files = dialogs::open_files(this, QStringLiteral("Add X-Ray Files"), QString(),
                                                  QStringLiteral("X-Ray files (*.dcm *.tif *.tiff)"));
    if (files.isEmpty()) return;
    const qint64 patient = patient_id_;
    // The files are copied on a worker with the patient id taken by value; the second function
    // handles the result in the window.
    readers_.run(
        this, [patient, files] { return photos::add_to_patient(patient, files); },
        [this](const QStringList& added) {
            // The list is read again before show_path(), which would otherwise not find the new
            // file in it and would put it in front itself. The signal goes out even when nothing
            // was added.
            images_ = photos::patient_images_newest_first(patient_id_);
            Q_EMIT images_added(patient_id_);
            if (!added.isEmpty()) show_path(added.front());
        });
}

// The letterhead, the patient's name, today's date and the file's name, then what is shown.
void XrayViewer::paint_document(QPainter& painter, const QRect& page, int dpi) const {
    const documents::Letterhead head = document_settings::letterhead();
    // Turns points into device pixels, which keeps the layout the same size on paper at any
    // resolution: 18 points at 300 dpi are 18 * 300 / 72 = 75 pixels.
    const auto pt = [dpi](double points) { return int(points * dpi / 72.0); };
    int y = page.top();
    // Draws one centred row and moves y below it, so the calls must come in reading order. A row
    // is 1.6 times the letter size high, and blank text takes no room, which closes the gap left
    // by an empty letterhead field.
    const auto line = [&](const QString& text, double size, bool bold) {
        if (text.trimmed().isEmpty()) return;
        QFont f(QStringLiteral("Noto Sans"));
        f.setPixelSize(pt(size));
        f.setBold(bold);
        painter.setFont(f);
        const QRect r(page.left(), y, page.width(), pt(size * 1.6));
        painter.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // QRect's bottom() is the last row inside the rectangle, so the next free one is one
        // further.
        y = r.bottom() + 1;
    };
    painter.setPen(Qt::black);
    line(head.clinic_name, 18, true);
    line(head.doctor_name +
             (head.qualification.isEmpty() ? QString() : QStringLiteral(", ") + head.qualification),
         11, false);
    for (const QString& l : head.address.split(QLatin1Char('\n'))) line(l, 10, false);
    line(head.contact, 10, false);
    y += pt(6);
    painter.drawLine(page.left(), y, page.right(), y);
    y += pt(10);
    line(QStringLiteral("%1    Date: %2    File: %3")
             .arg(patient_name_, QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")),
                  QFileInfo(path_).fileName()),
         11, true);
    y += pt(8);
    const QImage shown = canvas_->shown_image();
    const QRect room(page.left(), y, page.width(), page.bottom() - y);
    // The image takes the largest size that fits the room left and keeps its proportions, growing
    // if need be. In a room of 2000 x 2400, an image of 1000 x 2000 becomes 1200 x 2400 and starts
    // 400 pixels in; it is centred across but stays at the top.
    QSize fitted = shown.size().scaled(room.size(), Qt::KeepAspectRatio);
    const QRect target(room.left() + (room.width() - fitted.width()) / 2, room.top(), fitted.width(),
                       fitted.height());
    painter.drawImage(target, shown);
}

void XrayViewer::_write_pdf(const QString& file) const {
    // The document is built under a temporary name beside the target, so an error while painting
    // leaves an existing PDF as it was.
    const QString temp = file + QStringLiteral(".part");
    {
        // The inner block destroys the writer, and with it closes the file, before the rename.
        QPdfWriter writer(temp);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("X-Ray %1 %2").arg(patient_name_, QFileInfo(path_).fileName()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error(QStringLiteral("%1 cannot be written.").arg(native(file)).toStdString());
        // Painting starts at the corner inside the margins, so only the size of the paintable area
        // is used, not its position. The 300 must match the resolution set on the writer.
        paint_document(painter, QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(300).size()), 300);
        painter.end();
    }
    // QFile::rename() does not replace an existing file, so the old one has to go first.
    QFile::remove(file);
    if (!QFile::rename(temp, file)) {
        QFile::remove(temp);
        throw std::runtime_error(QStringLiteral("%1 cannot be written.").arg(native(file)).toStdString());
    }
}

void XrayViewer::print() {
    if (!canvas_->has_picture()) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (!dialogs::print_dialog(printer, this)) return;
    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("The printer cannot be used.");
    // Noted only once the printer has accepted the painter, so a cancelled dialog or an unusable
    // printer leaves no entry.
    access_lines::note(this, patient_id_, QStringLiteral("Printed an X-ray"));
    // The painter's origin is the corner of the printable area.
    paint_document(painter,
                   QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()),
                   printer.resolution());
}

void XrayViewer::save_pdf() {
    if (!canvas_->has_picture()) return;
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(
                QStringLiteral("X-Ray %1 %2.pdf").arg(patient_name_, QFileInfo(path_).completeBaseName()));
    const QString file = dialogs::save_file(this, QStringLiteral("Save as PDF"), suggested,
                                            QStringLiteral("PDF files (*.pdf)"), QStringLiteral("pdf"));
    if (file.isEmpty()) return;
    // Throws when the file cannot be written, so the access note and the message below are reached
    // only after a finished PDF.
    _write_pdf(file);
    access_lines::note(this, patient_id_, QStringLiteral("Saved an X-ray as PDF"));
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(native(file)), 6000);
}

void XrayViewer::save_jpeg() {
    if (!canvas_->has_picture()) return;
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(
                QStringLiteral("X-Ray %1 %2.jpg").arg(patient_name_, QFileInfo(path_).completeBaseName()));
    const QString file =
        dialogs::save_file(this, QStringLiteral("Save as JPEG"), suggested,
                           QStringLiteral("JPEG files (*.jpg *.jpeg)"), QStringLiteral("jpg"));
    if (file.isEmpty()) return;
    const QImage shown = canvas_->shown_image();
    QSaveFile out(file);
    // The chain stops at the first step that fails. QSaveFile puts the new content in place only
    // on commit(), so a failed save leaves an existing file untouched.
    if (!out.open(QIODevice::WriteOnly) || !shown.save(&out, "JPEG", 92) || !out.commit())
        throw std::runtime_error(
            QStringLiteral("%1 cannot be written: %2").arg(native(file), out.errorString()).toStdString());
    access_lines::note(this, patient_id_, QStringLiteral("Saved an X-ray as JPEG"));
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(native(file)), 6000);
}
