#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/BootLoaderModel.h"
#include "sim/ModelRegistry.h"

namespace vantor::sim {

// An Egret-family scanner (Egret, EgretBT, Curlew, Tern): the common handshake (BootLoaderModel),
// after which its loader runs at 115200 baud and keeps a file system of named files with time stamps.
//
//   "S" / "D"          answers one byte (XON), takes a name ended by CR and answers the stored
//                      file's size in decimal / its time stamp, ended by CR (an empty text for a
//                      file it does not hold)
//   "F" / "P"          answers XON, takes a name + CR (XON), a time stamp + CR, then the transfer
//   "K" "L" "N" "V" "U"  a data-only file of that kind: straight to the transfer
//   transfer           XON to begin, the length in decimal + CR (XON), the bytes in blocks of the
//                      block size (XON after each), the 16-bit sum high byte first (XON when it
//                      matches, NAK when not), then ACK once the file is written
//   "E"                answers XON, takes a name + CR, erases the file and answers ACK (NAK when
//                      there is no such file)
//
// A file is kept only when its transfer ended with the ACK. The scanner's block size is its own;
// a host with another block size waits in vain for the XON of its first block. Every other byte
// goes to the common loader ("I", "B", ACK, "X").
//
// Fault-plan step names, in addition to the handshake's:
//   "size-cmd" "date-cmd"   the byte answered to "S" / "D"
//   "size" "date"           the reply text to the name after "S" / "D"
//   "save"                  the XON to "F" or "P"
//   "name"                  the XON to the file name
//   "begin"                 the XON that opens the transfer
//   "length"                the XON to the length
//   "block <s>"             the XON to the block that starts at byte s (counted from 1)
//   "checksum"              the XON to the sum
//   "write"                 the ACK once the file is written
//   "erase-cmd"             the XON to "E"
//   "erase"                 the ACK to the name after "E"
// Extra options: block (block size, default 1024), writeMs (time to write each started KiB,
// default 5); loaderBaud defaults to 115200.
class EgretModel : public BootLoaderModel {
public:
    struct StoredFile {
        std::string timestamp;
        Bytes contents;
        char command = 'F';  // how it was stored: "F", "P", or a data-only kind
    };
    struct Storage {
        int blockSize = 1024;
        double writeMsPerKiB = 5;
    };
    static constexpr int32_t kLoaderBaud = 115200;

    explicit EgretModel(const DeviceOptions& options = {});
    explicit EgretModel(Storage storage);
    EgretModel(BootLoaderConfig config, Storage storage);

    // Files stored by name ("F" and "P"), and the data-only kinds by command letter.
    const std::map<std::string, StoredFile>& files() const { return files_; }
    const std::map<char, StoredFile>& dataOnly() const { return dataOnly_; }
    // Puts a file in place as if an earlier update had stored it.
    void store(const std::string& name, const std::string& timestamp, const Bytes& contents, char command = 'F');
    // Every command letter received, in order.
    const std::string& commands() const { return commands_; }
    // Sizes of the blocks of the last transfer, in the order received.
    const std::vector<int>& blocks() const { return blocks_; }
    // Sums that did not match, lengths that were not numbers, and the like.
    long protocolErrors() const { return protocolErrors_; }
    int blockSize() const { return storage_.blockSize; }

    void onOpen(DeviceLine& line) override;

protected:
    // A byte for the running loader: the file-system commands, and the common ones.
    void consumeLoader(uint8_t byte, DeviceLine& line) override;

private:
    enum class State { Command, Text, Data, Checksum };
    // What the text being collected is for.
    enum class Text { SizeQuery, DateQuery, Name, Timestamp, Length, EraseName };

    // Answers a step; after a wrong answer the host gives up and the loader waits for a command.
    bool say(const std::string& step, const Bytes& bytes, DeviceLine& line, double extraMs = 0);
    bool say(const std::string& step, uint8_t byte, DeviceLine& line) { return say(step, Bytes{byte}, line); }
    void command(uint8_t byte, DeviceLine& line);
    void expectText(Text purpose);
    void textDone(DeviceLine& line);
    void beginTransfer(DeviceLine& line);
    void lengthDone(DeviceLine& line);
    void dataByte(uint8_t byte, DeviceLine& line);
    void checksumDone(DeviceLine& line);
    void eraseDone(DeviceLine& line);
    void idle() { state_ = State::Command; }

    Storage storage_;
    std::map<std::string, StoredFile> files_;
    std::map<char, StoredFile> dataOnly_;
    std::string commands_;

    State state_ = State::Command;
    Text text_ = Text::Name;
    std::string collected_;
    // The file being received.
    char pendingCommand_ = 0;
    std::string pendingName_;
    std::string pendingTimestamp_;
    Bytes pendingData_;
    size_t pendingLength_ = 0;
    size_t blockFill_ = 0;
    uint32_t sum_ = 0;
    Bytes sumBytes_;
    std::vector<int> blocks_;
    long protocolErrors_ = 0;
};

}  // namespace vantor::sim
