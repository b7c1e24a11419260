#pragma once
// Help › "User Guide": the short guide shipped beside the program
// (assets/guide, one HTML page per task with pictures of the program), read
// offline in a window of its own.

#include <QDialog>

class QTextBrowser;

class UserGuideDialog : public QDialog {
    Q_OBJECT
public:
    explicit UserGuideDialog(QWidget* parent = nullptr);

    // The guide's contents page where the program is installed.
    static QString index_path();

    QTextBrowser* browser = nullptr;
};

namespace user_guide {

// Opens the guide; says where it should be when it is not installed.
void open(QWidget* parent);

}  // namespace user_guide
