#pragma once
// The installation's settings: one JSON object cached in memory and written
// through to "tuskvale_config.json" in the executable folder on every change.

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace config {

using Json = nlohmann::ordered_json;

// The configuration file exists but cannot be read, parsed, or is not an object.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The seven settings every map holds, in file order.
const Json& defaults();

// Reads the file over the defaults, replaces the cached map and returns it.
// Throws ConfigError for a file that cannot be used; the cache is then unchanged.
Json load();

// Writes the cached map to the file (atomically); does nothing before a load.
void save();

// The stored value, or `fallback` when the key is absent (null stays null).
Json get(const std::string& key, const Json& fallback = nullptr);

// Stores the value and writes the file.
void set_value(const std::string& key, const Json& value);

// Removes the setting and writes the file (nothing when it is absent).
void remove(const std::string& key);

// The file's full path; creates the executable folder when missing.
QString _config_path();

// false, null, 0, "", [] and {} are "not set"; everything else is set.
bool is_set(const Json& value);

// A setting read as text: a string as it is, null or absent as empty text,
// any other value in its JSON form.
QString get_text(const std::string& key);

// The exact file form of a map (platform line breaks, ASCII only).
std::string serialise(const Json& map);

// Test hook: forget the cached map, as at process start.
void _reset_for_tests();

}  // namespace config
