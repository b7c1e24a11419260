/*
 * Opens a workbook's zip container from a file or from memory and streams single parts through
 * expat to a handler. Both ways of opening end in the same libzip handle; for a file, libzip reads
 * back through a callback on a QFile that the Archive owns. Parsing inflates a part chunk by chunk
 * straight into expat's buffer, counts the bytes against a cap, and lets expat call the handler as
 * it goes. Errors from libzip, expat and the handler leave as exceptions, worded here for the user
 * where they come from the libraries.
 */
#include "xlsx/xlsx_archive.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <exception>
#include <expat.h>
#include <zip.h>

namespace xlsx::detail {

namespace {

// Bytes inflated per round of Archive::parse; an int because XML_GetBuffer takes its length as
// one.
constexpr int kChunk = 256 * 1024;

// Element names are short ("c", "v", "row"), so a plain loop beats a call to strchr.
const char* local_name(const char* name) {
    // The last colon wins: "x:row" gives "row", and a name without a colon comes back whole. The
    // result points into the caller's string, so it lives no longer than that.
    const char* local = name;
    for (const char* p = name; *p; ++p) {
        if (*p == ':') local = p + 1;
    }
    return local;
}

// Copies the text, because libzip's string belongs to the error object and goes when that is
// finished.
std::string zip_reason(zip_error_t* error) {
    return zip_error_strerror(error);
}

std::string size_text(std::uint64_t bytes) {
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Error too_large(const std::string& part, std::uint64_t cap) {
    return Error("The part " + part + " of the workbook unpacks to more than " + size_text(cap) +
                 "; the file is too large or not a genuine workbook.");
}

const unsigned char kOleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Why a file's bytes did not open as a zip archive, judged by how they start.
Error not_a_zip(const unsigned char* head, std::size_t size, zip_error_t* error) {
    if (size == 0) return Error("The file is empty.");
    // The length test comes first because open_memory passes the caller's own buffer, which may
    // hold fewer than eight bytes.
    if (size >= 8 && std::memcmp(head, kOleSignature, 8) == 0) {
        return Error(
            "The workbook is encrypted (protected with a password to open) or saved in the old .xls "
            "format. Open it in the spreadsheet program and save it as an .xlsx workbook without a "
            "password.");
    }
    // Read and memory failures are told apart before the "PK" test; otherwise an intact archive on
    // a failing disk would be reported as damaged.
    const int code = zip_error_code_zip(error);
    if (code == ZIP_ER_READ || code == ZIP_ER_SEEK) {
        return Error("The file could not be read: " + zip_reason(error) + ".");
    }
    if (code == ZIP_ER_MEMORY) return Error("There is not enough memory to open the workbook.");
    if (size >= 2 && head[0] == 'P' && head[1] == 'K') {
        return Error("The file is damaged or incomplete (perhaps it was not copied completely).");
    }
    return Error("The file is not an .xlsx workbook.");
}

// Words a failure to open or inflate one part. Anything not listed, such as a checksum mismatch,
// falls to the default and counts as damage.
Error part_error(zip_error_t* error, const std::string& part) {
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_ENCRNOTSUPP:
            return Error("The workbook is protected with a password; save it without one and try again.");
        case ZIP_ER_COMPNOTSUPP:
            return Error("The part " + part +
                         " of the workbook is packed with a method that cannot be read.");
        case ZIP_ER_MEMORY:
            return out_of_memory();
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return Error("The file could not be read: " + zip_reason(error) + ".");
        default:
            return damaged("the part " + part + " cannot be unpacked (" + zip_reason(error) + ")");
    }
}

// Lets a unique_ptr close the part on every way out of Archive::parse, exceptions included.
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// One expat parser wired to a handler. A handler's exception cannot cross
// expat's C frames, so it is parked here and the parse stopped.
struct Expat {
    // Expat keeps `this` as its user data, so the object must stay at one address while the parser
    // lives; that is why copying is deleted.
    explicit Expat(XmlHandler& h) : parser(XML_ParserCreate(nullptr)), handler(&h) {
        if (!parser) throw out_of_memory();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Expat::on_start, &Expat::on_end);
        XML_SetCharacterDataHandler(parser, &Expat::on_text);
        // A workbook never declares a document type; refusing it outright also
        // shuts out entity expansion and external entities.
        XML_SetStartDoctypeDeclHandler(parser, &Expat::on_doctype);
        XML_SetEntityDeclHandler(parser, &Expat::on_entity);
    }
    ~Expat() { XML_ParserFree(parser); }
    Expat(const Expat&) = delete;
    Expat& operator=(const Expat&) = delete;

