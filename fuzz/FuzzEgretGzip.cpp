// The compressed package as it arrives: gzip data, expanded and then parsed.
#include "EgretChecks.h"

VANTOR_FUZZ_TARGET(EgretGzip) {
    using namespace vantor::fuzz;
    verifyEgret(Scratch::instance().write("pkg.gz", data, size));
}
