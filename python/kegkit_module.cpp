// kegkit_module.cpp: kegkit._kegkit, the native half of the Python package:
// thin bindings of libkegkit's C API (kegkit.h). Everything that decodes,
// blends, packs or runs a command runs without the GIL. The C API wants one
// thread at a time on a handle, so each archive carries a lock, always taken
// after the GIL is released (a file object's reads take the GIL back while
// the lock is held).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kegkit.h"

namespace py = pybind11;

namespace {

// Text from the library as Python reads file names: UTF-8, with the bytes of
// a raw name that are not UTF-8 kept as surrogates (os.fsencode gives them
// back).
py::str text(const char *data, size_t size) {
    PyObject *s = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "surrogateescape");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}
py::str text(const std::string &s) { return text(s.data(), s.size()); }

// kegkit/__init__.py hands over the function that turns a status and a
// message into the exception to raise (kegkit.Error, OSError, ...). It lives
// as long as the interpreter, so it is never released.
py::object &error_factory() {
    static auto *factory = new py::object();
    return *factory;
}

[[noreturn]] void raise_status(kegkit_status status, const std::string &message) {
    const std::string said = message.empty() ? kegkit_status_text(status) : message;
    if (!error_factory()) throw std::runtime_error(said);
    py::object error = error_factory()(static_cast<int>(status), text(said));
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

void check(kegkit_status status, const std::string &message) {
    if (status != KEGKIT_OK) raise_status(status, message);
}

// A Python buffer (bytes, bytearray, memoryview, a numpy array) held for as
// long as the library reads it: a bytearray cannot be resized meanwhile.
struct HeldBuffer {
    Py_buffer view{};
    bool held = false;
    explicit HeldBuffer(py::handle object, bool writable = false) {
        if (PyObject_GetBuffer(object.ptr(), &view,
                               writable ? PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS : PyBUF_C_CONTIGUOUS) != 0)
            throw py::error_already_set();
        held = true;
    }
    HeldBuffer(const HeldBuffer &) = delete;
    HeldBuffer &operator=(const HeldBuffer &) = delete;
    ~HeldBuffer() {
        if (held) PyBuffer_Release(&view);
    }
    const void *data() const { return view.buf; }
    void *mutable_data() const { return view.buf; }
    size_t size() const { return static_cast<size_t>(view.len); }
};

// A picture array as the C API's image: (height, width, channels) uint8,
// C-contiguous (the Python side makes it so).
kegkit_image image_of(const py::buffer_info &info) {
    if (info.ndim != 3 || info.itemsize != 1 || (info.shape[2] != 3 && info.shape[2] != 4))
        throw py::value_error("a picture is a uint8 array of shape (height, width, 3) or (height, width, 4)");
    if (info.shape[0] > UINT32_MAX || info.shape[1] > UINT32_MAX)
        throw py::value_error("the picture is larger than kegkit takes");
    if (info.strides[2] != 1 || info.strides[1] != info.shape[2] || info.strides[0] != info.shape[1] * info.shape[2])
        throw py::value_error("the picture's rows must be C-contiguous");
    kegkit_image image;
    image.pixels = static_cast<uint8_t *>(info.ptr);
    image.height = static_cast<uint32_t>(info.shape[0]);
    image.width = static_cast<uint32_t>(info.shape[1]);
    image.channels = static_cast<uint32_t>(info.shape[2]);
    image.stride = static_cast<size_t>(info.shape[1] * info.shape[2]);
    return image;
}

// A new bytes object of `size` bytes to fill without the GIL.
py::bytes new_bytes(size_t size) {
    PyObject *b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (!b) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(b);
}

// Cuts `bytes` (only this code holds it) to its first `size` bytes.
py::bytes shrink(py::bytes bytes, size_t size) {
    PyObject *b = bytes.release().ptr();
    if (_PyBytes_Resize(&b, static_cast<Py_ssize_t>(size)) != 0) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(b);
}

// A buffer the library handed out, as bytes, and released.
py::bytes handed_out(void *data, size_t size) {
    std::unique_ptr<void, void (*)(void *)> owned(data, kegkit_free);
    return py::bytes(static_cast<const char *>(data), size);
}

struct Options {
    kegkit_options *options = nullptr;
    Options(const std::optional<std::string> &revision, const std::string &names, const std::vector<uint64_t> &limits) {
        if (kegkit_options_new(&options) != KEGKIT_OK) throw std::bad_alloc();
        if (revision && kegkit_options_set_revision(options, revision->c_str()) != KEGKIT_OK)
            throw py::value_error("revision must be \"2.11\", \"2.12\" or \"2.13\", not \"" + *revision + "\"");
        if (kegkit_options_set_names(options, names.c_str()) != KEGKIT_OK)
            throw py::value_error("names must be \"auto\", \"cp932\", \"gbk\", \"utf-8\" or \"raw\", not \"" + names +
                                  "\"");
        // Limits in kegkit_limit's order; 0 keeps the default.
        for (size_t i = 0; i < limits.size() && i < 3; ++i)
            if (limits[i]) kegkit_options_set_limit(options, static_cast<kegkit_limit>(i), limits[i]);
    }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    ~Options() { kegkit_options_free(options); }
};

class Archive {
public:
    static std::unique_ptr<Archive> from_path(const std::string &path, const Options &options) {
        auto a = std::make_unique<Archive>();
        a->open([&](kegkit_archive **h) { return kegkit_archive_open_path(path.c_str(), options.options, h); });
        return a;
    }

    // Bytes in memory, read where they lie.
    static std::unique_ptr<Archive> from_buffer(py::handle source, const Options &options) {
        auto a = std::make_unique<Archive>();
        a->buffer = std::make_unique<HeldBuffer>(source);
        const void *data = a->buffer->data();
        const size_t size = a->buffer->size();
        a->open([&](kegkit_archive **h) { return kegkit_archive_open_memory(data, size, options.options, h); });
        return a;
    }

    // A binary file object with seek and read (or readinto): `size` bytes
    // from `base` on.
    static std::unique_ptr<Archive> from_file(py::object file, uint64_t base, uint64_t size, const Options &options) {
        auto a = std::make_unique<Archive>();
        a->file = std::move(file);
        a->file_base = base;
        a->file_readinto = py::hasattr(a->file, "readinto");
        Archive *user = a.get();
        a->open([&](kegkit_archive **h) {
            return kegkit_archive_open_callbacks(read_file, user, size, options.options, h);
        });
        return a;
    }

    Archive() = default;
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;
    ~Archive() {
        // Dropped by Python: no other thread holds it.
        kegkit_archive_close(handle);
    }

    void close() {
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> guard(lock);
            kegkit_archive_close(handle);
            handle = nullptr;
        }
        buffer.reset();
        file = py::object();
    }

    bool closed() const { return handle == nullptr; }

    // Calls `body` (with the GIL) while no other thread uses the handle,
    // for what reads the same file object the handle reads.
    py::object locked(py::function body) {
        std::unique_lock<std::mutex> guard(lock, std::defer_lock);
        {
            py::gil_scoped_release nogil;
            guard.lock();
        }
        return body();
    }

    // The revision, the code page of the names, the number of entries.
    std::tuple<std::string, std::string, uint32_t> about() {
        return call([&](kegkit_archive *h) {
            return std::make_tuple(std::string(kegkit_archive_revision(h)), std::string(kegkit_archive_names(h)),
                                   kegkit_archive_count(h));
        });
    }

    // Entry `index` as a tuple: name, raw_name, file_name, is_mask, placed,
    // x, y, mode, position, packed_size, decoded_size, state.
    py::tuple entry(uint32_t index) {
        kegkit_entry e;
        std::string name, raw, file_name, message;
        const kegkit_status status = call([&](kegkit_archive *h) {
            std::memset(&e, 0, sizeof e);
            e.struct_size = sizeof e;
            const kegkit_status s = kegkit_archive_entry(h, index, &e);
            if (s != KEGKIT_OK) {
                message = kegkit_archive_message(h);
                return s;
            }
            name = e.name;
            raw.assign(e.raw_name, e.raw_name_size);
            file_name = e.file_name;
            return s;
        });
        check(status, message);
        return py::make_tuple(text(name), py::bytes(raw), text(file_name), e.is_mask != 0, e.placed != 0, e.x, e.y,
                              static_cast<int>(e.mode), e.position, e.packed_size, e.decoded_size,
                              static_cast<int>(e.state));
    }

    // The file the classic extractor writes for entry `index`. Its size is
    // known only once the entry is decoded, so the first try is with what
    // it should take (the decoded bytes, or a composed picture's 4 bytes for
    // each 3), and only a wrong guess decodes it a second time.
    py::bytes bmp(uint32_t index, uint64_t decoded_size, bool composed) {
        uint64_t guess = composed ? (decoded_size / 3 + 1) * 4 + 1024 : decoded_size;
        for (int attempt = 0; attempt < 2; ++attempt) {
            py::bytes out = new_bytes(static_cast<size_t>(guess));
            char *data = PyBytes_AS_STRING(out.ptr());
            size_t size = 0;
            std::string message;
            const kegkit_status status = call([&](kegkit_archive *h) {
                const kegkit_status s = kegkit_archive_bmp(h, index, data, static_cast<size_t>(guess), &size);
                if (s != KEGKIT_OK && s != KEGKIT_ERROR_BUFFER) message = kegkit_archive_message(h);
                return s;
            });
            if (status == KEGKIT_OK) return shrink(std::move(out), size);
            if (status != KEGKIT_ERROR_BUFFER) raise_status(status, message);
            guess = size;
        }
        throw std::runtime_error("the entry's size changed between two reads");
    }

    // Entry `index`'s pixels in a new array of its own size: (height, width,
    // 4) where it has alpha, else (height, width, 3).
    py::array pixels(uint32_t index) {
        uint32_t width = 0, height = 0;
        int alpha = 0;
        std::string message;
        kegkit_status status = call([&](kegkit_archive *h) {
            const kegkit_status s = kegkit_archive_picture_size(h, index, &width, &height, &alpha);
            if (s != KEGKIT_OK) message = kegkit_archive_message(h);
            return s;
        });
        check(status, message);
        const size_t channels = alpha ? 4 : 3;
        py::array_t<uint8_t> out({static_cast<size_t>(height), static_cast<size_t>(width), channels});
        uint8_t *data = out.mutable_data();
        const size_t size = size_t{width} * height * channels;
        status = call([&](kegkit_archive *h) {
            const kegkit_status s =
                kegkit_archive_pixels(h, index, alpha ? KEGKIT_RGBA8 : KEGKIT_RGB8, data, size ? size : 1);
            if (s != KEGKIT_OK) message = kegkit_archive_message(h);
            return s;
        });
        check(status, message);
        return out;
    }

private:
    kegkit_archive *handle = nullptr;
    std::mutex lock;
    std::unique_ptr<HeldBuffer> buffer;
    py::object file;
    uint64_t file_base = 0;
    bool file_readinto = false;
    // What the file object raised while the library read through it; it
    // is raised in place of the library's status.
    std::optional<py::error_already_set> file_error;

    template <typename Open>
    void open(Open open_handle) {
        kegkit_status status;
        std::string message;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> guard(lock);
            status = open_handle(&handle);
            if (status != KEGKIT_OK && handle) {
                message = kegkit_archive_message(handle);
                kegkit_archive_close(handle);
                handle = nullptr;
            }
        }
        raise_file_error();
        check(status, message);
    }

    // Runs `body` on the handle without the GIL, under the lock.
    template <typename Body>
    auto call(Body body) -> decltype(body(handle)) {
        bool was_closed = false;
        std::optional<decltype(body(handle))> result;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> guard(lock);
            if (handle)
                result.emplace(body(handle));
            else
                was_closed = true;
        }
        if (was_closed) throw py::value_error("I/O operation on closed archive");
        raise_file_error();
        return std::move(*result);
    }

    void raise_file_error() {
        if (!file_error) return;
        py::error_already_set error = std::move(*file_error);
        file_error.reset();
        throw error;
    }

    static int64_t read_file(void *user, uint64_t position, void *buffer, size_t size) {
        Archive &a = *static_cast<Archive *>(user);
        py::gil_scoped_acquire gil;
        if (a.file_error) return -1;  // the first failure ends the call
        try {
            a.file.attr("seek")(a.file_base + position);
            if (a.file_readinto) {
                py::memoryview view = py::memoryview::from_memory(buffer, static_cast<ssize_t>(size));
                py::object got = a.file.attr("readinto")(view);
                view.attr("release")();
                if (got.is_none()) throw py::value_error("the file object has no bytes ready (non-blocking)");
                const int64_t n = got.cast<int64_t>();
                if (n < 0 || static_cast<uint64_t>(n) > size)
                    throw py::value_error("the file object's readinto() returned " + std::to_string(n));
                return n;
            }
            py::object got = a.file.attr("read")(size);
            if (got.is_none()) throw py::value_error("the file object has no bytes ready (non-blocking)");
            HeldBuffer bytes(got);
            if (bytes.size() > size) throw py::value_error("the file object's read() returned more than asked");
            std::memcpy(buffer, bytes.data(), bytes.size());
            return static_cast<int64_t>(bytes.size());
        } catch (py::error_already_set &e) {
            a.file_error.emplace(std::move(e));
        } catch (const py::builtin_exception &e) {
            e.set_error();
            a.file_error.emplace();
        } catch (const std::exception &e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
            a.file_error.emplace();
        }
        return -1;
    }
};

