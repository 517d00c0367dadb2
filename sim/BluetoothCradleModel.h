#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/ModelRegistry.h"

namespace vantor::sim {

// A KestrelBluetooth cradle with its cordless scanner (or, with cradle=0, the scanner alone on the
// line). After a break it wakes to "FLASH" or "TTTGE" with two XONs; at the top of the line "I" is
// answered by the cradle with 0xF6 and its 36-byte configuration record (by a lone scanner with its
// identity), "U" with the device code, and the record sent back (0xF6, 34 bytes, sum, 0xF1) with an
// XON, after which the cradle listens at the rate of record byte 5. "D" n selects device n; the
// selected device takes "E" 0xFFFF (erase), "P", a start and length (3 bytes each for a scanner that
// takes long headers, else 2), packets of XON + up to 128 bytes each followed by their sum byte
// ("R" asks for the packet again), the 16-bit sum of every packet sent, and ends with "O". Device 3
// also takes a bank count and "B" k; the scanner (device 1) answers "I" with its identity, "B" and
// "U" with its boot-loader and main-code versions. "X" or "END" ends program mode.
//
// Options: DeviceOptions.id is the scanner's identity ("000A" by default); DeviceOptions.base, when
// given, is its boot-loader version. Extra options (hexadecimal bytes unless noted):
//   cradle=0|1            a cradle between host and scanner (1)
//   cradle-id=HH          record byte 3 (12)
//   baud-code=HH          record byte 5 (04, 9600 baud)
//   device-code=HH        record byte 7 and the lone scanner's "U" answer (the scanner's identity)
//   record-scanner-id=HH  record byte 8 (00)
//   record=HEX            all 36 record bytes (72 hexadecimal digits), overriding the above
//   boot-version=TEXT     five characters ("V1.00"), main-version=TEXT ("V1.00")
//   long-header=0|1       the scanner takes 3-byte start and length (1 when its identity is 0015)
//   scanner-answers-id=0  the selected scanner leaves "I" unanswered
//
// Fault-plan steps, where L names the device written ("1" to "5", "3b0" to "3b7" for banks):
//   flash-ack1, flash-ack2, id (the top of the line), record, device-code, config, select N,
//   scanner-id (the selected scanner's "I"), erase-ack1, erase-ack2,
//   bank-count, bank K, boot-version, main-version, program L, header L, data L.K (after packet K's
//   bytes), sum L.K (after its sum byte; resend:n answers "R" n times), total L (after the 16-bit sum;
//   resend:n asks for the whole image again), finish L (the "O").
class BluetoothCradleModel : public DeviceModel {
public:
    explicit BluetoothCradleModel(const DeviceOptions& options = {});

    struct Written {
        uint32_t start = 0;  // the start field of the header
        Bytes data;
        int attempts = 0;  // how many times the image was sent before the device kept it
    };

    // The image each device (label) kept, by label; nullptr when it was never written.
    const Written* image(const std::string& label) const;
    // Labels in the order the devices finished their writes.
    const std::vector<std::string>& writeOrder() const { return writeOrder_; }
    const std::set<int>& erased() const { return erased_; }
    const std::string& wakeWord() const { return wakeWord_; }
    // "X" or "END" for each time program mode was left.
    const std::vector<std::string>& exits() const { return exits_; }
    const Bytes& record() const { return record_; }
    bool recordReturned() const { return recordReturned_; }
    // Every selection in order.
    const std::vector<int>& selections() const { return selections_; }
    // Every bank count device 3 was given.
    const std::vector<int>& bankCounts() const { return bankCounts_; }
    // The host broke the protocol (a wrong byte, a wrong line speed); empty on a clean run.
    const std::vector<std::string>& protocolErrors() const { return errors_; }

    void onOpen(DeviceLine& line) override;
    void onClose(DeviceLine& line) override;
    void onBreak(DeviceLine& line) override;

protected:
    void consume(uint8_t byte, DeviceLine& line) override;

private:
    enum class State { Asleep, Command, Header, Data, Sum, Total };

    // Each returns false when it needs more bytes than have come.
    bool parseCommand(DeviceLine& line);
    bool parseHeader(DeviceLine& line);
    bool parseData(DeviceLine& line);
    bool parseSum(DeviceLine& line);
    bool parseTotal(DeviceLine& line);
    void wake(uint8_t byte, DeviceLine& line);
    void sleep();
    void fault(const std::string& what);
    std::string label() const;
    bool longHeader() const { return selected_ == 1 && longHeader_; }
    size_t packetSize() const;

    // Configuration.
    uint8_t scannerId_ = 0x0A;
    bool cradle_ = true;
    uint8_t deviceCode_ = 0x0A;
    std::string bootVersion_ = "V1.00";
    std::string mainVersion_ = "V1.00";
    bool longHeader_ = false;
    bool scannerAnswersId_ = true;
    Bytes record_;  // 36 bytes, record byte n at index n - 1

    // Line state.
    State state_ = State::Asleep;
    Bytes pending_;
    std::string wakeBuffer_;
    int32_t expectedBaud_ = 0;
    int selected_ = 0;
    int bank_ = -1;
    bool breakSeen_ = false;
    // A pseudo-terminal never shows the host's break (see PtyDevice), so behind one the cradle can
    // be told to wake on its word alone (option wake-without-break=1).
    bool wakesWithoutBreak_ = false;

    // The write in progress.
    Written current_;
    uint32_t length_ = 0;
    size_t offset_ = 0;
    int packet_ = 0;
    Bytes packetData_;
    uint32_t runningSum_ = 0;

    // What happened.
    std::map<std::string, Written> images_;
    std::vector<std::string> writeOrder_;
    std::set<int> erased_;
    std::string wakeWord_;
    std::vector<std::string> exits_;
    std::vector<int> selections_;
    std::vector<int> bankCounts_;
    std::vector<std::string> errors_;
    bool recordReturned_ = false;
};

}  // namespace vantor::sim
