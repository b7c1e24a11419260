#pragma once
// Putting a composed prescription or receipt on paper: drawn page by page on
// any paged device (a printer, a PDF), previewed for printing, or written as
// a PDF file.

#include "core/documents/documents.h"

#include <QString>
#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace document_output {

enum class Paper { A4, A5 };

// The paper chosen last in this run (A4 at first), so the next document takes it too.
Paper last_paper();
void set_last_paper(Paper paper);

// Sets the device's page size and margins for `paper`.
void set_up_page(QPagedPaintDevice& device, Paper paper);

// Draws the document on a device whose page is set up: the body from the top,
// the footer at the bottom right of the last page (on a page of its own when
// the body leaves no room for it). Returns the number of pages drawn. Throws
// std::runtime_error when the device cannot be painted on.
int paint(const documents::Document& doc, QPagedPaintDevice& device);

// Writes the document as a PDF file at `path`, replacing the file only once
// it is complete. Throws std::runtime_error naming the file and the reason.
void write_pdf(const documents::Document& doc, Paper paper, const QString& path);

// Shows the print preview, from which the user prints.
void print_with_preview(const documents::Document& doc, Paper paper, QWidget* parent);

// Writes the PDF on a worker thread, so that a slow disk never holds the
// window. `on_done` runs on the GUI thread when the job ends, told whether the
// file was written; a failure is first shown as "Error". Neither happens when
// `context` is gone by then (the file is still written).
void write_pdf_in_background(const documents::Document& doc, Paper paper, const QString& path,
                             QWidget* context,
                             std::function<void(const QString& path, bool written)> on_done);

// Asks where to save the PDF (suggesting `file_name` in the user's documents
// folder) and starts writing it as write_pdf_in_background does; returns the
// path, or empty when cancelled.
QString save_pdf_as(const documents::Document& doc, Paper paper, const QString& file_name, QWidget* parent,
                    std::function<void(const QString& path, bool written)> on_done);

// For tests and benchmarks: waits until no PDF is being written.
void wait_for_writes();

}  // namespace document_output
