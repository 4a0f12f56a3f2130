#include "RedactionShapes.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <set>

namespace Redaction::Shapes {
namespace {

constexpr const char* hex4 = "[0-9A-Fa-f]{1,4}";
constexpr const char* dotted4 = R"(\d{1,3}(?:\.\d{1,3}){3})";

// IPv6 in its full and its shortened forms, with or without an IPv4 address at its end; what the
// pattern lets through, inet_pton checks.
std::string ipv6Pattern() {
    std::string h = hex4, v4 = dotted4;
    return "(?:" + h + ":){7}" + h + "|(?:" + h + ":){6}" + v4 + "|(?:" + h + "(?::" + h +
           "){0,6})?::(?:(?:" + h + ":){0,5}" + v4 + "|" + h + "(?::" + h + "){0,6})?";
}

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool stopsAt(const Edge& edge, char c) {
    return (edge.word && isWordCharacter(c)) || (c != '\0' && std::strchr(edge.also, c) != nullptr);
}

// The kinds of systemd units, whose names look like e-mail addresses ("user@1000.service").
bool isUnitSuffix(std::string_view label) {
    static const std::set<std::string_view> units{"service", "socket", "target", "mount", "timer",    "slice",
                                                  "scope",   "path",   "device", "swap",  "automount"};
    return units.count(label) != 0;
}

// Words: the longest first, so that "host.example.org" is one value rather than "host" and a rest.
std::string wordsPattern(std::vector<std::string> words, bool ignoreCase) {
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string alternatives;
    for (const std::string& word : words)
        alternatives += (alternatives.empty() ? "" : "|") + RE2::QuoteMeta(word);
    return std::string(ignoreCase ? "(?i:" : "(?:") + alternatives + ")";
}

} // namespace

// The shapes searched for, in the order they are tried at each position: a secret's name before
// its value's own shape, the longer spellings before the shorter.
std::vector<Shape> builtInShapes() {
    const Edge name{true, "-"};
    // Names whose value is a secret: "password=...", "passwd: ...", "secret=...", "api_key": "...".
    const std::string secretName =
        "(?i:password|passwd|passphrase|pass|pwd|secret|token|auth[_-]?token|access[_-]?token|api[_-]?key|"
        "access[_-]?key(?:[_-]?id)?|secret[_-]?(?:access[_-]?)?key|client[_-]?secret|private[_-]?key|"
        "session[_-]?token|aws_secret_access_key|aws_session_token|secretaccesskey)";
    const std::string value = R"((?P<v>"[^"\n]*"|'[^'\n]*'|[^\s,;&"'<>]+))";
    const std::string restOfValue = R"((?P<v>"[^"\n]*"|'[^'\n]*'|[^\r\n]*[^\s]))";
    const Edge address{true, ":.-"};
    const std::string header = R"((?i:(?:proxy-)?authorization|(?:set-)?cookie)["']?\s*:\s*)";
    std::vector<Shape> shapes{
        {"secret", secretName + R"(["']?\s*[:=]\s*)" + value, name, {}},
        {"secret", header + restOfValue, name, {}, Check::None, header},
        {"secret", R"((?i:bearer)\s+(?P<v>[A-Za-z0-9\-._~+/]+=*))", name, {}},
        // The password of a URL's user information: scheme://user:password@host.
        {"secret", R"(://[^/\s:@]+:(?P<v>[^/\s@]+)@)", {}, {}},
        {"secret",
         "(?:AKIA|ASIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA|ABIA|ACCA)[A-Z0-9]{16}",
         {false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
         {false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}},
        {"email",
         R"([A-Za-z0-9._%+-]+@(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,})",
         {true, ".%+-"},
         {true, "-"},
         Check::Email},
        {"mac",
         "[0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5}|[0-9A-Fa-f]{2}(?:-[0-9A-Fa-f]{2}){5}",
         address,
         {true, ":-"}},
        {"mac", R"([0-9A-Fa-f]{4}\.[0-9A-Fa-f]{4}\.[0-9A-Fa-f]{4})", address, {true, ".-"}},
        {"ipv6", ipv6Pattern(), {true, ":."}, {true, ":", 'd'}, Check::Ipv6},
        {"ipv4", dotted4, {true, "."}, {true, "", 'd'}, Check::Ipv4, {}, nextDottedQuad},
        // An AWS secret access key standing alone: forty characters of base64 with both cases and a digit.
        {"secret", "[A-Za-z0-9/+]{40}", {true, "/+="}, {true, "/+="}, Check::MixedKey},
    };
    // The sieve knows each of them but the one with a finder of its own.
    for (Shape& shape : shapes)
        shape.sieved = !shape.finder;
    return shapes;
}

namespace {

// A dotted quad: four groups of one to three digits.
constexpr size_t quadGroups = 4, mostGroupDigits = 3;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// How many digits, at most `most`, stand at `at`.
size_t digitsAt(std::string_view text, size_t at, size_t most) {
    size_t n = 0;
    while (n < most && at + n < text.size() && isDigit(text[at + n]))
        n++;
    return n;
}

// The length of the dotted quad beginning at `start`, or 0. Each group takes all the digits it can
// (at most three): fewer would leave a digit where the dot must be, so the pattern has no other way.
size_t dottedQuadAt(std::string_view text, size_t start) {
    size_t at = start;
    for (size_t group = 0; group < quadGroups; group++) {
        if (group > 0) {
            if (at >= text.size() || text[at] != '.') return 0;
            at++;
        }
        size_t digits = digitsAt(text, at, mostGroupDigits);
        if (digits == 0) return 0;
        at += digits;
    }
    return at - start;
}

} // namespace

size_t nextDottedQuad(std::string_view text, size_t from, size_t& length) {
    // Every match has a dot one to three digits after its start: the dots are looked for (memchr),
    // and the places before each tried leftmost first.
    for (size_t dot = from; dot < text.size(); dot++) {
        const void* found = std::memchr(text.data() + dot, '.', text.size() - dot);
        if (!found) break;
        dot = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        size_t earliest = dot >= from + mostGroupDigits ? dot - mostGroupDigits : from;
        for (size_t start = earliest; start < dot; start++)
            if ((length = dottedQuadAt(text, start)) != 0) return start;
    }
    length = 0;
    return std::string_view::npos;
}

bool standsApart(const Shape& shape, std::string_view text, size_t start, size_t end) {
    if (start > 0 && stopsAt(shape.before, text[start - 1])) return false;
    if (end >= text.size()) return true;
    if (stopsAt(shape.after, text[end])) return false;
    if (text[end] != '.' || !shape.after.dotThen || end + 1 >= text.size()) return true;
    char next = text[end + 1];
    return shape.after.dotThen == 'd' ? !std::isdigit(static_cast<unsigned char>(next))
                                      : !isWordCharacter(next);
}

bool passes(Check check, const std::string& value) {
    unsigned char address[16];
    switch (check) {
    case Check::None:
        return true;
    case Check::Ipv4:
        return inet_pton(AF_INET, value.c_str(), address) == 1;
    case Check::Ipv6:
        return value != "::" && inet_pton(AF_INET6, value.c_str(), address) == 1;
    case Check::Email:
        return !isUnitSuffix(std::string_view(value).substr(value.rfind('.') + 1));
    case Check::MixedKey:
        return std::any_of(value.begin(), value.end(), ::isupper) &&
               std::any_of(value.begin(), value.end(), ::islower) &&
               std::any_of(value.begin(), value.end(), ::isdigit);
    }
    return false;
}

Shape wordsShape(const char* kind, const std::vector<std::string>& words, bool ignoreCase) {
    Shape shape{kind, wordsPattern(words, ignoreCase), {true, "-"}, {true, "-", 'w'}};
    for (const std::string& word : words)
        shape.words.push_back({word, ignoreCase});
    return shape;
}

bool holdsIgnoringCase(std::string_view text, size_t at, std::string_view word) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); i++)
        if (lower(text[at + i]) != lower(word[i])) return false;
    return true;
}

RE2::Options patternOptions() {
    RE2::Options options;
    // Bytes, not UTF-8: a log holds whatever its programs wrote.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    // No value spans lines, so that a batch of lines is searched as one text.
    options.set_never_nl(true);
    constexpr int64_t mostMemory = 64 << 20;
    options.set_max_mem(mostMemory);
    return options;
}

} // namespace Redaction::Shapes