    // Expat may still deliver a few callbacks after XML_StopParser, such as the end of an empty
    // element. Each handler callback checks this first, so the handler sees nothing more after it
    // has thrown.
    bool stopped() const { return failure || refused; }
    // Call only from inside a catch block, since std::current_exception is empty elsewhere.
    // XML_FALSE makes the stop final, so the running parse call returns an error and
    // Archive::parse goes on to raise().
    void fail() {
        failure = std::current_exception();
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<Expat*>(data);
        if (self->stopped()) return;
        try {
            self->handler->start(local_name(name), attributes);
        } catch (...) {
            self->fail();
        }
    }
    static void XMLCALL on_end(void* data, const XML_Char* name) {
        auto* self = static_cast<Expat*>(data);
        if (self->stopped()) return;
        try {
            self->handler->end(local_name(name));
        } catch (...) {
            self->fail();
        }
    }
    static void XMLCALL on_text(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<Expat*>(data);
        if (self->stopped()) return;
        try {
            self->handler->text(text, length);
        } catch (...) {
            self->fail();
        }
    }
    static void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* self = static_cast<Expat*>(data);
        self->refused = true;
        XML_StopParser(self->parser, XML_FALSE);
    }
    static void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*) {
        on_doctype(data, nullptr, nullptr, nullptr, 0);
    }

    // The order matters: after a deliberate stop expat itself reports only an aborted parse, so
    // the parked exception and the refusal are looked at before its error code. The handler's
    // exception is rethrown with its original type.
    [[noreturn]] void raise(const std::string& part) const {
        if (failure) std::rethrow_exception(failure);
        if (refused) {
            throw Error("The part " + part +
                        " of the workbook declares a document type or entities, which genuine "
                        "workbooks never do; the file is refused.");
        }
        const XML_Error code = XML_GetErrorCode(parser);
        if (code == XML_ERROR_NO_MEMORY) throw out_of_memory();
        throw damaged("the part " + part + " is not well-formed XML (line " +
                      std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + XML_ErrorString(code) + ")");
    }

    XML_Parser parser;
    XmlHandler* handler;
    std::exception_ptr failure;
    bool refused = false;
};

}  // namespace

Error damaged(const std::string& what) {
    return Error("The workbook is damaged: " + what + ".");
}

Error out_of_memory() {
    return Error("There is not enough memory to read the workbook.");
}

const char* attribute(const char** attributes, std::string_view name) {
    // Attributes come as name, value pairs ended by a null, hence the step of two. Asking for "id"
    // also finds "r:id", and the first match wins; a `name` that itself holds a prefix matches
    // nothing.
    for (const char** a = attributes; *a; a += 2) {
        if (name == local_name(*a)) return a[1];
    }
    return nullptr;
}

// Reads the file through QFile, which takes any path the platform can name.
struct Archive::FileSource {
    FileSource() { zip_error_init(&error); }
    ~FileSource() { zip_error_fini(&error); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    QFile file;
    qint64 size = 0;
    zip_error_t error;

    // Answers libzip's requests for the file. Failures return -1 and leave their code in `error`,
    // which libzip then fetches with ZIP_SOURCE_ERROR.
    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<FileSource*>(userdata);
        switch (command) {
            case ZIP_SOURCE_OPEN:
                return self->file.seek(0) ? 0 : self->io_error(ZIP_ER_SEEK);
            case ZIP_SOURCE_READ: {
                // At most 1 GiB per call, so the unsigned length fits a signed qint64. Returning
                // fewer bytes than asked is allowed, and 0 means the end of the file.
                const qint64 wanted = static_cast<qint64>(std::min<zip_uint64_t>(length, 1u << 30));
                const qint64 got = self->file.read(static_cast<char*>(data), wanted);
                return got < 0 ? self->io_error(ZIP_ER_READ) : got;
            }
            // Nothing to release here: the Archive owns this object and its QFile, and both must
            // remain after libzip lets go of the source.
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
            case ZIP_SOURCE_ACCEPT_EMPTY:
                return 0;
            case ZIP_SOURCE_STAT: {
                if (length < sizeof(zip_stat_t)) return self->io_error(ZIP_ER_INVAL);
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = static_cast<zip_uint64_t>(self->size);
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error, data, length);
            case ZIP_SOURCE_SEEK: {
                // Turns libzip's start-, current- or end-based request into an absolute offset. A
                // target outside the file gives a negative result with `error` already filled in.
                const zip_int64_t offset = zip_source_seek_compute_offset(
                    static_cast<zip_uint64_t>(self->file.pos()), static_cast<zip_uint64_t>(self->size), data,
                    length, &self->error);
                if (offset < 0) return -1;
                return self->file.seek(offset) ? 0 : self->io_error(ZIP_ER_SEEK);
            }
            case ZIP_SOURCE_TELL:
                return self->file.pos();
            case ZIP_SOURCE_SUPPORTS:
                // Seek and tell have to be among these because a zip's directory stands at the end
                // of the file. The list is variadic and ends at -1.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                                      ZIP_SOURCE_ACCEPT_EMPTY, -1);
            default:
                return self->io_error(ZIP_ER_OPNOTSUPP);
        }
    }