// kegkit_blend on `base` (a copy the caller made) in place.
void blend(py::buffer base, py::buffer delta, int64_t dx, int64_t dy) {
    py::buffer_info b = base.request(true);
    py::buffer_info d = delta.request();
    kegkit_image bi = image_of(b);
    const kegkit_image di = image_of(d);
    kegkit_status status;
    {
        py::gil_scoped_release nogil;
        status = kegkit_blend(&bi, &di, dx, dy);
    }
    check(status, "");
}

// A PNG or BMP file's pixels, as kegkit reads them.
py::array decode(py::handle file) {
    HeldBuffer bytes(file);
    uint32_t width = 0, height = 0, channels = 0;
    kegkit_status status;
    {
        py::gil_scoped_release nogil;
        status = kegkit_decode_size(bytes.data(), bytes.size(), &width, &height, &channels);
    }
    if (status != KEGKIT_OK) {
        std::unique_ptr<char, void (*)(void *)> why(kegkit_decode_message(bytes.data(), bytes.size()), kegkit_free);
        check(status, why ? why.get() : "");
    }
    py::array_t<uint8_t> out({static_cast<size_t>(height), static_cast<size_t>(width), static_cast<size_t>(channels)});
    kegkit_image image{out.mutable_data(), width, height, channels, size_t{width} * channels};
    {
        py::gil_scoped_release nogil;
        status = kegkit_decode(bytes.data(), bytes.size(), &image);
    }
    check(status, "");
    return out;
}

