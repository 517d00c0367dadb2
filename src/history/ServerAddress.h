#pragma once
#include <string>

namespace vantor {

// A PostgreSQL address (postgresql://... or postgres://...) as Vantor shows and keeps it. A password
// belongs in libpq's password file or PGPASSWORD, never in a record, a message or a process list, so
// every place that shows an address shows it without one.
class ServerAddress {
public:
    static bool isServer(const std::string& where);
    // Whether the address carries a password (user:password@ or a password= parameter).
    static bool hasPassword(const std::string& url);
    // The address with any password taken out.
    static std::string withoutPassword(const std::string& url);
};

}  // namespace vantor
