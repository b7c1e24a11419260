#pragma once
// Putting a composed prescription or receipt on paper: drawn page by page on
// any paged device (a printer, a PDF), previewed for printing, or written as
// a PDF file.

#include <QString>

#include "core/documents.h"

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

// Asks where to save the PDF (suggesting `file_name` in the user's documents
// folder) and writes it; returns the path written, or empty when cancelled.
QString save_pdf_as(const documents::Document& doc, Paper paper, const QString& file_name, QWidget* parent);

}  // namespace document_output
