// The KestrelBluetooth S-record parse (cradle headers, images that grow). The first input byte:
// bit 0 stands for a package that carried entry 7 (id and versions from the record text); bit 2
// asks for the saved copy, bit 3 for the lines' checksums to be repaired first.
#include "MotChecks.h"

VANTOR_FUZZ_TARGET(MotKestrelBT) {
    using namespace vantor;
    if (size < 1) return;
    const uint8_t config = data[0];
    module().gScannerModel = 8;
    module().gPackageHasEntry7 = (config & 1) != 0;
    fuzz::verifyMot(data + 1, size - 1, (config & 4) != 0, (config & 8) != 0);
}
