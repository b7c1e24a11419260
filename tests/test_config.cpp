/*
 * Checks the settings map that config keeps in memory and stores in tuskvale_config.json. Loading
 * merges the file with the defaults, get() answers from memory, and set_value() changes the map
 * and writes the file. The tests compare the file's bytes as well as the values, because a file
 * that cannot be used must stay as it was found. Each test, or each case in a loop, makes its own
 * TempEnv before it touches config, so that no settings carry over.
 */
#include "core/config.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using config::Json;

namespace {
#ifdef Q_OS_WIN
// The expected text is compared byte for byte, so it needs the line ending the platform writes.
const std::string NL = "\r\n";
#else
const std::string NL = "\n";
#endif
}  // namespace

TEST(Config, NoFileGivesDefaultsAndWritesNothingUntilSet) {
    TempEnv env;
    const Json map = config::load();
    EXPECT_EQ(map, config::defaults());
    EXPECT_EQ(config::get("clinic_name"), "");
    EXPECT_FALSE(config::is_set(config::get("is_setup_done")));
    EXPECT_FALSE(QFileInfo::exists(env.path("tuskvale_config.json")));  // load and get write nothing
    config::save();                                                     // saving the untouched map is allowed
    EXPECT_TRUE(QFileInfo::exists(env.path("tuskvale_config.json")));
}

TEST(Config, SaveBeforeLoadWritesNothing) {
    TempEnv env;
    // Nothing has been loaded, so there is no map to store and no file may appear.
    config::save();
    EXPECT_FALSE(QFileInfo::exists(env.path("tuskvale_config.json")));
}

TEST(Config, FileFormIsExactByteForByte) {
    TempEnv env;
    // A hand-edited file: unescaped UTF-8, a key of our own, keys out of order.
    env.write_config(
        "{\"extra\": {\"a\": [1, 2.5, null]}, \"clinic_name\": \"Sm\xC3\xAFle \xF0\x9F\xA6\xB7\"}");
    config::load();
    config::set_value("doctor_name", "Dr. \"Q\"\\\t\n");
    const std::string expected =
        "{" + NL + "  \"clinic_name\": \"Sm\\u00efle \\ud83e\\uddb7\"," + NL +
        "  \"doctor_name\": \"Dr. \\\"Q\\\"\\\\\\t\\n\"," + NL + "  \"contact\": \"\"," + NL +
        "  \"address\": \"\"," + NL + "  \"db_dir\": \"\"," + NL + "  \"photos_dir\": \"\"," + NL +
        "  \"is_setup_done\": false," + NL + "  \"extra\": {" + NL + "    \"a\": [" + NL + "      1," + NL +
        "      2.5," + NL + "      null" + NL + "    ]" + NL + "  }" + NL + "}";
    EXPECT_EQ(env.read_file("tuskvale_config.json"), expected);

    // It reads back to the same map.
    config::_reset_for_tests();
    EXPECT_EQ(config::get("clinic_name"), "Sm\xC3\xAFle \xF0\x9F\xA6\xB7");
    EXPECT_EQ(config::get("extra")["a"][1], 2.5);
    EXPECT_EQ(config::get("doctor_name"), "Dr. \"Q\"\\\t\n");
}

TEST(Config, GetDistinguishesNullFromMissing) {
    TempEnv env;
    env.write_config("{\"db_dir\": null}");
    // The fallback is for keys that are absent. A null in the file is a value and is returned as
    // it stands.
    EXPECT_TRUE(config::get("db_dir", "fallback").is_null());
    EXPECT_EQ(config::get("nope", "fallback"), "fallback");
    EXPECT_TRUE(config::get("nope").is_null());
    EXPECT_EQ(config::get("contact"), "");  // missing default key filled in
}

TEST(Config, SetRule) {
    // Null, false, zero and empty values count as not set. Texts are judged by length and not by
    // meaning, so "no" and "0" are set.
    const std::vector<std::pair<Json, bool>> cases = {
        {nullptr, false},
        {false, false},
        {0, false},
        {0.0, false},
        {"", false},
        {Json::array(), false},
        {Json::object(), false},
        {true, true},
        {1, true},
        {-1, true},
        {"no", true},
        {"0", true},
        {Json::array({0}), true},
        {Json{{"a", 1}}, true},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(config::is_set(value), expected) << value.dump();
}

TEST(Config, UnusableFilesAreRefusedAndNeverRewritten) {
    // Pairs the file's bytes with a part of the message expected for them.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"{not json", "is not valid JSON: [json.exception.parse_error.101]"},
        {"[1, 2]", "does not hold a JSON object."},
        {"\"text\"", "does not hold a JSON object."},
        {"", "is not valid JSON: "}};
    for (const auto& [bytes, reason] : files) {
        TempEnv env;
        env.write_config(bytes);
        try {
            config::load();
            ADD_FAILURE() << bytes;
        } catch (const config::ConfigError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(QDir::toNativeSeparators(env.path("tuskvale_config.json")).toStdString()),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
        // A change after a failed load must fail as well; writing the defaults plus this one value
        // would destroy the user's file.
        EXPECT_THROW(config::set_value("clinic_name", "x"), config::ConfigError) << bytes;
        EXPECT_EQ(env.read_file("tuskvale_config.json"), bytes);
    }
    // A file that cannot be read at all (here a folder in its place).
    TempEnv env;
    ASSERT_TRUE(QDir(env.dir()).mkdir(QStringLiteral("tuskvale_config.json")));
    try {
        config::load();
        ADD_FAILURE() << "a folder was read as the configuration";
    } catch (const config::ConfigError& e) {
        // rfind() with position 0 can match at the start alone, so this asks whether the message
        // begins with the text.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read the configuration file ", 0), 0u) << e.what();
    }
}

TEST(Config, ByteOrderMarkIsSkipped) {
    TempEnv env;
    env.write_config("\xEF\xBB\xBF{\"clinic_name\": \"BOM Clinic\", \"is_setup_done\": \"yes\"}");
    config::load();
    EXPECT_EQ(config::get("clinic_name"), "BOM Clinic");
    EXPECT_TRUE(config::is_set(config::get("is_setup_done")));
}

TEST(Config, FailedWriteReachesTheCallerAndKeepsTheNewValueCached) {
    TempEnv env;
    config::load();
    // A folder in the file's place cannot be replaced by the new file.
    ASSERT_TRUE(QDir(env.dir()).mkdir(QStringLiteral("tuskvale_config.json")));
    EXPECT_ANY_THROW(config::set_value("clinic_name", "New"));
    // The map is changed before the file is written, so the value stays in force although the
    // write failed.
    EXPECT_EQ(config::get("clinic_name"), "New");
    EXPECT_TRUE(QFileInfo(env.path("tuskvale_config.json")).isDir());
}

TEST(Config, ConcurrentReadersSeeWholeMaps) {
    TempEnv env;
    config::load();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The reader counts bad values instead of asserting, and the count is checked after join(). A
    // half-replaced map would show as a value that is not a string.
    std::thread reader([&] {
        while (!stop) {
            const Json v = config::get("clinic_name");
            if (!v.is_string()) ++bad;
        }
    });
    for (int i = 0; i < 200; ++i) config::set_value("clinic_name", "Clinic " + std::to_string(i));
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(config::get("clinic_name"), "Clinic 199");
}
