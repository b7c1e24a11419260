// Feeds the workbook reader arbitrary bytes. An input that starts like a zip
// is read as a whole file; any other is taken as XML parts separated by lines
// of "@@" (sheet, shared strings, styles, workbook, workbook relationships),
// packed into a well-formed zip first, so that mutations reach the parsers
// instead of stopping at the zip's checksums.

#include "xlsx/xlsx_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

namespace {

const char* const kPartNames[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                  "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};

const char* const kRootRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const char* const kWorkbook =
    R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* const kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";

std::vector<std::string> split_parts(std::string_view input) {
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t at = input.find("\n@@\n");
        parts.emplace_back(input.substr(0, at));
        if (at == std::string_view::npos || parts.size() == 5) break;
        input.remove_prefix(at + 4);
    }
    if (parts.size() < 4) parts.resize(4);
    if (parts[3].empty()) parts[3] = kWorkbook;
    if (parts.size() < 5) parts.emplace_back(kWorkbookRels);
    return parts;
}

// Packs the parts into a zip held in memory; empty when libzip refuses.
std::string pack(const std::vector<std::string>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    std::string bytes;
    if (!buffer) return bytes;
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive) {
        const auto add = [&](const char* name, std::string_view data) {  // data must live until zip_close
            zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
            const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
            if (index >= 0)
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        };
        add("_rels/.rels", kRootRels);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].empty()) add(kPartNames[i], parts[i]);
        }
        if (zip_close(archive) != 0) {
            zip_discard(archive);
        } else if (zip_source_open(buffer) == 0) {
            char chunk[4096];
            for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
                bytes.append(chunk, static_cast<std::size_t>(got));
            }
            zip_source_close(buffer);
        }
    } else {
        zip_source_free(buffer);  // the reference zip_open_from_source did not take
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

void read(const void* data, std::size_t size, bool some_columns) {
    xlsx::Options options;
    if (some_columns) options.columns = {0, 2, 5, 123};
    try {
        const xlsx::Sheet sheet = xlsx::read_active_sheet_from_memory(data, size, options);
        // Look at a corner of the sheet and its far edges; the whole could be 16384 × 1048576.
        const std::size_t rows = sheet.row_count();
        const int width = sheet.width();
        std::size_t seen = 0;
        const auto look = [&](std::size_t row, int column) {
            const xlsx::Value value = sheet.cell(row, column);
            seen += value.index();
        };
        for (std::size_t row = 0; row < rows && row < 64; ++row) {
            for (int column = 0; column < width && column < 130; ++column) look(row, column);
        }
        if (rows > 0 && width > 0) {
            look(rows - 1, width - 1);
            look(rows, 0);
            look(0, width);
        }
        (void)seen;
        (void)sheet.memory_bytes();
    } catch (const xlsx::Error&) {
        // A clear refusal is the expected outcome for most inputs.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        read(data, size, size % 2 == 1);
        return 0;
    }
    const std::string bytes = pack(split_parts({reinterpret_cast<const char*>(data), size}));
    if (!bytes.empty()) read(bytes.data(), bytes.size(), size % 2 == 1);
    return 0;
}
