// code_page_posix.cpp: code pages through the C library's iconv. glibc's
// "CP932" and "GBK" follow Windows' tables. A C library without them fails
// to open one: the code page then reads no name, and nothing is converted.
#include <iconv.h>

#include <array>

#include "code_page.h"

namespace {

// Opened once per thread and direction: a descriptor holds a conversion's
// state, so threads cannot share one.
struct Converters {
    std::array<iconv_t, 4> cd;
    Converters() { cd.fill(reinterpret_cast<iconv_t>(-1)); }
    ~Converters() {
        for (iconv_t c : cd)
            if (c != reinterpret_cast<iconv_t>(-1)) iconv_close(c);
    }
    Converters(const Converters &) = delete;
    Converters &operator=(const Converters &) = delete;
};

iconv_t converter(CodePage code_page, bool decode) {
    thread_local Converters converters;
    iconv_t &cd = converters.cd[static_cast<size_t>(code_page) * 2 + (decode ? 1 : 0)];
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        const char *table = code_page == CODE_PAGE_CP932 ? "CP932" : "GBK";
        cd = decode ? iconv_open("UTF-8", table) : iconv_open(table, "UTF-8");
    }
    return cd;
}

// The whole of `in` converted; false at the first sequence that is not a
// character of the source, or has no equivalent in the target.
bool convert_all(iconv_t cd, const std::string &in, std::string &out) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state
    std::string input = in;
    out.assign(in.size() * 4 + 8, '\0');  // no character grows more than four times
    char *from = input.data(), *to = out.data();
    size_t from_left = input.size(), to_left = out.size();
    if (iconv(cd, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1) || from_left != 0 ||
        iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1))
        return false;
    out.resize(out.size() - to_left);
    return true;
}

}  // namespace

bool decode_code_page(const std::string &bytes, CodePage code_page, std::string &utf8) {
    return convert_all(converter(code_page, true), bytes, utf8);
}

bool encode_code_page(const std::string &utf8, CodePage code_page, std::string &bytes) {
    return convert_all(converter(code_page, false), utf8, bytes);
}
