#include "ui/screens/report_layout.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QThread>
#include <climits>
#include <stdexcept>
#include <vector>

namespace report_layout {
namespace {

// QTextOption has no equality operator, so its properties are compared one by one; one left out
// here would not count as a changed setting.
bool same_option(const QTextOption& a, const QTextOption& b) {
    return a.alignment() == b.alignment() && a.wrapMode() == b.wrapMode() && a.flags() == b.flags() &&
           a.tabStopDistance() == b.tabStopDistance() && a.textDirection() == b.textDirection() &&
           a.useDesignMetrics() == b.useDesignMetrics() && a.tabs() == b.tabs();
}

// Must run before setHtml: the default style sheet is used while the HTML is read and does not
// restyle content already there.
void apply(QTextDocument& doc, const DocSettings& s) {
    doc.setDefaultFont(s.font);
    doc.setDefaultTextOption(s.option);
    doc.setDocumentMargin(s.margin);
    doc.setIndentWidth(s.indent);
    doc.setDefaultStyleSheet(s.style_sheet);
}

// A layout finished outside documentChanged() leaves a zero-time timer behind;
// let it fire here so that no timer is registered with this thread when the
// document moves to the GUI thread.
void settle_timers(QObject* layout) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Gives up after 20 rounds, so a timer that keeps coming back cannot hold the worker for good.
    // A thread without an event dispatcher skips the loop.
    for (int i = 0; i < 20 && dispatcher && !dispatcher->registeredTimers(layout).isEmpty(); ++i) {
        QCoreApplication::processEvents();
        if (!dispatcher->registeredTimers(layout).isEmpty()) QThread::msleep(1);
    }
}

// Each laid-out block keeps the font engines it was shaped with. Those belong
// to the thread that made them (its font cache and FreeType library go when
// the thread ends), so they are let go here, on that thread; the GUI thread
// then draws and measures the same glyphs with engines of its own.
void release_font_engines(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (QTextLayout* layout = block.layout()) layout->setFont(layout->font());
}

// An inch is 0.0254 metres: 96 dpi gives 3779.5, rounded to 3780.
int dots_per_meter(int dpi) {
    return qRound(dpi / 0.0254);
}

// The frame of `twin` that sits where `frame` sits in its own document.
QTextFrame* counterpart(QTextFrame* frame, QTextDocument& twin) {
    // The child indexes are collected from the frame upwards and then walked backwards from the
    // twin's root. The second child of the root's first child gives 1, 0 and is found again as 0,
    // then 1. The root frame itself gives an empty path and so the twin's root.
    std::vector<qsizetype> path;
    for (QTextFrame* f = frame; f && f->parentFrame(); f = f->parentFrame())
        path.push_back(f->parentFrame()->childFrames().indexOf(f));
    QTextFrame* current = twin.rootFrame();
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const QList<QTextFrame*> children = current->childFrames();
        // The twin has no frame at this place; the caller must expect null.
        if (*it < 0 || *it >= children.size()) return nullptr;
        current = children.at(*it);
    }
    return current;
}

}  // namespace

bool DocSettings::operator==(const DocSettings& other) const {
    return font == other.font && same_option(option, other.option) && margin == other.margin &&
           indent == other.indent && style_sheet == other.style_sheet && dpi_x == other.dpi_x &&
           dpi_y == other.dpi_y;
}

DocSettings settings_of(const QTextDocument& doc, const QTextBrowser& browser) {
    // The resolution is that of the viewport, where the text is drawn.
    const QWidget* viewport = browser.viewport();
    return DocSettings{.font = doc.defaultFont(),
                       .option = doc.defaultTextOption(),
                       .margin = doc.documentMargin(),
                       .indent = doc.indentWidth(),
                       .style_sheet = doc.defaultStyleSheet(),
                       .dpi_x = viewport->logicalDpiX(),
                       .dpi_y = viewport->logicalDpiY()};
}

