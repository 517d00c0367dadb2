/*
 * Reads a flat binary image whole from a path and takes its identity from bytes 160 and 161.
 */
#include "files/clsBinFile.h"

namespace vantor {

std::string clsBinFile::Id() { return hexPadded(GetByte(160), 2) + hexPadded(GetByte(161), 2); }

void clsBinFile::Verify(const std::string& strFile, bool) { setImage(readWholeFile(strFile)); }

}  // namespace vantor
