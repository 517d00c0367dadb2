#pragma once
#include <fstream>
#include <string>

#include "comm/clsComm.h"

namespace vantor {

// Where the binary copy of a parsed image goes: next to the source, with the last path component's
// extension replaced by "bin" and "_<suffix>" added to its stem when a suffix is given. Only the
// last component changes, so the folder always exists. Where that would name the source itself
// (a source that already ends in ".bin" and no suffix), the copy is "<stem>_image.bin".
std::string BinaryOutputPath(const std::string& path, const std::string& suffix);

// Opens the side output file for binary writing, replacing an older copy. Never raises: a failure
// shows "Error in sub OpenFileAsBinary, err = ..." and returns a stream that is not open.
std::ofstream OpenFileAsBinary(const std::string& path, const std::string& suffix);

// Whether the port refuses a change to 300 baud (then no real break can be sent). Opens a closed
// port and leaves it open; never raises.
bool PortRejects300Baud(clsComm& comm);

// True when an ordinary, visible file exists at path (folders and hidden files do not count).
bool OrdinaryFileExists(const std::string& path);
// True when the path's file name is hidden (begins with a point) or empty: no file for the loaders
// that have always looked only for visible ones.
bool HiddenFileName(const std::string& path);

}  // namespace vantor
