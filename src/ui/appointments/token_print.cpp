#include "ui/appointments/token_print.h"

#include "core/appointments/token_slip.h"
#include "core/config.h"
#include "ui/actions.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

namespace token_print {

void print(QWidget* parent, const Appointment& a) {
    const QString html = token_slip::html(config::get_text("clinic_name"), a);  // throws without a token
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A6));
    printer.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("Token %1").arg(*a.token));
    if (!dialogs::print_dialog(printer, parent)) return;
    // A receipt printer's roll is narrower than A6: the slip takes its width.
    QTextDocument slip;
    slip.setDocumentMargin(0);
    slip.setHtml(html);
    const QRectF page = printer.pageLayout().paintRectPoints();
    slip.setPageSize(page.size());
    slip.print(&printer);
}

}  // namespace token_print
