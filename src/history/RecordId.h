#pragma once
#include <string>

namespace vantor {

// A random (version 4) UUID in its usual text form; it names a record in every database it reaches.
std::string NewRecordId();

}  // namespace vantor
