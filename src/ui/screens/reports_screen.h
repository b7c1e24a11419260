#pragma once
// The daily and monthly work-done reports, shown and printed.

#include <QDialog>

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportDialog(QWidget* parent = nullptr);
};
