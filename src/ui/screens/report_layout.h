#pragma once
// Report documents built and laid out away from the GUI thread.
//
// Qt lays out a rich-text table as one piece, so a month of several thousand
// visits would hold the window for seconds on every setHtml and every resize.
// Instead, a worker builds the same document from the same HTML with the
// browser's own defaults and lays it out at the browser's width (the "twin");
// the browser's document then draws and hit-tests through the twin's layout.

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QTextOption>
#include <functional>
#include <memory>

class QPrinter;
class QTextBrowser;
class QThread;

namespace report_layout {

// Everything besides the HTML that decides how a browser's document looks.
struct DocSettings {
    QFont font;
    QTextOption option;
    qreal margin = 4;
    qreal indent = 40;
    QString style_sheet;
    int dpi_x = 96;
    int dpi_y = 96;

    bool operator==(const DocSettings& other) const;
};

DocSettings settings_of(const QTextDocument& doc, const QTextBrowser& browser);

// The browser's document for `html`, without a layout; moved to the thread `target`.
// Safe to call on any thread.
std::unique_ptr<QTextDocument> build_content(const QString& html, const DocSettings& settings,
                                             QThread* target);

// A document laid out at a fixed page width, ready to be drawn on the GUI thread.
struct Twin {
    std::unique_ptr<QImage> device;  // stands in for the browser's viewport (its resolution)
    std::unique_ptr<QTextDocument> doc;
    qreal width = 0;
    QSizeF size;
    ~Twin();
};

// Lays out `html` for a viewport that is `narrow` wide with the vertical
// scroll bar and `wide` without it, `viewport_height` high: the width is the
// one the browser settles on once it has shown or hidden its scroll bar.
// Safe to call on any thread; the result is moved to the thread `target`.
std::unique_ptr<Twin> lay_out_twin(const QString& html, const DocSettings& settings, qreal narrow, qreal wide,
                                   int viewport_height, QThread* target);

// Prints `html` as the browser shows it, page by page: laid out at the
// browser's resolution (its pixel sizes are screen pixels) and scaled to the
// printer's, with 2 cm margins and page numbers at the bottom right.
// Safe to call on any thread; the printer must not be used elsewhere meanwhile.
// Throws std::runtime_error when the printer (or its output file) cannot be
// opened or the pages cannot be written.
void print(const QString& html, const DocSettings& settings, QPrinter& printer);

// The layout of a browser's document: draws, measures and hit-tests through
// whatever twin `twin_of` gives (none yet: nothing drawn, size zero).
class TwinLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    TwinLayout(QTextDocument* doc, std::function<const Twin*()> twin_of, std::function<void()> on_change);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // The twin changed: the browser re-reads the size and repaints.
    void twin_changed();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    QAbstractTextDocumentLayout* twin_layout() const;

    std::function<const Twin*()> twin_of_;
    std::function<void()> on_change_;
};

}  // namespace report_layout
