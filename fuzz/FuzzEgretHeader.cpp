// The expanded package (tagged header and data area). The input is compressed here first, so the
// fuzzer works on the header text rather than on the gzip stream.
#include <zlib.h>

#include "EgretChecks.h"

namespace {

vantor::Bytes gzipped(const uint8_t* data, size_t size) {
    z_stream z{};
    // 16 + 15: a gzip wrapper, the largest window.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    vantor::Bytes out(deflateBound(&z, size) + 64);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

VANTOR_FUZZ_TARGET(EgretHeader) {
    using namespace vantor::fuzz;
    verifyEgret(Scratch::instance().write("pkg.gz", gzipped(data, size)));
}
