#pragma once
#include <string>

namespace vantor {

// Who flashes where, for the record: the computer's name and the signed-in user's (UTF-8; empty when
// the system will not say). One implementation per platform.
std::string ComputerName();
std::string UserName();

}  // namespace vantor
