#pragma once
// Help › "Keyboard Shortcuts": every key of the program (ui/keys.h), by place.

#include <QDialog>

class QTableWidget;

class KeyboardHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit KeyboardHelpDialog(QWidget* parent = nullptr);

    QTableWidget* table = nullptr;
};
