// event_list.cpp: evinfo.bin from a text list and back. Each record holds
// three 16-byte names, each ended by a NUL inside its field, and 36 bytes
// the merger does not use (written as zeros). The list is text (UTF-8); the
// names are stored in the code page asked for.
#include <sstream>

#include "byte_order.h"
#include "event_table.h"
#include "packing.h"

// Only the text before the first '#' is split at whitespace. For example, "a b # c" gives {"a",
// "b"}, and a comment-only line gives no words.
std::vector<std::string> words_of_line(const std::string &line) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    return w;
}

// Names are gathered flat, three per line, with line_of parallel so that index i maps back to its
// line.
bool build_event_table(const std::string &list_text, NameEncoding encoding, std::vector<uint8_t> &table,
                       NameWriting &writing, std::string &error) {
    std::istringstream lines(list_text);
    std::string line;
    std::vector<std::string> names;
    std::vector<int> line_of;  // each name's line, for messages
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::vector<std::string> w = words_of_line(line);
        if (w.empty()) continue;
        if (w.size() != 3) {
            error = "line " + std::to_string(number) + ": expected \"EVENT BASE DELTA\"";
            return false;
        }
        names.insert(names.end(), w.begin(), w.end());
        line_of.insert(line_of.end(), 3, number);
    }
    if (!write_names(names, encoding, system_raw_spelling(), writing)) {
        error = "line " + std::to_string(line_of[writing.failed]) + ": \"" + printable_name(names[writing.failed]) +
                "\" cannot be written in " + name_encoding_word(writing.encoding);
        return false;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &stored = writing.bytes[i];
        // Each encoded name must leave room for a zero and contain none, since the zero-filled
        // field is what ends it.
        if (stored.size() < EVENT_NAME_SIZE && stored.find('\0') == std::string::npos) continue;
        error = "line " + std::to_string(line_of[i]) + ": \"" + printable_name(names[i]) + "\" is longer than the " +
                std::to_string(EVENT_NAME_SIZE - 1) + " ";
        error += is_ascii_name(names[i]) && stored == names[i]
                     ? std::string("characters a name holds")
                     : "bytes a name holds (" + std::to_string(stored.size()) + " in " +
                           name_encoding_word(writing.encoding) + ")";
        return false;
    }
    // The table is zero-filled so that every name's terminator and the unused bytes are zero.
    table.assign(4 + EVENT_RECORD_SIZE * (names.size() / 3), 0);
    // Name i goes into record i/3, slot i%3. For example, i=4 lands at 4 + EVENT_RECORD_SIZE +
    // EVENT_NAME_SIZE, which is the base name of the second event.
    for (size_t i = 0; i < names.size(); ++i)
        std::copy(writing.bytes[i].begin(), writing.bytes[i].end(),
                  table.begin() + static_cast<long>(4 + EVENT_RECORD_SIZE * (i / 3) + EVENT_NAME_SIZE * (i % 3)));
    write_le32(table.data(), static_cast<uint32_t>(names.size() / 3));
    return true;
}

bool print_event_table(const std::vector<uint8_t> &table, NameEncoding encoding, std::string &text,
                       NameReading &reading, std::string &error) {
    // The count is compared with the number of whole records present rather than multiplied out,
    // so a huge count cannot overflow the check.
    if (table.size() < 4 || (table.size() - 4) / EVENT_RECORD_SIZE < read_le32(table.data())) {
        error = "truncated event table";
        return false;
    }
    const uint32_t count = read_le32(table.data());
    std::vector<std::string> stored;
    for (uint32_t i = 0; i < count; ++i) {
        const EventRecord r = parse_event_record(table.data() + 4, i);
        stored.insert(stored.end(), {r.event_name, r.base_name, r.delta_name});
    }
    if (!read_names(stored, encoding, system_raw_spelling(), reading)) {
        error = unreadable_name_message("event", stored[reading.failed], encoding);
        return false;
    }
    text.clear();
    // A space follows the first two names of each triple and a newline follows the third, which
    // gives back the "EVENT BASE DELTA" lines.
    for (size_t i = 0; i < reading.names.size(); ++i) text += reading.names[i] + (i % 3 < 2 ? " " : "\n");
    return true;
}
