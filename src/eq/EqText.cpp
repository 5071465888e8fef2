#include "eq/EqText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "eq/TextEncoding.h"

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

// A number with an optional unit glued to it ("63.0Hz", "-5,0dB", "1.5k");
// a decimal comma counts as a point.
struct Quantity {
    float value;
    std::string unit;  // lower case, may be empty
};

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the number at the front of the word ends: digits with points or
// commas and an exponent ("1e3"), or the "inf" and "nan" some tools print.
std::size_t NumberEnd(std::string_view word) {
    std::size_t end = 0;
    if (end < word.size() && (word[end] == '-' || word[end] == '+')) ++end;
    const std::string rest = Lower(word.substr(end, 8));
    for (const std::string_view name : {"infinity", "inf", "nan"}) {
        if (rest.starts_with(name)) return end + name.size();
    }
    while (end < word.size() && (IsDigit(word[end]) || word[end] == '.' || word[end] == ',')) ++end;
    if (end == 0 || end >= word.size() || (word[end] != 'e' && word[end] != 'E')) return end;
    std::size_t exponent = end + 1;
    if (exponent < word.size() && (word[exponent] == '-' || word[exponent] == '+')) ++exponent;
    if (exponent >= word.size() || !IsDigit(word[exponent])) return end;
    while (exponent < word.size() && IsDigit(word[exponent])) ++exponent;
    return exponent;
}

// Beyond the float range is infinite (and so no value a setting can take),
// below it zero. The "C" locale's number syntax, whatever the process's.
std::optional<float> ReadNumber(std::string number) {
    std::replace(number.begin(), number.end(), ',', '.');
    std::string_view digits = number;
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ptr != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        value = digits.find("e-") != std::string_view::npos || digits.find("E-") != std::string_view::npos
                    ? 0.0
                    : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        value = std::copysign(std::numeric_limits<double>::infinity(), value);
    }
    const auto narrowed = static_cast<float>(value);
    return negative ? -narrowed : narrowed;
}

std::optional<Quantity> ReadQuantity(std::string_view word) {
    const std::size_t end = NumberEnd(word);
    const std::optional<float> value = ReadNumber(std::string(word.substr(0, end)));
    if (!value) return std::nullopt;
    return Quantity{*value, Lower(word.substr(end))};
}

FilterKind KindOf(const std::string& type) {
    static const std::array<std::pair<const char*, FilterKind>, 22> kKinds{{
        {"pk", FilterKind::Peaking},     {"peq", FilterKind::Peaking},  {"modal", FilterKind::Peaking},
        {"hp", FilterKind::HighPass},    {"hpq", FilterKind::HighPass}, {"lp", FilterKind::LowPass},
        {"lpq", FilterKind::LowPass},    {"ls", FilterKind::Shelf},     {"hs", FilterKind::Shelf},
        {"lsc", FilterKind::Shelf},      {"hsc", FilterKind::Shelf},    {"lsq", FilterKind::Shelf},
        {"hsq", FilterKind::Shelf},      {"ls6", FilterKind::Shelf},    {"hs6", FilterKind::Shelf},
        {"ls12", FilterKind::Shelf},     {"hs12", FilterKind::Shelf},   {"no", FilterKind::Notch},
        {"ap", FilterKind::AllPass},     {"bp", FilterKind::BandPass},  {"hp1", FilterKind::FirstOrder},
        {"lp1", FilterKind::FirstOrder},
    }};
    for (const auto& [name, kind] : kKinds) {
        if (type == name) return kind;
    }
    return FilterKind::Unknown;
}

// "BW Oct 1.0" or "BW/60 4.0". Returns how many words it used, 0 for none.
std::size_t ReadBandwidth(const std::vector<std::string_view>& words, std::size_t at, EqFilter& filter) {
    const std::string name = Lower(words[at]);
    const bool sixtieths = name == "bw/60";
    const std::size_t valueAt = sixtieths ? at + 1 : at + 2;
    if ((!sixtieths && (name != "bw" || at + 1 >= words.size() || Lower(words[at + 1]) != "oct")) ||
        valueAt >= words.size()) {
        return 0;
    }
    const std::optional<Quantity> quantity = ReadQuantity(words[valueAt]);
    if (!quantity) return 0;
    filter.bandwidth = Bandwidth{quantity->value, sixtieths};
    return valueAt - at + 1;
}

