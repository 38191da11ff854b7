// placement.cpp: the placement suffix written and read.
#include "placement.h"

namespace {

// These are the six characters that isspace accepts in the C locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d" conversion at `pos`: blanks, an optional sign, then digits.
bool read_decimal(const std::string &text, size_t &pos, int32_t &value) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const size_t first_digit = pos;
    int64_t magnitude = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        magnitude = magnitude * 10 + (text[pos++] - '0');
        // The cap of INT32_MAX + 1 lets "-2147483648" through and stops overflow while digits are
        // read.
        if (magnitude > int64_t{INT32_MAX} + 1) return false;
    }
    // A sign with no digits, as in "+x-y1", fails.
    if (pos == first_digit) return false;
    const int64_t signed_value = negative ? -magnitude : magnitude;
    // A positive 2147483648 is refused here.
    if (signed_value > INT32_MAX) return false;
    value = static_cast<int32_t>(signed_value);
    return true;
}

}  // namespace

// For example, (-8, 16) gives "+x-8y16".
std::string placement_suffix(int32_t x, int32_t y) { return "+x" + std::to_string(x) + "y" + std::to_string(y); }

bool parse_placement(const std::string &file_name, const std::string &name, int32_t &x, int32_t &y) {
    x = 0;
    y = 0;
    const std::string prefix = name + "+x";
    if (file_name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t pos = prefix.size();
    int32_t px = 0;
    int32_t py = 0;
    if (!read_decimal(file_name, pos, px)) return false;
    if (pos >= file_name.size() || file_name[pos] != 'y') return false;
    ++pos;
    if (!read_decimal(file_name, pos, py)) return false;
    // The outputs are set only after both numbers are read, so any failure leaves (0, 0).
    x = px;
    y = py;
    return true;
}

bool split_placement(const std::string &stem, std::string &base, int32_t &x, int32_t &y) {
    // The last "+x" is taken, so the base may itself contain "+x".
    const size_t plus = stem.rfind("+x");
    if (plus == std::string::npos) return false;
    const std::string before = stem.substr(0, plus);
    int32_t px, py;
    // Respelling the suffix rejects forms that parse but differ, such as "+x+3y4", "+x08y1" or
    // trailing text like "+x1y2z". For example, "ev01+x-8y16" gives base "ev01", x = -8 and y =
    // 16.
    if (!parse_placement(stem, before, px, py) || before + placement_suffix(px, py) != stem) return false;
    base = before;
    x = px;
    y = py;
    return true;
}
