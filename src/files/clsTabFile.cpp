/*
 * Reads the table file whole and keeps it as the image.
 */
#include "files/clsTabFile.h"

namespace vantor {

void clsTabFile::Verify(const std::string& strFile, bool) { setImage(readWholeFile(strFile)); }

}  // namespace vantor