    // Returns -1 so that a callback branch can record the error and report failure in one
    // expression.
    zip_int64_t io_error(int code) {
        zip_error_set(&error, code, 0);
        return -1;
    }
};

Archive Archive::open_file(const QString& path) {
    Archive archive;
    // On the heap because libzip keeps the address of the FileSource; it must not change when the
    // Archive is moved.
    archive.file_ = std::make_unique<FileSource>();
    FileSource& source = *archive.file_;
    source.file.setFileName(path);
    if (!source.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw Error(source.file.errorString().toStdString() + ".");
    }
    source.size = source.file.size();
    // The first bytes serve only to word a failure. Reading them moves the file position, which
    // ZIP_SOURCE_OPEN sets back to 0.
    unsigned char head[8] = {};
    const qint64 head_size = source.file.read(reinterpret_cast<char*>(head), sizeof head);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zip_source = zip_source_function_create(&FileSource::callback, &source, &error);
    if (zip_source) {
        // No ZIP_CHECKCONS: writers of ZIP64 archives leave harmless differences
        // between local and central headers that it refuses; every part's CRC
        // is still checked as it is inflated.
        archive.zip_ = zip_open_from_source(zip_source, ZIP_RDONLY, &error);
        // A successful open hands the source over to the archive handle; after a failed one it is
        // still ours to free.
        if (!archive.zip_) zip_source_free(zip_source);
    }
    if (!archive.zip_) {
        // The message is built before zip_error_fini, because it is drawn from that error.
        const Error failure =
            not_a_zip(head, static_cast<std::size_t>(std::max<qint64>(head_size, 0)), &error);
        zip_error_fini(&error);
        throw failure;
    }
    zip_error_fini(&error);
    return archive;
}

Archive Archive::open_memory(const void* data, std::size_t size) {
    Archive archive;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It isn't copied either, so the caller must keep
    // `data` alive and unchanged as long as the Archive.
    zip_source_t* zip_source = zip_source_buffer_create(data, size, 0, &error);
    if (zip_source) {
        archive.zip_ = zip_open_from_source(zip_source, ZIP_RDONLY, &error);
        if (!archive.zip_) zip_source_free(zip_source);
    }
    if (!archive.zip_) {
        const Error failure = not_a_zip(static_cast<const unsigned char*>(data), size, &error);
        zip_error_fini(&error);
        throw failure;
    }
    zip_error_fini(&error);
    return archive;
}

// The source's handle is set to null so that only one of the two destructors discards it.
Archive::Archive(Archive&& other) noexcept
    : file_(std::move(other.file_)), zip_(std::exchange(other.zip_, nullptr)) {}

Archive::~Archive() {
    // Runs before the members are destroyed, so file_ is still there while libzip closes its
    // source. Discarding writes nothing back.
    if (zip_) zip_discard(zip_);
}

bool Archive::has(const std::string& part) const {
    // Ignores case just as parse() does, so a part reported here is also found there.
    return zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE) >= 0;
}

void Archive::parse(const std::string& part, std::uint64_t cap, XmlHandler& handler) const {
    const zip_int64_t index = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
    if (index < 0) throw damaged("the part " + part + " is missing");
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Turns away an oversized part by its declared size before anything is unpacked; the loop
    // below holds the cap where that size is absent or wrong.
    if (zip_stat_index(zip_, entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size > cap) {
        throw too_large(part, cap);
    }
    const std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, entry, 0));
    if (!file) throw part_error(zip_get_error(zip_), part);

    Expat expat(handler);
    std::uint64_t total = 0;
    for (;;) {
        // Inflating into expat's own buffer saves a copy. The buffer has to be asked for again
        // each round, as XML_ParseBuffer uses up the last one.
        void* buffer = XML_GetBuffer(expat.parser, kChunk);
        if (!buffer) throw out_of_memory();
        const zip_int64_t got = zip_fread(file.get(), buffer, kChunk);
        if (got < 0) throw part_error(zip_file_get_error(file.get()), part);
        // The sizes in the zip directory can lie; count what actually comes out.
        total += static_cast<std::uint64_t>(got);
        // A part of exactly `cap` bytes still passes. The check comes before the parse, so the
        // handler gets nothing from the chunk that goes over.
        if (total > cap) throw too_large(part, cap);
        // The empty read at the end is passed on as the final call, which is how expat notices a
        // document that breaks off or holds nothing at all.
        if (XML_ParseBuffer(expat.parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
            expat.raise(part);
        }
        if (got == 0) break;
    }
    // A parked exception or refusal must surface even if the last parse call reported success.
    if (expat.stopped()) expat.raise(part);
}

}  // namespace xlsx::detail
