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

// The user-information part "user:password@" ends at the last '@' before the path or the parameters.
size_t userInfoEnd(const std::string& url) {
    size_t start = schemeEnd(url);
    size_t end = url.find_first_of("/?", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    return at == std::string::npos ? std::string::npos : start + at;
}

}  // namespace

bool ServerAddress::isServer(const std::string& where) {
    return startsWith(where, "postgresql://") || startsWith(where, "postgres://");
}

bool ServerAddress::hasPassword(const std::string& url) { return withoutPassword(url) != url; }

std::string ServerAddress::withoutPassword(const std::string& url) {
    std::string out = url;
    size_t at = userInfoEnd(out);
    if (at != std::string::npos) {
        size_t start = schemeEnd(out);
        size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
    // password=... among the parameters, wherever it stands.
    size_t q = out.find('?');
    if (q == std::string::npos) return out;
    std::string query = out.substr(q + 1), kept;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (!startsWith(item, "password=") && !item.empty()) kept += (kept.empty() ? "" : "&") + item;
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out.substr(0, q) + (kept.empty() ? "" : "?" + kept);
}

}  // namespace vantor
