// An Egret scanner storing a one-file package in user mode, with the line failing at every step of
// the file transfer. Every failure while a file is handled is reported as that file's failure.
#include "ControlFaultMatrix.h"
#include "files/EgretPackageBuilder.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace egret_fault_matrix {

constexpr double kSlack = 1.0;

Outcome failed(double seconds) { return {8000, "clsScanner.DownloadSoftware", "Failed to flash file cfg.dat", seconds}; }

// Every reply waits 10 s; the scanner may take 10 minutes to write a file.
StepRow transfer(const std::string& step, double wait = 10) {
    return {step, 2, 0x13, failed(wait + kSlack), failed(10 + kSlack), failed(wait + kSlack)};
}

const Outcome kNoId{10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.",
                    2 + kSlack};

// A 3000-byte data file in blocks of 1024, new to the scanner (its size query answers no size).
const std::vector<StepRow> kRows = {
    {"id", 0, 0x13, kNoId,
     refusal("The selected file is not for the specified scanner.  Please select the correct scanner to use with this "
             "file.\r\nScanner ID: 0013\r\nFile ID: 000C",
             0.1),
     kNoId},
    transfer("size"), transfer("save"),    transfer("name"),       transfer("begin"),
    transfer("length"), transfer("block 1"), transfer("block 2049"), transfer("checksum"),
    transfer("write", 600),
};

FamilyRig egret() {
    sim::DeviceOptions o;
    o.id = "000C";
    o.base = "12345";
    return {12, true, o, [](ScratchDir& dir) {
                EgretPackageManifest m;
                m.softwareNumber = "12345";
                m.idNumber = "000C";
                m.softwareName = "Egret";
                Bytes contents(3000);
                for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 31 + 7);
                m.files = {{"cfg.dat", "06/01/2026 12:00", 0, contents}};
                std::string path = dir.path("egret.egp");
                EgretPackageBuilder::WritePackage(m, path);
                return path;
            }};
}

class EgretFaultMatrix : public ControlFaultMatrix {};

TEST_P(EgretFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(egret(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, EgretFaultMatrix, ::testing::ValuesIn(cellsOf(kRows)), cellName);

}  // namespace egret_fault_matrix
}  // namespace vantor::testing
