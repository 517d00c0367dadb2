#include "history/ServerAddress.h"

#include <cctype>

namespace vantor {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

size_t schemeEnd(const std::string& url) {
    size_t at = url.find("://");
    return at == std::string::npos ? 0 : at + 3;
}

// Where "user:password@" ends, read as libpq reads it: an '@' before the first '/' ends it, whatever
// stands before (a '?' or '&' in a password does not start the parameters). Of several such '@' the
// last is taken, so a password with an unencoded '@' shows none of itself; npos when there is none.
size_t userInfoEnd(const std::string& url) {
    size_t start = schemeEnd(url);
    size_t slash = url.find('/', start);
    size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    return at == std::string::npos || at < start || (slash != std::string::npos && at > slash) ? std::string::npos : at;
}

// A parameter's name as libpq takes it: percent-decoded (a malformed escape is left as it stands).
std::string decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool ServerAddress::isServer(const std::string& where) {
    return startsWith(where, "postgresql://") || startsWith(where, "postgres://");
}

bool ServerAddress::hasPassword(const std::string& url) { return withoutPassword(url) != url; }

std::string ServerAddress::withoutPassword(const std::string& url) {
    std::string out = url;
    size_t at = userInfoEnd(out);
    size_t rest = schemeEnd(out);
    if (at != std::string::npos) {
        size_t colon = out.find(':', rest);
        if (colon != std::string::npos && colon < at) {
            out.erase(colon, at - colon);
            at = colon;
        }
        rest = at + 1;
    }
    // password=... among the parameters (which start after the user part), wherever it stands.
    size_t q = out.find('?', rest);
    if (q == std::string::npos) return out;
    std::string query = out.substr(q + 1), kept;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        std::string name = decoded(item.substr(0, item.find('=')));
        bool password = startsWith(name, "password") && name.size() == 8;
        if (!password && !item.empty()) kept += (kept.empty() ? "" : "&") + item;
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out.substr(0, q) + (kept.empty() ? "" : "?" + kept);
}

}  // namespace vantor
