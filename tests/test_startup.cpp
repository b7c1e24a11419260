// The start-up sequence, run in-process with its own QApplication each time.
#include "core/instance.h"
#include "core/paths.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/app.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The platform is set only when the environment names none, so a run can still choose its own.
// QApplication keeps references to argc and argv, so both must outlive it; argc counts the name
// but not the closing nullptr.
int start() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "tuskvale";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    return app_main(argc, argv);
}

}  // namespace

TEST(Startup, DismissedFirstRunSetupExitsZeroAndTouchesNothing) {
    TempEnv env;
    QString title;
    // Without a configuration the setup dialog comes up. The captured title proves that it was
    // this dialog that got dismissed.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        title = d.windowTitle();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(title, QStringLiteral("Tuskvale \u2014 Initial Setup"));
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("tuskvale.db"))));
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("tuskvale_config.json"))));
}

TEST(Startup, BrokenConfigurationExitsOneAndLeavesTheFileAlone) {
    // The first text breaks off in the middle of the JSON; the second is valid JSON but not an
    // object. Both must be refused and left byte for byte as they were.
    for (const std::string& bytes : {std::string("{\"clinic_name\": "), std::string("[]")}) {
        TempEnv env;
        env.write_config(bytes);
        EXPECT_EQ(start(), 1);
        EXPECT_EQ(env.read_file(QStringLiteral("tuskvale_config.json")), bytes);
        ASSERT_EQ(dialogs::testing::shown().size(), 1u);
        EXPECT_EQ(dialogs::testing::shown()[0].kind, QStringLiteral("critical"));
        EXPECT_TRUE(dialogs::testing::shown()[0].text.contains(QStringLiteral("tuskvale_config.json")));
        EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("tuskvale.db"))));
    }
}

TEST(Startup, DatabaseThatCannotBeOpenedExitsOne) {
    TempEnv env;
    // Marks the setup as done, so that start() gets past the setup dialog and on to the database.
    env.write_config("{\"is_setup_done\": true}");
    // Not a database file.
    QFile f(env.path(QStringLiteral("tuskvale.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes, so that start() meets the full 4096.
    f.close();
    EXPECT_EQ(start(), 1);  // "Quit"
    ASSERT_EQ(dialogs::testing::shown().size(), 1u);
    EXPECT_EQ(dialogs::testing::shown()[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(dialogs::testing::shown()[0].buttons, (QStringList{"Restore from Backup\u2026", "Quit"}));
    const QString text = dialogs::testing::shown()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot open the database "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tuskvale.db")));
    EXPECT_TRUE(text.contains(QStringLiteral("file is not a database")))
        << text.toStdString();  // SQLite's own words
}

TEST(Startup, ASecondCopyOnTheSameDataFolderSaysSoAndExitsZero) {
    TempEnv env;
    env.write_config("{\"is_setup_done\": true}");
    // A named object, so that the lock lasts until the end of the test and start() runs into it.
    const instance::Lock first(env.dir());
    ASSERT_FALSE(first.held_elsewhere());
    EXPECT_EQ(start(), 0);
    ASSERT_EQ(dialogs::testing::shown().size(), 1u);
    EXPECT_EQ(dialogs::testing::shown()[0].kind, QStringLiteral("information"));
    EXPECT_EQ(dialogs::testing::shown()[0].text,
              QStringLiteral("Tuskvale is already open on this computer."));
    // No database file means that the second copy stopped before it got as far as opening one.
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("tuskvale.db"))));
}
