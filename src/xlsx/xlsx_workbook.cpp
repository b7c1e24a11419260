/*
 * Finds the parts needed to read the active sheet and works out what each cell style shows. The
 * path starts at the package relationships, which name the workbook part; the workbook gives the
 * sheet list, the active tab and the date system, and its own relationships turn the chosen
 * sheet's id into a part name. Small XML handlers collect what they need during a parse, and the
 * functions around them draw conclusions once it is over. A missing workbook, an empty sheet list
 * or an active sheet that is no worksheet ends in an Error, while absent strings or styles are
 * tolerated.
 */
#include "xlsx/xlsx_workbook.h"

#include "xlsx/xlsx_text.h"

#include <cstring>
#include <map>
#include <unordered_map>

namespace xlsx::detail {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A missing attribute counts as false, and so does any spelling other than these two.
bool is_true(const char* value) {
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

struct Relationship {
    std::string type;
    std::string target;  // resolved to a part name
};

// Maps relationship ids to targets, already resolved against the folder given at construction, so
// users of the map deal in part names alone.
class RelationshipsHandler : public XmlHandler {
public:
    explicit RelationshipsHandler(std::string base) : base_(std::move(base)) {}
    void start(const char* name, const char** attributes) override {
        if (std::strcmp(name, "Relationship") != 0) return;
        const char* id = attribute(attributes, "Id");
        const char* type = attribute(attributes, "Type");
        const char* target = attribute(attributes, "Target");
        const char* mode = attribute(attributes, "TargetMode");
        // External targets are not parts of the archive. Of two relationships with one id, emplace
        // keeps the first.
        if (!id || !type || !target || (mode && std::strcmp(mode, "External") == 0)) return;
        relationships.emplace(id, Relationship{type, resolve_target(base_, target)});
    }
    void end(const char*) override {}
    void text(const char*, int) override {}

    std::map<std::string, Relationship> relationships;

private:
    std::string base_;
};

std::map<std::string, Relationship> read_relationships_part(const Archive& archive, const std::string& rels,
                                                            const std::string& base_folder) {
    RelationshipsHandler handler(base_folder);
    // Without a relationships part the map stays empty, and it is the caller who decides whether
    // that is an error.
    if (archive.has(rels)) archive.parse(rels, kPartCap, handler);
    return std::move(handler.relationships);
}

// The relationships of `part` (from its _rels/<name>.rels), or none when it has no such file.
std::map<std::string, Relationship> read_relationships(const Archive& archive, const std::string& part) {
    // For "xl/workbook.xml" the folder is "xl/" and the part read is "xl/_rels/workbook.xml.rels".
    // The targets in it are relative to "xl/", not to "_rels/".
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return read_relationships_part(archive, folder + "_rels/" + name + ".rels", folder);
}

const Relationship* find_type(const std::map<std::string, Relationship>& relationships,
                              std::string_view type) {
    for (const auto& [id, relationship] : relationships) {
        // Types are long URIs whose leading part differs between the transitional and strict forms
        // of the format, so only the ending is compared. With several matches, the lowest id in
        // string order wins.
        if (ends_with(relationship.type, type)) return &relationship;
    }
    return nullptr;
}

// Collects the sheet ids in document order, because activeTab is an index into that order.
class WorkbookHandler : public XmlHandler {
public:
    void start(const char* name, const char** attributes) override {
        if (std::strcmp(name, "workbookPr") == 0) {
            date1904 = is_true(attribute(attributes, "date1904"));
        } else if (std::strcmp(name, "workbookView") == 0) {
            if (views_++ > 0) return;  // the first window is the one the file opens with
            std::uint64_t tab = 0;
            const char* value = attribute(attributes, "activeTab");
            // A missing or unusable value leaves the tab at 0, the first sheet.
            if (value && parse_index(value, 1u << 20, tab)) active_tab = static_cast<std::size_t>(tab);
        } else if (std::strcmp(name, "sheets") == 0) {
            in_sheets_ = true;
        } else if (in_sheets_ && std::strcmp(name, "sheet") == 0) {
            const char* id = attribute(attributes, "id");
            // A sheet without an id still takes its place in the list; leaving it out would shift
            // the index of each later sheet.
            sheet_ids.emplace_back(id ? id : "");
        }
    }
    void end(const char* name) override {
        if (std::strcmp(name, "sheets") == 0) in_sheets_ = false;
    }
    void text(const char*, int) override {}

    bool date1904 = false;
    std::size_t active_tab = 0;
    std::vector<std::string> sheet_ids;

private:
    int views_ = 0;
    bool in_sheets_ = false;
};

// The part a relationship names, when the relationship is present; `fallback`
// when it is absent but that part exists; else empty.
std::string optional_part(const Archive& archive, const std::map<std::string, Relationship>& relationships,
                          std::string_view type, const std::string& fallback) {
    // A named target is returned without checking that it exists; only the fallback is looked up
    // in the archive.
    if (const Relationship* relationship = find_type(relationships, type)) return relationship->target;
    return archive.has(fallback) ? fallback : std::string();
}

}  // namespace

// Gives names in the form the archive lookups use: forward slashes, no leading slash, no dot
// segments. From "xl/", the target "../docs/./a.xml" becomes "docs/a.xml".
std::string resolve_target(const std::string& base_folder, const std::string& target) {
    std::string path = target;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    } else {
        path.insert(0, base_folder);
    }
    // Fold "." and ".." segments.
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The bound includes path.size() so that a path ending in '/' still ends the loop cleanly; the
    // empty segment it yields is dropped, as are those of doubled slashes.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." above the package root is ignored.
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments) {
        if (!resolved.empty()) resolved += '/';
        resolved += segment;
    }
    return resolved;
}

