#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/HostIdentity.h"

namespace vantor {

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// The account the process runs as, not what the environment claims: under sudo or a service
// manager USER may name someone else.
std::string UserName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : std::to_string(geteuid());
}

}  // namespace vantor