// A frequency written with thousands separators ("1,000", "20,000.5"): the
// commas go. A comma followed by three digits cannot be a decimal comma in a
// frequency (1.000 Hz is no band's); any other comma is left for ReadNumber.
std::string WithoutThousandsCommas(std::string_view word) {
    const std::size_t end = NumberEnd(word);
    const std::string_view number = word.substr(0, end);
    std::size_t at = number.starts_with('-') || number.starts_with('+') ? 1 : 0;
    const std::size_t firstDigits = at;
    while (at < number.size() && IsDigit(number[at])) ++at;
    if (at == firstDigits || at - firstDigits > 3 || at >= number.size() || number[at] != ',')
        return std::string(word);
    std::string out(number.substr(0, at));
    while (at < number.size() && number[at] == ',') {
        if (at + 4 > number.size()) return std::string(word);
        const std::string_view group = number.substr(at + 1, 3);
        if (!std::all_of(group.begin(), group.end(), IsDigit) ||
            (at + 4 < number.size() && IsDigit(number[at + 4])))
            return std::string(word);
        out += group;
        at += 4;
    }
    if (at < number.size() && number[at] != '.') return std::string(word);
    return out + std::string(number.substr(at)) + std::string(word.substr(end));
}

// The units each parameter takes ("k" only before "Hz" or alone).
bool TakesUnit(const std::string& name, const std::string& unit) {
    if (unit.empty()) return true;
    if (name == "fc") return unit == "hz" || unit == "khz" || unit == "k" || unit == "khz";
    if (name == "gain") return unit == "db";
    return false;
}

// The next word when it reads as a unit rather than a parameter's name or
// another field: "foo" in "Fc 100 foo Gain 3 dB", but not "T60" in a modal
// filter's "Q 12 T60 target 300 ms".
bool LooksLikeUnitWord(std::string_view word) {
    const std::string lower = Lower(word);
    if (lower == "fc" || lower == "gain" || lower == "q" || lower == "bw" || lower == "bw/60") return false;
    return !word.empty() && word.size() <= 6 && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '/';
    });
}

// "Fc 63.0 Hz", "Fc 1.5 kHz", "Fc 1k Hz", "Gain -5 dB", "Q 4.00": the word
// after the name, with its unit glued on or as the next word. Returns how
// many words it used. A unit the parameter does not take is kept in
// filter.unknownUnit.
std::size_t ReadParameter(const std::vector<std::string_view>& words, std::size_t at, EqFilter& filter) {
    if (const std::size_t used = ReadBandwidth(words, at, filter)) return used;
    const std::string name = Lower(words[at]);
    if ((name != "fc" && name != "gain" && name != "q") || at + 1 >= words.size()) return 1;
    std::optional<Quantity> quantity =
        ReadQuantity(name == "fc" ? WithoutThousandsCommas(words[at + 1]) : std::string(words[at + 1]));
    if (!quantity) return 1;
    if (quantity->unit == "e") quantity->unit.clear();  // "5e": an exponent without its digits
    std::size_t used = 2;
    if ((quantity->unit.empty() || quantity->unit == "k") && at + 2 < words.size()) {
        const std::string next = Lower(words[at + 2]);
        if (next == "hz" || next == "khz" || next == "db" ||
            (quantity->unit.empty() && LooksLikeUnitWord(next))) {
            quantity->unit += next;
            ++used;
        }
    }
    if (!TakesUnit(name, quantity->unit)) {
        if (!filter.unknownUnit) filter.unknownUnit = quantity->unit;
        return used;
    }
    if (name == "fc") {
        if (quantity->unit == "k" || quantity->unit == "khz") quantity->value *= 1000.0f;
        filter.frequency = quantity->value;
    } else if (name == "gain") {
        filter.gain = quantity->value;
    } else {
        filter.q = quantity->value;
    }
    return used;
}

