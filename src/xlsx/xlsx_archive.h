#pragma once
// The zip container of a workbook, opened read-only, and the streaming of one
// of its XML parts through expat with a cap on its unpacked size. Every
// failure is an xlsx::Error that says what is wrong with the file.

#include "xlsx/xlsx_reader.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

struct zip;

namespace xlsx::detail {

// Unpacked size caps. A worksheet of a million visit rows is a few hundred
// MiB, so 2 GiB leaves room while stopping a zip bomb; the other parts are
// small in any genuine workbook.
inline constexpr std::uint64_t kWorksheetCap = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kPartCap = std::uint64_t{256} << 20;

// Receives the events of one XML part. Names come without their namespace
// prefix; attributes as expat gives them (name, value, ..., null).
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(const char* name, const char** attributes) = 0;
    virtual void end(const char* name) = 0;
    virtual void text(const char* data, int length) = 0;
};

// "The workbook is damaged: <what>." for a file that breaks the format's rules.
Error damaged(const std::string& what);
// Memory ran out while the workbook was read.
Error out_of_memory();

// The value of attribute `name` (prefix ignored), or null.
const char* attribute(const char** attributes, std::string_view name);

class Archive {
public:
    static Archive open_file(const QString& path);
    static Archive open_memory(const void* data, std::size_t size);
    Archive(Archive&&) noexcept;
    ~Archive();

    bool has(const std::string& part) const;
    // Streams `part` through `handler`; throws Error when it is missing,
    // unreadable, larger than `cap` unpacked, not well-formed XML, or declares
    // a document type or entities.
    void parse(const std::string& part, std::uint64_t cap, XmlHandler& handler) const;

    struct FileSource;

private:
    Archive() = default;
    std::unique_ptr<FileSource> file_;  // outlives zip_, which reads through it
    zip* zip_ = nullptr;
};

}  // namespace xlsx::detail