// The PNG file (level -1: kegkit's default) or BMP file kegkit writes.
py::bytes encode(py::buffer picture, bool png, int level) {
    py::buffer_info info = picture.request();
    const kegkit_image image = image_of(info);
    void *file = nullptr;
    size_t size = 0;
    kegkit_status status;
    {
        py::gil_scoped_release nogil;
        status = png ? kegkit_encode_png(&image, level, &file, &size) : kegkit_encode_bmp(&image, &file, &size);
    }
    check(status, png && (level < -1 || level > 12) ? "a PNG level is 0 to 12" : "");
    return handed_out(file, size);
}

// An event table's records (event, base, delta), from a path or bytes.
py::list events(const std::optional<std::string> &path, py::handle data, const std::string &names) {
    const Options options(std::nullopt, names, {});
    std::unique_ptr<HeldBuffer> bytes;
    if (!path) bytes = std::make_unique<HeldBuffer>(data);
    kegkit_events *table = nullptr;
    std::vector<std::string> records;
    std::string message;
    kegkit_status status;
    {
        py::gil_scoped_release nogil;
        status = path ? kegkit_events_open_path(path->c_str(), options.options, &table)
                      : kegkit_events_open_memory(bytes->data(), bytes->size(), options.options, &table);
        const uint32_t count = status == KEGKIT_OK ? kegkit_events_count(table) : 0;
        for (uint32_t i = 0; i < count && status == KEGKIT_OK; ++i) {
            const char *event = nullptr, *base = nullptr, *delta = nullptr;
            status = kegkit_events_record(table, i, &event, &base, &delta);
            if (status == KEGKIT_OK) records.insert(records.end(), {event, base, delta});
        }
        if (status != KEGKIT_OK && table) message = kegkit_events_message(table);
        kegkit_events_close(table);
    }
    check(status, message);
    py::list out;
    for (size_t i = 0; i + 2 < records.size(); i += 3)
        out.append(py::make_tuple(text(records[i]), text(records[i + 1]), text(records[i + 2])));
    return out;
}

