#include "ui/screens/reports_screen.h"

ReportDialog::ReportDialog(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("Reports")); }
