// The general S-record parse, as every model but KestrelBluetooth reads a "mot" file. The first
// input byte picks the model's address rules: bit 0 a NEC V850ES model (id and versions from the
// record text), bit 1 AVOCET_CP (base 0xFFFC0000, 0xFF fill); bit 2 asks for the saved copy,
// bit 3 for the lines' checksums to be repaired first.
#include "MotChecks.h"

VANTOR_FUZZ_TARGET(MotOriginal) {
    using namespace vantor;
    if (size < 1) return;
    const uint8_t config = data[0];
    ModuleState& m = module();
    m.gScannerModel = 1;
    if (config & 1) {
        m.gNecModel = m.gNecFamily = true;
        m.gScannerModel = 29;
    }
    if (config & 2) {
        m.gNecModel = m.gNecFamily = m.gModelAvocetCP = true;
        m.gScannerModel = 17228;
    }
    fuzz::verifyMot(data + 1, size - 1, (config & 4) != 0, (config & 8) != 0);
}
