#include "eq/EqText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "model/ValueFormat.h"

namespace velotune::eq {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && Blank(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !Blank(s[i])) ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A number with an optional unit glued to it ("63.0Hz", "-5,0dB"); a decimal
// comma counts as a point.
struct Quantity {
    float value;
    std::string unit;  // lower case, may be empty
};

std::optional<Quantity> ReadQuantity(std::string_view word) {
    std::size_t end = 0;
    while (end < word.size() && (std::isdigit(static_cast<unsigned char>(word[end])) || word[end] == '.' ||
                                 word[end] == ',' || ((word[end] == '-' || word[end] == '+') && end == 0))) {
        ++end;
    }
    std::string number(word.substr(0, end));
    std::replace(number.begin(), number.end(), ',', '.');
    const std::optional<float> value = ParseNumber(number);
    if (!value) return std::nullopt;
    return Quantity{*value, Lower(word.substr(end))};
}

FilterKind KindOf(const std::string& type) {
    static const std::array<std::pair<const char*, FilterKind>, 22> kKinds{{
        {"pk", FilterKind::Peaking},     {"peq", FilterKind::Peaking},     {"modal", FilterKind::Peaking},
        {"hp", FilterKind::HighPass},    {"hpq", FilterKind::HighPass},    {"lp", FilterKind::LowPass},
        {"lpq", FilterKind::LowPass},    {"ls", FilterKind::Shelf},        {"hs", FilterKind::Shelf},
        {"lsc", FilterKind::Shelf},      {"hsc", FilterKind::Shelf},       {"lsq", FilterKind::Shelf},
        {"hsq", FilterKind::Shelf},      {"ls6", FilterKind::Shelf},       {"hs6", FilterKind::Shelf},
        {"ls12", FilterKind::Shelf},     {"hs12", FilterKind::Shelf},      {"no", FilterKind::Notch},
        {"ap", FilterKind::AllPass},     {"bp", FilterKind::BandPass},     {"hp1", FilterKind::FirstOrder},
        {"lp1", FilterKind::FirstOrder},
    }};
    for (const auto& [name, kind] : kKinds) {
        if (type == name) return kind;
    }
    return FilterKind::Unknown;
}

// "Fc 63.0 Hz", "Gain -5 dB", "Q 4.00": the word after the name, with its
// unit glued on or as the next word. Returns how many words it used.
std::size_t ReadParameter(const std::vector<std::string_view>& words, std::size_t at, EqFilter& filter) {
    const std::string name = Lower(words[at]);
    if ((name != "fc" && name != "gain" && name != "q") || at + 1 >= words.size()) return 1;
    std::optional<Quantity> quantity = ReadQuantity(words[at + 1]);
    if (!quantity) return 1;
    std::size_t used = 2;
    if (quantity->unit.empty() && at + 2 < words.size()) {
        const std::string next = Lower(words[at + 2]);
        if (next == "hz" || next == "khz" || next == "db") {
            quantity->unit = next;
            ++used;
        }
    }
    if (name == "fc") {
        if (quantity->unit == "khz") quantity->value *= 1000.0f;
        filter.frequency = quantity->value;
    } else if (name == "gain") {
        filter.gain = quantity->value;
    } else {
        filter.q = quantity->value;
    }
    return used;
}

// "Filter", "Filter 3", "Filter3": nullopt when the key is no filter key;
// else the number, if any (0 when the key carries none).
std::optional<int> FilterKey(std::string_view key) {
    const std::string lower = Lower(Trim(key));
    if (!lower.starts_with("filter")) return std::nullopt;
    const std::string_view rest = Trim(std::string_view(lower).substr(6));
    if (rest.empty()) return 0;
    int number = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (ec != std::errc{} || ptr != rest.data() + rest.size() || number < 1) return std::nullopt;
    return number;
}

// False for a line that is no filter after all. An unused slot ("None") is
// a filter line that yields nothing.
bool ReadFilter(int line, int number, std::string_view body, EqText& out) {
    const std::vector<std::string_view> words = Words(body);
    std::size_t at = 0;
    EqFilter filter;
    filter.line = line;
    if (number > 0) filter.number = number;
    if (at < words.size()) {
        const std::string state = Lower(words[at]);
        if (state == "on" || state == "off") {
            filter.on = state == "on";
            ++at;
        }
    }
    if (at >= words.size()) return false;
    filter.type = std::string(words[at]);
    const std::string type = Lower(filter.type);
    if (type == "none") return true;
    filter.kind = KindOf(type);
    for (++at; at < words.size();) at += ReadParameter(words, at, filter);
    out.filters.push_back(std::move(filter));
    return true;
}

bool IsComment(std::string_view line) {
    return line.starts_with('#') || line.starts_with(';') || line.starts_with("//");
}

// The header lines of a "Filter Settings file".
bool IsSettingsHeader(std::string_view line) {
    static constexpr std::array<std::string_view, 8> kHeaders{
        "filter settings file", "room eq", "dated:", "notes:", "equaliser:", "equalizer:", "average", "measurement:"};
    const std::string lower = Lower(line);
    return std::any_of(kHeaders.begin(), kHeaders.end(), [&lower](std::string_view h) { return lower.starts_with(h); });
}

bool ReadPreamp(int line, std::string_view body, EqText& out) {
    const std::vector<std::string_view> words = Words(body);
    if (words.empty() || words.size() > 2) return false;
    const std::optional<Quantity> q = ReadQuantity(words[0]);
    if (!q) return false;
    const std::string unit = words.size() == 2 ? Lower(words[1]) : q->unit;
    if (!unit.empty() && unit != "db") return false;
    out.preamp = q->value;
    out.preampLine = line;
    return true;
}

bool ReadLine(int number, std::string_view line, EqText& out) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, colon);
    const std::string_view body = line.substr(colon + 1);
    if (Lower(Trim(key)) == "preamp") return ReadPreamp(number, body, out);
    const std::optional<int> filter = FilterKey(key);
    return filter && ReadFilter(number, *filter, body, out);
}

}  // namespace

EqText ParseEqText(std::string_view text) {
    EqText out;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    out.bandNumbers = text.starts_with(kExportHeader);
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        const std::string_view line = Trim(raw);
        if (line.empty() || IsComment(line) || IsSettingsHeader(line)) continue;
        if (!ReadLine(number, line, out)) out.notUnderstood.push_back({number, std::string(line)});
    }
    return out;
}

}  // namespace velotune::eq
