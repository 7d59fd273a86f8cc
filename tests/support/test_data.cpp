/*
 * Builds repeatable test input and converts bytes to and from text. MakeData seeds one generator
 * and draws every byte, length and choice from it, so a size, a kind and a seed fix the result.
 * Mixed calls MakeData again for its pieces, each with a seed drawn from the outer generator. An
 * added, dropped or reordered draw therefore changes all the data that follows it for the same
 * seed. The hex and line helpers hold no state.
 */
#include "support/test_data.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace cps::testing {

// The state moves on by a fixed odd step and only the returned copy is mixed, so a seed of 0 works
// like any other. Overflow is meant: unsigned arithmetic wraps modulo 2^64.
std::uint64_t Rng::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

const char* DataKindName(DataKind kind) {
    switch (kind) {
    case DataKind::Random:
        return "random";
    case DataKind::Runs:
        return "runs";
    case DataKind::Text:
        return "text";
    case DataKind::Periodic:
        return "periodic";
    case DataKind::FewSymbols:
        return "few-symbols";
    case DataKind::Mixed:
        return "mixed";
    }
    // Reached only by a value outside the enumeration; a new kind needs a case of its own above.
    return "?";
}

namespace {

// AppendText picks by index from the array's own size, so adding, removing or moving a word
// changes the text every seed gives.
const char* const kWords[] = {
    "the",   "of",     "and",   "to",     "in",     "a",     "is",    "that", "for", "it",
    "as",    "was",    "with",  "be",     "by",     "on",    "not",   "he",   "I",   "this",
    "are",   "or",     "his",   "from",   "at",     "which", "but",   "have", "an",  "had",
    "they",  "you",    "were",  "their",  "one",    "all",   "we",    "can",  "her", "has",
    "there", "been",   "if",    "more",   "when",   "will",  "would", "who",  "so",  "no",
    "Alice", "rabbit", "queen", "garden", "little", "said"};

// `size` is the length `out` has in the end, not the number of bytes to add.
void AppendText(Bytes& out, std::size_t size, Rng& rng) {
    std::size_t sentence = 0;
    while (out.size() < size) {
        const char* w = kWords[rng.Below(sizeof kWords / sizeof kWords[0])];
        std::string word = w;
        if (sentence == 0 && !word.empty()) word[0] = static_cast<char>(std::toupper(word[0]));
        for (char c : word) out.push_back(static_cast<std::uint8_t>(c));
        ++sentence;
        // The limit is drawn anew after each word and lies between 4 and 15, so a sentence has at
        // least 5 words and ends at the 16th at the latest.
        if (sentence > 4 + rng.Below(12)) {
            out.push_back('.');
            if (rng.Below(4) == 0) {
                out.push_back('\r');
                out.push_back('\n');
            } else {
                out.push_back(' ');
            }
            sentence = 0;
        } else {
            out.push_back(rng.Below(10) == 0 ? ',' : ' ');
            if (out.back() == ',') out.push_back(' ');
        }
    }
    // The loop stops only after a whole word and its separator, so the surplus is cut off here,
    // perhaps in mid-word.
    out.resize(size);
}

} // namespace

Bytes MakeData(DataKind kind, std::size_t size, std::uint64_t seed) {
    // The kind goes into the seed so that two kinds asked for with one seed do not share a random
    // sequence.
    Rng rng(seed * 0x100000001B3ULL + static_cast<std::uint64_t>(kind));
    Bytes out;
    out.reserve(size);
    switch (kind) {
    case DataKind::Random:
        while (out.size() < size) out.push_back(static_cast<std::uint8_t>(rng.Next()));
        break;
    case DataKind::Runs:
        while (out.size() < size) {
            // Three runs in four repeat 'a'; the others take a random byte.
            std::uint8_t b = static_cast<std::uint8_t>(rng.Below(4) == 0 ? rng.Next() : 'a');
            // One run in eight may reach 2000 bytes, the others at most 40.
            std::size_t len = 1 + rng.Below(rng.Below(8) == 0 ? 2000 : 40);
            for (std::size_t i = 0; i < len && out.size() < size; ++i) out.push_back(b);
        }
        break;
    case DataKind::Text:
        AppendText(out, size, rng);
        break;
    case DataKind::Periodic: {
        std::size_t period = 1 + rng.Below(rng.Below(2) ? 16 : 3000);
        Bytes unit(period);
        for (auto& b : unit) b = static_cast<std::uint8_t>(rng.Next());
        while (out.size() < size) out.push_back(unit[out.size() % period]);
        break;
    }
    case DataKind::FewSymbols: {
        std::uint32_t alphabet = 2 + rng.Below(3);
        while (out.size() < size)
            out.push_back(static_cast<std::uint8_t>('x' + rng.Below(alphabet)));
        break;
    }
    case DataKind::Mixed:
        while (out.size() < size) {
            // Below(5) gives 0 to 4, which leaves out Mixed, the last entry, so the recursion is
            // one level deep. Mixed has to stay last in kAllDataKinds.
            DataKind part = kAllDataKinds[rng.Below(5)];
            std::size_t len = 1 + rng.Below(5000);
            if (len > size - out.size()) len = size - out.size();
            Bytes piece = MakeData(part, len, rng.Next());
            out.insert(out.end(), piece.begin(), piece.end());
        }
        break;
    }
    return out;
}

// A final "\n" adds no empty line, but empty lines in between are kept: "a\n\nb" gives "a", "" and
// "b". A "\r" stays on its line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Bytes FromString(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Blanks are skipped wherever they stand, even between the two digits of a byte. Any other
// character that is not a hex digit throws std::invalid_argument carrying the whole text.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    int nibbles = 0;
    unsigned value = 0;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument(hex);
        // For "3f" the value goes from 3 to 3 * 16 + 15 = 63.
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(c) - 'a' + 10);
        if (++nibbles == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            nibbles = 0;
            value = 0;
        }
    }
    // A digit left without its partner is an error, not a byte of its own.
    if (nibbles != 0) throw std::invalid_argument(hex);
    return out;
}

std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

} // namespace cps::testing