WorkbookParts locate_parts(const Archive& archive) {
    // The usual place, kept when the package relationships name no main document.
    std::string workbook = "xl/workbook.xml";
    const auto package = read_relationships_part(archive, "_rels/.rels", "");
    if (const Relationship* main = find_type(package, "/officeDocument")) workbook = main->target;
    if (!archive.has(workbook)) {
        throw Error("The file is not an .xlsx workbook: it has no workbook part (" + workbook + ").");
    }
    WorkbookHandler handler;
    archive.parse(workbook, kPartCap, handler);
    if (handler.sheet_ids.empty()) throw Error("The workbook holds no sheets.");

    const auto relationships = read_relationships(archive, workbook);
    // A tab past the end of the list falls back to the first sheet.
    const std::size_t tab = handler.active_tab < handler.sheet_ids.size() ? handler.active_tab : 0;
    const auto found = relationships.find(handler.sheet_ids[tab]);
    if (found == relationships.end()) {
        // The message counts sheets from 1, while tab counts from 0.
        throw Error("The workbook is damaged: sheet " + std::to_string(tab + 1) + " names no part.");
    }
    // Chart sheets stand in the same list but have another relationship type, and they hold no
    // rows to read.
    if (!ends_with(found->second.type, "/worksheet")) {
        throw Error(
            "The active sheet of the workbook is not a worksheet (it may be a chart); select the "
            "sheet with the data, save the workbook and try again.");
    }
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the folder is empty.
    const std::string folder = workbook.substr(0, workbook.rfind('/') + 1);
    return WorkbookParts{
        .sheet = found->second.target,
        .shared_strings =
            optional_part(archive, relationships, "/sharedStrings", folder + "sharedStrings.xml"),
        .styles = optional_part(archive, relationships, "/styles", folder + "styles.xml"),
        .date1904 = handler.date1904,
    };
}

namespace {

// Gathers format codes and cell styles separately and joins them only in kinds(), so the order of
// the two lists in the part does not matter.
class StylesHandler : public XmlHandler {
public:
    void start(const char* name, const char** attributes) override {
        if (std::strcmp(name, "numFmts") == 0) {
            in_formats_ = true;
        } else if (std::strcmp(name, "cellXfs") == 0) {
            // An xf element also appears under cellStyleXfs, whose entries are not what a cell's s
            // attribute counts. Without this flag the indexes would be off.
            in_cell_formats_ = true;
        } else if (in_formats_ && std::strcmp(name, "numFmt") == 0) {
            std::uint64_t id = 0;
            const char* id_text = attribute(attributes, "numFmtId");
            const char* code = attribute(attributes, "formatCode");
            if (id_text && code && parse_index(id_text, 1u << 30, id)) {
                // The code is classified once here, not again for each style or cell that uses it.
                codes_[static_cast<int>(id)] = format_code_kind(code);
            }
        } else if (in_cell_formats_ && std::strcmp(name, "xf") == 0) {
            std::uint64_t id = 0;
            const char* id_text = attribute(attributes, "numFmtId");
            // A style with a missing or bad format id still gets an entry, with id 0, because
            // cells refer to styles by position.
            if (!id_text || !parse_index(id_text, 1u << 30, id)) id = 0;
            format_ids_.push_back(static_cast<int>(id));
        }
    }
    void end(const char* name) override {
        if (std::strcmp(name, "numFmts") == 0) in_formats_ = false;
        if (std::strcmp(name, "cellXfs") == 0) in_cell_formats_ = false;
    }
    void text(const char*, int) override {}

    std::vector<FormatKind> kinds() const {
        std::vector<FormatKind> result;
        result.reserve(format_ids_.size());
        for (const int id : format_ids_) {
            // A file may redefine a built-in id; its own code wins.
            const auto custom = codes_.find(id);
            result.push_back(custom != codes_.end() ? custom->second : builtin_format_kind(id));
        }
        return result;
    }

private:
    bool in_formats_ = false;
    bool in_cell_formats_ = false;
    std::unordered_map<int, FormatKind> codes_;
    std::vector<int> format_ids_;
};

}  // namespace

std::vector<FormatKind> read_styles(const Archive& archive, const std::string& part) {
    // With no styles part the list is empty, and the worksheet reader then treats each cell as
    // having a plain number format.
    if (part.empty()) return {};
    StylesHandler handler;
    archive.parse(part, kPartCap, handler);
    return handler.kinds();
}

}  // namespace xlsx::detail
