// Help › "User Guide": the guide shipped beside the program, every page and
// picture it links to present, read in its own window; and said so when the
// guide is not installed.
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/user_guide.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

// Walks the guide's pages in the source tree for missing local targets, then opens the guide
// through user_guide::open with a temporary folder as the program's own. The page check only reads
// files; the window test copies the same files into place halfway through, so one test covers both
// the missing and the installed guide. What was shown is learned from the dialogs::testing hooks
// that the fixture turns on and off around the test.
const QString GUIDE = QStringLiteral(TUSKVALE_SOURCE_DIR "/assets/guide");

// A file that cannot be opened marks the calling test as failed but does not stop it, and the text
// comes back empty.
QString read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

TEST(UserGuide, EveryTaskHasAPageAndEveryLinkAndPictureIsThere) {
    const QString index = read(GUIDE + "/index.html");
    const QStringList tasks = {"The day at the desk",
                               "Registering a patient",
                               "Visits and payments",
                               "The appointment book",
                               "Prescriptions",
                               "The dental chart",
                               "Reports",
                               "Backups",
                               "The clinic server"};
    for (const QString& task : tasks) EXPECT_TRUE(index.contains(task)) << task.toStdString();
    int pictures = 0;
    // Without the Subdirectories flag only pages directly in GUIDE are visited, which is why each
    // target below is resolved against GUIDE itself.
    QDirIterator pages(GUIDE, {"*.html"});
    while (pages.hasNext()) {
        const QString page = pages.next();
        const QString html = read(page);
        // The excluded characters keep out web addresses and anything with a "#", so only plain
        // relative targets such as "img/a.png" are looked up on disk.
        static const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"#:]+)\""));
        for (auto m = reference.globalMatch(html); m.hasNext();) {
            const QString target = m.next().captured(1);
            EXPECT_TRUE(QFile::exists(GUIDE + "/" + target))
                << page.toStdString() << " -> " << target.toStdString();
            if (target.startsWith("img/")) ++pictures;
        }
    }
    EXPECT_GE(pictures, tasks.size()) << "a picture of the program for each task";
}

class UserGuideWindow : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        dialogs::testing::enable();
    }
    void TearDown() override { dialogs::testing::disable(); }
};

TEST_F(UserGuideWindow, OpensTheContentsOrSaysWhereTheGuideBelongs) {
    QWidget parent;
    QString title;
    const auto read_title = [&] {
        dialogs::testing::set_dialog_handler([&](QDialog& d) {
            if (auto* guide = qobject_cast<UserGuideDialog*>(&d)) title = guide->browser->documentTitle();
            return QDialog::Accepted;
        });
    };
    read_title();
    user_guide::open(&parent);
    ASSERT_FALSE(dialogs::testing::shown().empty()) << "not installed in the test's folder";
    EXPECT_TRUE(
        dialogs::testing::shown().back().text.contains(QDir::toNativeSeparators(env.path("assets/guide"))));
    EXPECT_TRUE(title.isEmpty());

    // Installed beside the program: the contents page shows.
    QDir().mkpath(env.path("assets/guide/img"));
    // QFile::copy makes no folders, so img has to exist before this loop reaches the pictures.
    QDirIterator files(GUIDE, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        QFile::copy(from, env.path("assets/guide/" + QDir(GUIDE).relativeFilePath(from)));
    }
    // Drops the message recorded by the first open; otherwise the final check for an empty list
    // would still see it.
    dialogs::testing::clear();
    read_title();
    user_guide::open(&parent);
    EXPECT_EQ(title, "Tuskvale User Guide");
    EXPECT_TRUE(dialogs::testing::shown().empty());
}

}  // namespace
