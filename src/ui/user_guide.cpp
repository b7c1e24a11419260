/*
 * Shows the guide's HTML in a QTextBrowser whose own history drives the Back and Contents buttons.
 * open checks that the contents page exists before it builds the dialog, because the constructor
 * loads the page without looking; both take the path from index_path, so they cannot disagree.
 */
#include "ui/user_guide.h"

#include "core/paths.h"
#include "ui/actions.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

QString UserGuideDialog::index_path() {
    return paths::_resource_path(QStringLiteral("assets/guide/index.html"));
}

UserGuideDialog::UserGuideDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("User Guide"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(1000, 680);
    auto* layout = new QVBoxLayout(this);
    browser = new QTextBrowser(this);
    browser->setAccessibleName(QStringLiteral("User Guide"));
    browser->setOpenLinks(true);
    // Links between pages open inside the browser, but one that leads outside is not handed to the
    // desktop's web browser.
    browser->setOpenExternalLinks(false);
    browser->setStyleSheet(QStringLiteral("QTextBrowser { background: white; color: black; }"));
    browser->setSource(QUrl::fromLocalFile(index_path()));
    layout->addWidget(browser, 1);

    auto* row = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("\u2190 Back"), this);
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    back->setShortcut(QKeySequence::Back);
    back->setToolTip(QKeySequence(QKeySequence::Back).toString(QKeySequence::NativeText));
    row->addWidget(back);
    row->addWidget(contents);
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    connect(browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    // backwardAvailable sets the button from here on; the first page has nothing behind it, so the
    // button starts disabled by hand.
    back->setEnabled(false);
    // home goes back to the first page loaded, which is the contents page set above.
    connect(contents, &QPushButton::clicked, browser, &QTextBrowser::home);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    browser->setFocus();
}

namespace user_guide {

void open(QWidget* parent) {
    if (!QFileInfo::exists(UserGuideDialog::index_path())) {
        dialogs::information(
            parent, QStringLiteral("User Guide"),
            QStringLiteral("The user guide is not installed beside the program. It belongs in "
                           "%1.")
                .arg(QDir::toNativeSeparators(QFileInfo(UserGuideDialog::index_path()).path())));
        return;
    }
    UserGuideDialog dialog(parent);
    dialogs::exec(dialog);
}

}  // namespace user_guide