std::unique_ptr<QTextDocument> build_content(const QString& html, const DocSettings& settings,
                                             QThread* target) {
    auto doc = std::make_unique<QTextDocument>();
    apply(*doc, settings);
    doc->setHtml(html);
    // Comes last: an object can only be pushed away by the thread it lives in, and afterwards only
    // the target thread may use it.
    doc->moveToThread(target);
    return doc;
}

Twin::~Twin() {
    doc.reset();  // its layout paints on `device`
}

std::unique_ptr<Twin> lay_out_twin(const QString& html, const DocSettings& settings, qreal narrow, qreal wide,
                                   int viewport_height, QThread* target) {
    auto twin = std::make_unique<Twin>();
    twin->device = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    twin->device->setDotsPerMeterX(dots_per_meter(settings.dpi_x));
    twin->device->setDotsPerMeterY(dots_per_meter(settings.dpi_y));
    twin->doc = std::make_unique<QTextDocument>();
    QTextDocument& doc = *twin->doc;
    apply(doc, settings);
    // As in the browser: the layout and the page width exist before the content arrives.
    doc.setPageSize(QSizeF(narrow, -1));
    doc.documentLayout()->setPaintDevice(twin->device.get());
    doc.setHtml(html);
    twin->width = narrow;
    twin->size = doc.documentLayout()->documentSize();
    // Short enough to fit without the scroll bar: the browser hides it and widens the page.
    if (wide != narrow && twin->size.toSize().height() <= viewport_height) {
        doc.setPageSize(QSizeF(wide, -1));
        twin->width = wide;
        twin->size = doc.documentLayout()->documentSize();
    }
    settle_timers(doc.documentLayout());
    release_font_engines(doc);
    doc.moveToThread(target);
    return twin;
}

void print(const QString& html, const DocSettings& settings, QPrinter& printer) {
    QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
    // Settled before the painter opens the printer, because the page size used below depends on
    // the margins.
    if (margins.isNull()) printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
    QPainter painter(&printer);
    if (!painter.isActive())
        throw std::runtime_error(
            "The report could not be printed: the printer or the output file could not be opened.");

    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(dots_per_meter(settings.dpi_x));
    device.setDotsPerMeterY(dots_per_meter(settings.dpi_y));
    QTextDocument doc;
    apply(doc, settings);
    doc.setHtml(html);
    QTextFrameFormat root = doc.rootFrame()->frameFormat();
    // Two centimetres in report pixels, with the fraction dropped: at 96 dpi, 75.6 becomes 75.
    const int margin_x = int((2 / 2.54) * settings.dpi_x);
    const int margin_y = int((2 / 2.54) * settings.dpi_y);
    root.setLeftMargin(margin_x);
    root.setRightMargin(margin_x);
    root.setTopMargin(margin_y);
    root.setBottomMargin(margin_y);
    doc.rootFrame()->setFrameFormat(root);
    doc.documentLayout()->setPaintDevice(&device);

    // A pixel of the report is a pixel of the screen; the printer's are far smaller.
    const qreal scale_x = qreal(printer.logicalDpiX()) / settings.dpi_x;
    const qreal scale_y = qreal(printer.logicalDpiY()) / settings.dpi_y;
    // The printable area in report pixels: a 1200 dpi printer and a 96 dpi screen give a scale of
    // 12.5, so 9000 printer dots become 720 pixels.
    const QSizeF page(printer.width() / scale_x, printer.height() / scale_y);
    doc.setPageSize(page);
    const int pages = doc.pageCount();
    const QFont number_font(doc.defaultFont(), &device);
    // Right end of the page number's baseline, in the bottom margin. Adding the ascent puts the
    // top of the digits 5 points below the text area.
    const QPointF number_at(
        page.width() - margin_x,
        page.height() - margin_y + QFontMetricsF(number_font).ascent() + 5 * settings.dpi_y / 72.0);
    for (int index = 1; index <= pages; ++index) {
        // Printing starts on a first page of its own, so a new one is asked for only between
        // pages.
        if (index > 1) printer.newPage();
        painter.save();
        painter.scale(scale_x, scale_y);
        // The pages lie one below another in the document. With a page height of 1000, page 3
        // starts at 2000 and is moved up by that much; the translation follows the scaling, so it
        // counts in report pixels.
        const QRectF view(0, (index - 1) * page.height(), page.width(), page.height());
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);  // not the desktop's text colour on paper
        doc.documentLayout()->draw(&painter, context);
        painter.setClipping(false);
        painter.setFont(number_font);
        const QString number = QString::number(index);
        painter.drawText(QPointF(number_at.x() - QFontMetricsF(number_font).horizontalAdvance(number),
                                 number_at.y() + view.top()),
                         number);
        painter.restore();
    }
    // Ended by hand because the painter's destructor would drop the result.
    if (!painter.end())
        throw std::runtime_error("The report could not be printed: the pages could not be written.");
}

