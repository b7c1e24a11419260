#pragma once
// Takes over the previous system's workbooks on a background thread.

#include <QDialog>

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportDialog(QWidget* parent = nullptr);
};
