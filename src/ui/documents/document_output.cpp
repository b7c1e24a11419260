/*
 * Lays a document's HTML out in 96 dpi pixels and paints it, scaled, on a paged device. Printing
 * and PDF writing both set up the page first and then go through paint(), so they share the same
 * layout rules. paint() draws the body page by page and then the footer at the foot of the last
 * page. Failures travel as exceptions; for background writes the job's failure handler shows them
 * on the GUI side.
 */
#include "ui/documents/document_output.h"

#include "ui/actions.h"
#include "ui/background.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <stdexcept>

namespace document_output {
namespace {

Paper chosen_paper = Paper::A4;

// PDFs are written by workers of their own, which the program waits for before it ends.
background::Jobs& writers() {
    // Made on the first write, so the application object must exist by then.
    static auto* jobs = new background::Jobs(QCoreApplication::instance());
    return *jobs;
}

// Documents are laid out in screen pixels (their sizes are given in points)
// and scaled to the device's resolution.
constexpr int LAYOUT_DPI = 96;

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// One part of the document laid out at the page width.
struct Laid {
    QTextDocument doc;
    Laid(const QString& html, QPaintDevice* layout_device, const QSizeF& page) {
        // The device's page margins already give the white border; the document's own default
        // margin would add to it.
        doc.setDocumentMargin(0);
        // Set before the text is laid out, so that point sizes are turned into pixels at the
        // layout resolution and not at the screen's.
        doc.documentLayout()->setPaintDevice(layout_device);
        doc.setHtml(html);
        doc.setPageSize(page);
    }
    // Where the text ends, measured from the top of its last page.
    qreal end_on_last_page(qreal page_height) const {
        const QTextBlock last = doc.lastBlock();
        const qreal bottom = doc.documentLayout()->blockBoundingRect(last).bottom();
        // With pages 1000 high, three pages and text ending at 2300, the result is 300.
        return bottom - (doc.pageCount() - 1) * page_height;
    }
};

// `view` is the slice of the document to show, in layout pixels, and `top` is where its upper edge
// lands on the page. For the second page of a body with pages 1000 high, view.top() is 1000 and
// `top` is 0, so everything moves up by 1000. The clip is set after the translation and is
// therefore in document coordinates; it keeps neighbouring pages' text out.
void draw(QPainter& painter, const QTextDocument& doc, const QRectF& view, qreal scale, qreal top) {
    painter.save();
    painter.scale(scale, scale);
    painter.translate(0, top - view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    context.palette.setColor(QPalette::Text, Qt::black);  // not the desktop's text colour on paper
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

}  // namespace

Paper last_paper() {
    return chosen_paper;
}

void set_last_paper(Paper paper) {
    chosen_paper = paper;
}

// Must run before paint(), which takes the page's width and height from the device.
void set_up_page(QPagedPaintDevice& device, Paper paper) {
    const bool a5 = paper == Paper::A5;
    device.setPageSize(QPageSize(a5 ? QPageSize::A5 : QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    const qreal margin = a5 ? 10 : 15;
    device.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
}

int paint(const documents::Document& doc, QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device))
        throw failure(
            QStringLiteral("The document could not be printed: the printer or the output file "
                           "could not be opened."));

    // Nothing is drawn on this one-pixel image; it only carries the layout resolution, 96 / 0.0254
    // rounded to 3780 dots per metre.
    QImage layout_device(1, 1, QImage::Format_RGB32);
    const int dots_per_meter = qRound(LAYOUT_DPI / 0.0254);
    layout_device.setDotsPerMeterX(dots_per_meter);
    layout_device.setDotsPerMeterY(dots_per_meter);

    // At 300 dpi the scale is 3.125. An A4 page with 15 mm margins is 180 mm wide inside them,
    // about 2126 device dots or 680 layout pixels, whatever the device's resolution.
    const qreal scale = qreal(device.logicalDpiX()) / LAYOUT_DPI;
    const QSizeF page(device.width() / scale, device.height() / scale);
    Laid body(doc.body, &layout_device, page);
    // A height of -1 leaves the footer unpaged, so its natural height can be measured.
    Laid footer(doc.footer, &layout_device, QSizeF(page.width(), -1));
    const qreal footer_height = footer.doc.documentLayout()->documentSize().height();

    int pages = body.doc.pageCount();
    // The signature goes to the foot of the last page, or of a page of its own.
    const bool footer_page = body.end_on_last_page(page.height()) + footer_height > page.height();
    for (int index = 0; index < pages; ++index) {
        // begin() has already opened the first page, so a new one is started only before the later
        // ones.
        if (index > 0 && !device.newPage())
            throw failure(
                QStringLiteral("The document could not be printed: a new page could not be started."));
        draw(painter, body.doc, QRectF(0, index * page.height(), page.width(), page.height()), scale, 0);
    }
    if (footer_page) {
        if (!device.newPage())
            throw failure(
                QStringLiteral("The document could not be printed: a new page could not be started."));
        ++pages;
    }
    // Drawn on whichever page is current, the body's last or the extra one, with its lower edge on
    // the page's lower edge.
    draw(painter, footer.doc, QRectF(QPointF(0, 0), QSizeF(page.width(), footer_height)), scale,
         page.height() - footer_height);
    // Ended explicitly because the painter's destructor could not report a failure.
    if (!painter.end())
        throw failure(QStringLiteral("The document could not be printed: the pages could not be written."));
    return pages;
}

void write_pdf(const documents::Document& doc, Paper paper, const QString& path) {
    // QSaveFile writes to a temporary file until commit(). If paint() throws, the file is
    // destroyed uncommitted and an existing PDF at `path` stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failure(QStringLiteral("Cannot write %1: %2").arg(native(path), file.errorString()));
    {
        // The inner block destroys the writer before commit() closes the file beneath it.
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Tuskvale"));
        set_up_page(writer, paper);
        paint(doc, writer);
    }
    if (!file.commit())
        throw failure(QStringLiteral("Cannot write %1: %2").arg(native(path), file.errorString()));
}

void print_with_preview(const documents::Document& doc, Paper paper, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    set_up_page(printer, paper);
    // The document is captured by reference, so this callback may only run while the caller's
    // document is alive.
    dialogs::print_preview(printer, parent, [&doc](QPrinter* target) { paint(doc, *target); });
}

void write_pdf_in_background(const documents::Document& doc, Paper paper, const QString& path,
                             QWidget* context,
                             std::function<void(const QString& path, bool written)> on_done) {
    // The job holds its own copies of the document and path, since the caller may be gone before
    // the write ends.
    writers().run(
        context, [doc, paper, path] { write_pdf(doc, paper, path); },
        [path, on_done] {
            if (on_done) on_done(path, true);
        },
        [context, path, on_done](const std::exception_ptr& failure) {
            actions::report_failure(context, actions::failure_message(failure),
                                    actions::failure_details(failure));
            if (on_done) on_done(path, false);
        });
}

void wait_for_writes() {
    writers().wait_for_done();
}

QString save_pdf_as(const documents::Document& doc, Paper paper, const QString& file_name, QWidget* parent,
                    std::function<void(const QString& path, bool written)> on_done) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the system names no documents folder.
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString path =
        dialogs::save_file(parent, QStringLiteral("Save as PDF"), QDir(folder).filePath(file_name),
                           QStringLiteral("PDF files (*.pdf)"), QStringLiteral("pdf"));
    // On cancel nothing is started and `on_done` is never called.
    if (path.isEmpty()) return {};
    write_pdf_in_background(doc, paper, path, parent, std::move(on_done));
    // The path is returned while the write may still be running; only `on_done` tells whether the
    // file was written.
    return path;
}

}  // namespace document_output