// The twin is fetched through a function at each use rather than stored, so it can be replaced or
// be absent at any time.
TwinLayout::TwinLayout(QTextDocument* doc, std::function<const Twin*()> twin_of,
                       std::function<void()> on_change)
    : QAbstractTextDocumentLayout(doc), twin_of_(std::move(twin_of)), on_change_(std::move(on_change)) {}

QAbstractTextDocumentLayout* TwinLayout::twin_layout() const {
    const Twin* twin = twin_of_();
    return twin ? twin->doc->documentLayout() : nullptr;
}

void TwinLayout::draw(QPainter* painter, const PaintContext& context) {
    const Twin* twin = twin_of_();
    if (!twin) return;
    // Selections are cursors of the browser's document; the twin's layout
    // compares them with its own tables, so it gets the same ranges on itself.
    PaintContext mapped = context;
    for (Selection& selection : mapped.selections) {
        QTextCursor cursor(twin->doc.get());
        cursor.setPosition(selection.cursor.anchor());
        cursor.setPosition(selection.cursor.position(), QTextCursor::KeepAnchor);
        selection.cursor = cursor;
    }
    twin->doc->documentLayout()->draw(painter, mapped);
}

// Without a twin, an exact test reports no hit and a fuzzy one the start of the text.
int TwinLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    if (QAbstractTextDocumentLayout* layout = twin_layout()) return layout->hitTest(point, accuracy);
    return accuracy == Qt::ExactHit ? -1 : 0;
}

int TwinLayout::pageCount() const {
    QAbstractTextDocumentLayout* layout = twin_layout();
    return layout ? layout->pageCount() : 1;
}

// Answers with the size stored when the twin was laid out, or an empty size before there is one.
QSizeF TwinLayout::documentSize() const {
    const Twin* twin = twin_of_();
    return twin ? twin->size : QSizeF(0, 0);
}

QRectF TwinLayout::frameBoundingRect(QTextFrame* frame) const {
    const Twin* twin = twin_of_();
    if (!twin || !frame) return {};
    QTextFrame* other = counterpart(frame, *twin->doc);
    return other ? twin->doc->documentLayout()->frameBoundingRect(other) : QRectF();
}

// Blocks are matched by their position in the text; an invalid block or one without a match gives
// an empty rectangle.
QRectF TwinLayout::blockBoundingRect(const QTextBlock& block) const {
    const Twin* twin = twin_of_();
    if (!twin || !block.isValid()) return {};
    const QTextBlock other = twin->doc->findBlock(block.position());
    return other.isValid() ? twin->doc->documentLayout()->blockBoundingRect(other) : QRectF();
}

// Call once twin_of_ returns the new twin, since the size and page count sent here are read from
// it. The huge rectangle asks for a repaint whatever the old and new sizes were.
void TwinLayout::twin_changed() {
    Q_EMIT documentSizeChanged(documentSize());
    Q_EMIT pageCountChanged(pageCount());
    Q_EMIT update(QRectF(QPointF(0, 0), QSizeF(qreal(INT_MAX), qreal(INT_MAX))));
}

// Nothing is laid out here: the owner is told, and the current twin keeps answering until it is
// replaced.
void TwinLayout::documentChanged(int, int, int) {
    // The page width, the defaults or (never, for a report) the text changed.
    if (on_change_) on_change_();
}

}  // namespace report_layout