// An archive being built (kegkit create's work), entry by entry.
class Writer {
public:
    Writer(const std::string &revision, const std::string &names) {
        const kegkit_status status = kegkit_writer_new(revision.c_str(), names.c_str(), &writer);
        if (status == KEGKIT_ERROR_ARGUMENT)
            throw py::value_error(
                "revision must be \"2.11\", \"2.12\" or \"2.13\" and names \"auto\", \"cp932\", "
                "\"gbk\", \"utf-8\" or \"raw\"");
        check(status, "");
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { kegkit_writer_free(writer); }

    void add_file(const std::string &name, py::handle file, bool mask, int32_t x, int32_t y) {
        HeldBuffer bytes(file);
        run([&] {
            return mask ? kegkit_writer_add_mask_file(writer, name.c_str(), bytes.data(), bytes.size(), x, y)
                        : kegkit_writer_add_file(writer, name.c_str(), bytes.data(), bytes.size());
        });
    }

    void add_image(const std::string &name, py::buffer picture) {
        py::buffer_info info = picture.request();
        const kegkit_image image = image_of(info);
        run([&] { return kegkit_writer_add_image(writer, name.c_str(), &image); });
    }

    // An alpha channel, (height, width) uint8, C-contiguous.
    void add_mask_alpha(const std::string &name, py::buffer alpha, int32_t x, int32_t y) {
        py::buffer_info info = alpha.request();
        if (info.ndim != 2 || info.itemsize != 1 || info.strides[1] != 1 || info.strides[0] != info.shape[1])
            throw py::value_error("a mask's alpha is a C-contiguous uint8 array of shape (height, width)");
        if (info.shape[0] > UINT32_MAX || info.shape[1] > UINT32_MAX)
            throw py::value_error("the mask is larger than kegkit takes");
        const auto *data = static_cast<const uint8_t *>(info.ptr);
        const auto height = static_cast<uint32_t>(info.shape[0]);
        const auto width = static_cast<uint32_t>(info.shape[1]);
        run([&] { return kegkit_writer_add_mask_alpha(writer, name.c_str(), data, width, height, x, y); });
    }

    // A kegkit_chunk_mode, or -1 for the smallest, for the entries added next.
    void set_mode(int mode) {
        run([&] { return kegkit_writer_set_mode(writer, mode); });
    }

    void to_path(const std::string &path) {
        run([&] { return kegkit_writer_to_path(writer, path.c_str()); });
    }

    py::bytes to_memory() {
        void *data = nullptr;
        size_t size = 0;
        run([&] { return kegkit_writer_to_memory(writer, &data, &size); });
        return handed_out(data, size);
    }

private:
    kegkit_writer *writer = nullptr;

    template <typename Call>
    void run(Call call) {
        kegkit_status status;
        std::string message;
        {
            py::gil_scoped_release nogil;
            status = call();
            if (status != KEGKIT_OK) message = kegkit_writer_message(writer);
        }
        check(status, message);
    }
};

// A kegkit command line run in this process: its exit status, and what it
// wrote on standard output and standard error.
std::tuple<int, py::bytes, py::bytes> run(const std::vector<std::string> &words) {
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    int exit_status = 0;
    char *output = nullptr, *errors = nullptr;
    kegkit_status status;
    {
        py::gil_scoped_release nogil;
        status = kegkit_run(static_cast<int>(argv.size()), argv.data(), &exit_status, &output, &errors);
    }
    std::unique_ptr<char, void (*)(void *)> out(output, kegkit_free), err(errors, kegkit_free);
    check(status, "");
    return {exit_status, py::bytes(output ? output : ""), py::bytes(errors ? errors : "")};
}

}  // namespace