// The section the lines read now belong to.
int CurrentSection(const EqText& out) {
    return out.sections.empty() ? kEverySection : static_cast<int>(out.sections.size()) - 1;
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

// A shelf's slope right after its type: "6dB", "12 dB", "6dB/oct". Returns
// how many words it used, 0 for none.
std::size_t ReadSlope(const std::vector<std::string_view>& words, std::size_t at, EqFilter& filter) {
    if (at >= words.size()) return 0;
    const std::optional<Quantity> quantity = ReadQuantity(words[at]);
    if (!quantity) return 0;
    const auto isUnit = [](const std::string& unit) { return unit == "db" || unit == "db/oct"; };
    std::size_t used = 1;
    if (quantity->unit.empty() && at + 1 < words.size() && isUnit(Lower(words[at + 1]))) {
        used = 2;
    } else if (!isUnit(quantity->unit)) {
        return 0;
    }
    filter.slope = quantity->value;
    return used;
}

// The slope a shelf's type name carries: "LS6", "HS12".
std::optional<float> SlopeInName(const std::string& type) {
    if (type.size() > 2 && (type.starts_with("ls") || type.starts_with("hs")) && IsDigit(type[2])) {
        return ReadNumber(type.substr(2));
    }
    return std::nullopt;
}

// False for a line that is no filter after all. An unused slot ("None") is
// a filter line that yields nothing.
bool ReadFilter(int line, int number, std::string_view body, EqText& out) {
    const std::vector<std::string_view> words = Words(body);
    std::size_t at = 0;
    EqFilter filter;
    filter.line = line;
    filter.section = CurrentSection(out);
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
    ++at;
    if (filter.kind == FilterKind::Shelf) {
        filter.highShelf = type.starts_with('h');
        filter.slope = SlopeInName(type);
        at += ReadSlope(words, at, filter);
    }
    while (at < words.size()) at += ReadParameter(words, at, filter);
    out.filters.push_back(std::move(filter));
    return true;
}

bool IsComment(std::string_view line) {
    return line.starts_with('#') || line.starts_with(';') || line.starts_with("//");
}

// The header lines of a "Filter Settings file".
bool IsSettingsHeader(std::string_view line) {
    static constexpr std::array<std::string_view, 8> kHeaders{
        "filter settings file", "room eq",    "dated:",  "notes:",
        "equaliser:",           "equalizer:", "average", "measurement:"};
    const std::string lower = Lower(line);
    return std::any_of(kHeaders.begin(), kHeaders.end(),
                       [&lower](std::string_view h) { return lower.starts_with(h); });
}

bool ReadPreamp(int line, std::string_view body, EqText& out) {
    const std::vector<std::string_view> words = Words(body);
    if (words.empty() || words.size() > 2) return false;
    const std::optional<Quantity> q = ReadQuantity(words[0]);
    if (!q) return false;
    const std::string unit = words.size() == 2 ? Lower(words[1]) : q->unit;
    if (!unit.empty() && unit != "db") return false;
    out.preamps.push_back({line, q->value, CurrentSection(out)});
    return true;
}

bool ReadSection(int line, std::string_view body, EqText& out) {
    const std::string_view name = Trim(body);
    if (name.empty()) return false;
    out.sections.push_back({line, std::string(name)});
    return true;
}

// "20 -1.5; 40 0; ...": every pair two plain numbers, the frequency above
// 0 and both finite, or the line is not understood at all. A ";" at the end
// is allowed.
bool ReadGraphic(int line, std::string_view body, EqText& out) {
    EqGraphic graphic{line, {}, CurrentSection(out)};
    while (!body.empty()) {
        const std::size_t end = body.find(';');
        const std::string_view pair = Trim(body.substr(0, end));
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        if (pair.empty() && body.empty()) break;
        const std::vector<std::string_view> words = Words(pair);
        if (words.size() != 2) return false;
        const std::optional<Quantity> hz = ReadQuantity(words[0]);
        const std::optional<Quantity> db = ReadQuantity(words[1]);
        if (!hz || !db || !hz->unit.empty() || !db->unit.empty() || !std::isfinite(hz->value) ||
            !(hz->value > 0.0f) || !std::isfinite(db->value)) {
            return false;
        }
        graphic.points.push_back({hz->value, db->value});
    }
    if (graphic.points.empty()) return false;
    std::stable_sort(graphic.points.begin(), graphic.points.end(),
                     [](const GraphicPoint& a, const GraphicPoint& b) { return a.hz < b.hz; });
    out.graphics.push_back(std::move(graphic));
    return true;
}

bool ReadLine(int number, std::string_view line, EqText& out) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, colon);
    const std::string_view body = line.substr(colon + 1);
    const std::string name = Lower(Trim(key));
    if (name == "preamp") return ReadPreamp(number, body, out);
    if (name == "channel") return ReadSection(number, body, out);
    if (name == "graphiceq") return ReadGraphic(number, body, out);
    const std::optional<int> filter = FilterKey(key);
    return filter && ReadFilter(number, *filter, body, out);
}

}  // namespace

EqText ParseEqText(std::string_view bytes) {
    EqText out;
    const std::string utf8 = Utf8OfFileBytes(bytes);
    std::string_view text = utf8;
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

std::optional<int> FindSection(const EqText& eq, std::string_view name) {
    const std::string wanted = Lower(Trim(name));
    for (std::size_t i = 0; i < eq.sections.size(); ++i) {
        if (Lower(eq.sections[i].name) == wanted) return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace velotune::eq
