/*
 * Parses one line of JSON holding a single flat object into an ordered list of key and value
 * pairs, then reads fields back by key with a fallback. A private Reader walks the string with one
 * forward-moving index: take and atEnd skip whitespace first, string handles escapes, and value
 * tells strings, true/false and numbers apart. Values are strings, booleans, long long integers or
 * doubles. Nested objects, arrays and null fail as numbers with no digits. Any error returns
 * nullopt, including text after the closing brace.
 */
#include "cli/JsonLine.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace vantor::cli {

namespace {

class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    bool take(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool atEnd() {
        space();
        return i_ == s_.size();
    }
    // Matches w exactly at the current index without skipping whitespace, which is why value calls
    // space first. A prefix match is enough, so "trueX" takes "true" and leaves X for the caller
    // to reject.
    bool word(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (s_.compare(i_, n, w) != 0) return false;
        i_ += n;
        return true;
    }

    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            char e = s_[i_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return std::nullopt;
                    unsigned code = 0;
                    for (int k = 0; k < 4; ++k) {
                        char h = s_[i_++];
                        code <<= 4;
                        if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
                        else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
                        else return std::nullopt;
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<JsonLine::Value> value() {
        space();
        if (i_ >= s_.size()) return std::nullopt;
        char c = s_[i_];
        if (c == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            return JsonLine::Value(*text);
        }
        if (word("true")) return JsonLine::Value(true);
        if (word("false")) return JsonLine::Value(false);
        return number();
    }

private:
    // The number is integral when no '.', 'e' or 'E' follows the leading digits: "-12" becomes
    // long long -12, and "1.5e3" becomes the double 1500. At least one digit must come first, so
    // "-" and ".5" fail. The tail loosely accepts digits, signs and exponent letters, and strtod
    // must then consume all of it, so "1e+" fails.
    std::optional<JsonLine::Value> number() {
        size_t start = i_;
        bool integral = true;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        size_t digits = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        if (i_ == digits) return std::nullopt;
        if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            ++i_;
            while (i_ < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '+' || s_[i_] == '-' || s_[i_] == 'e' ||
                    s_[i_] == 'E'))
                ++i_;
        }
        std::string text = s_.substr(start, i_ - start);
        char* end = nullptr;
        if (integral) {
            long long v = std::strtoll(text.c_str(), &end, 10);
            if (*end) return std::nullopt;
            return JsonLine::Value(v);
        }
        double v = std::strtod(text.c_str(), &end);
        if (*end) return std::nullopt;
        return JsonLine::Value(v);
    }

    // Encodes code as one to three UTF-8 bytes. Three are enough because code comes from four hex
    // digits and so never exceeds 0xFFFF.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A reference to the caller's line, which must outlive the Reader.
    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace

std::optional<JsonLine> JsonLine::parse(const std::string& line) {
    Reader r(line);
    if (!r.take('{')) return std::nullopt;
    JsonLine out;
    // An empty object is accepted only when nothing but whitespace follows its brace.
    if (r.take('}')) return r.atEnd() ? std::optional<JsonLine>(out) : std::nullopt;
    do {
        auto key = r.string();
        if (!key || !r.take(':')) return std::nullopt;
        auto value = r.value();
        if (!value) return std::nullopt;
        // Duplicate keys are all kept in order, and find returns the first.
        out.fields_.emplace_back(*key, *value);
    } while (r.take(','));
    if (!r.take('}') || !r.atEnd()) return std::nullopt;
    return out;
}

// Linear search in field order. The pointer refers into fields_, so it belongs to this JsonLine.
const JsonLine::Value* JsonLine::find(const std::string& key) const {
    for (auto& [k, v] : fields_)
        if (k == key) return &v;
    return nullptr;
}

std::string JsonLine::text(const std::string& key, const std::string& fallback) const {
    auto v = find(key);
    if (auto s = v ? std::get_if<std::string>(v) : nullptr) return *s;
    return fallback;
}

// An integer field is converted to double. A string or boolean field gives the fallback, just like
// a missing one.
double JsonLine::number(const std::string& key, double fallback) const {
    auto v = find(key);
    if (!v) return fallback;
    if (auto d = std::get_if<double>(v)) return *d;
    if (auto i = std::get_if<long long>(v)) return static_cast<double>(*i);
    return fallback;
}

bool JsonLine::flag(const std::string& key, bool fallback) const {
    auto v = find(key);
    if (auto b = v ? std::get_if<bool>(v) : nullptr) return *b;
    return fallback;
}

}  // namespace vantor::cli