PYBIND11_MODULE(_kegkit, m) {
    m.doc() = "libkegkit's C API for the kegkit package (use kegkit, not this module)";
    m.attr("version") = kegkit_version();
    m.def("_set_error_factory", [](py::object factory) { error_factory() = std::move(factory); });

    py::class_<Options>(m, "Options")
        .def(py::init<const std::optional<std::string> &, const std::string &, const std::vector<uint64_t> &>(),
             py::arg("revision"), py::arg("names"), py::arg("limits"));

    py::class_<Archive>(m, "Archive")
        .def_static("from_path", &Archive::from_path, py::arg("path"), py::arg("options"))
        .def_static("from_buffer", &Archive::from_buffer, py::arg("source"), py::arg("options"))
        .def_static("from_file", &Archive::from_file, py::arg("file"), py::arg("base"), py::arg("size"),
                    py::arg("options"))
        .def("close", &Archive::close)
        .def_property_readonly("closed", &Archive::closed)
        .def("locked", &Archive::locked, py::arg("body"))
        .def("about", &Archive::about)
        .def("entry", &Archive::entry, py::arg("index"))
        .def("bmp", &Archive::bmp, py::arg("index"), py::arg("decoded_size"), py::arg("composed"))
        .def("pixels", &Archive::pixels, py::arg("index"));

    py::class_<Writer>(m, "Writer")
        .def(py::init<const std::string &, const std::string &>(), py::arg("revision"), py::arg("names"))
        .def("add_file", &Writer::add_file, py::arg("name"), py::arg("file"), py::arg("mask"), py::arg("x"),
             py::arg("y"))
        .def("add_image", &Writer::add_image, py::arg("name"), py::arg("picture"))
        .def("add_mask_alpha", &Writer::add_mask_alpha, py::arg("name"), py::arg("alpha"), py::arg("x"), py::arg("y"))
        .def("set_mode", &Writer::set_mode, py::arg("mode"))
        .def("to_path", &Writer::to_path, py::arg("path"))
        .def("to_memory", &Writer::to_memory);

    m.def("blend", &blend, py::arg("base"), py::arg("delta"), py::arg("dx"), py::arg("dy"));
    m.def("decode", &decode, py::arg("file"));
    m.def("encode", &encode, py::arg("picture"), py::arg("png"), py::arg("level"));
    m.def("events", &events, py::arg("path"), py::arg("data"), py::arg("names"));
    m.def("run", &run, py::arg("words"));
}
