#pragma once
// Page 0: the patient register searched live, and the registration form.

#include <QWidget>

class SearchScreen : public QWidget {
    Q_OBJECT
public:
    explicit SearchScreen(QWidget* parent = nullptr);
    void load_patients();
};
