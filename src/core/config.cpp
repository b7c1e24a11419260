/*
 * Keeps the settings as one JSON map in memory, filled from the file on first use and written back
 * whole after a change. The readers and writers take the same lock and load the map themselves, so
 * callers need no set-up call. A missing file gives the defaults, while an unusable one throws
 * before the cache is touched, so a later save cannot replace it with defaults.
 */
#include "core/config.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>
#include <optional>

namespace config {
namespace {

// Recursive because get, set_value and remove call load or save while they hold the lock, and
// those lock it again; a plain mutex would not allow that.
std::recursive_mutex store_mutex;
std::optional<Json> cached;  // null until the first load

const char* const kFileName = "tuskvale_config.json";

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

Json read_file_over_defaults(const QString& path) {
    Json map = defaults();
    QFile file(path);
    if (!file.exists()) return map;
    if (!file.open(QIODevice::ReadOnly))
        throw ConfigError("Cannot read the configuration file " + native(path).toStdString() + ": " +
                          file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);  // editors on Windows add a BOM
    Json parsed;
    try {
        parsed = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& e) {
        throw ConfigError("The configuration file " + native(path).toStdString() +
                          " is not valid JSON: " + e.what());
    }
    if (!parsed.is_object())
        throw ConfigError("The configuration file " + native(path).toStdString() +
                          " does not hold a JSON object.");
    // File values replace defaults in their place and further keys go after them, so {"x": 1,
    // "contact": "5"} gives the seven settings with contact "5", then x.
    for (auto it = parsed.begin(); it != parsed.end(); ++it) map[it.key()] = it.value();
    return map;
}

void write_file(const QString& path, const std::string& text) {
    // QSaveFile writes to a temporary file and commit puts it in place, so a failure leaves the
    // old settings as they were. commit also reports an earlier failed write, which is why the
    // result of write is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Cannot write " + native(path).toStdString() + ": " +
                                 file.errorString().toStdString());
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit())
        throw std::runtime_error("Cannot write " + native(path).toStdString() + ": " +
                                 file.errorString().toStdString());
}

}  // namespace

const Json& defaults() {
    static const Json map = [] {
        Json m = Json::object();
        m["clinic_name"] = "";
        m["doctor_name"] = "";
        m["contact"] = "";
        m["address"] = "";
        m["db_dir"] = "";
        m["photos_dir"] = "";
        m["is_setup_done"] = false;
        return m;
    }();
    return map;
}

QString _config_path() {
    const QString dir = paths::executable_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(QString::fromLatin1(kFileName));
}

Json load() {
    std::lock_guard lock(store_mutex);
    Json map = read_file_over_defaults(_config_path());
    cached = map;
    return map;
}

// Text that is not valid UTF-8 gets replacement characters here instead of making dump throw.
std::string serialise(const Json& map) {
    // Two-space indent, ASCII only with lower-case \u escapes.
    std::string text = map.dump(2, ' ', true, Json::error_handler_t::replace);
#ifdef Q_OS_WIN
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    // dump escapes line breaks inside values, so the ones found here are only those of the layout.
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    text.swap(crlf);
#endif
    return text;
}

void save() {
    std::lock_guard lock(store_mutex);
    if (!cached) return;
    write_file(_config_path(), serialise(*cached));
}

Json get(const std::string& key, const Json& fallback) {
    std::lock_guard lock(store_mutex);
    if (!cached) load();
    const auto it = cached->find(key);
    return it == cached->end() ? fallback : *it;
}

void set_value(const std::string& key, const Json& value) {
    std::lock_guard lock(store_mutex);
    if (!cached) load();
    (*cached)[key] = value;
    save();
}

void remove(const std::string& key) {
    std::lock_guard lock(store_mutex);
    if (!cached) load();
    // erase returns how many entries went, so an absent key causes no write. One of the default
    // settings comes back with its default value at the next load.
    if (cached->erase(key) > 0) save();
}

bool is_set(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            // Tests the number, not its text: 0 and 0.0 are not set, while the string "0" is set
            // because it is not empty.
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        default:
            return true;
    }
}

QString get_text(const std::string& key) {
    const Json value = get(key, "");
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

void _reset_for_tests() {
    std::lock_guard lock(store_mutex);
    cached.reset();
}

}  // namespace config
