#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::ui {

// What a host window's options mean, so both windows name, explain and check them alike.
class HostOptions {
public:
    enum class Id { UserMode, InternalMode, EraseAll, CoProcessor, SaveFile, BootFile, BytesPerWrite, BootBaud };

    struct Info {
        Id id;
        // The caption, with '&' before its mnemonic (both toolkits read it so).
        const char* caption;
        const char* tip;
        // A check box (else a text field).
        bool checkBox;
        // Only the flash control has it; the coprocessor's page leaves it disabled.
        bool flashControlOnly;
    };

    // The windows' own captions around the options, mnemonics included.
    static constexpr const char* kPort = "&Port:";
    static constexpr const char* kRefresh = "Refres&h";
    static constexpr const char* kModel = "&Model:";
    static constexpr const char* kFile = "Fi&le:";
    static constexpr const char* kBrowse = "&Browse...";
    static constexpr const char* kBrowseBoot = "Bro&wse...";
    static constexpr const char* kVerify = "&Verify";
    static constexpr const char* kFlash = "&Flash";
    static constexpr const char* kCancel = "&Cancel";
    // Asked when the window is closed while the control runs. A download already under way is not
    // broken off (a half-written scanner would not start): the window closes when the control returns.
    static constexpr const char* kCloseQuestion =
        "The scanner is being updated. Cancel the update and close the window?\n\nA download already under way "
        "finishes first; the window closes as soon as the control stops.";
    static constexpr const char* kPortTip = "A port found on this system, a port number, or the name of a serial device.";

    static const std::vector<Info>& All();
    static const Info& Of(Id id);

    // The text fields' values: "" is the default (0); anything else must be a whole number in range.
    // nullopt for text that is not; Problem() says what to type instead.
    static std::optional<int32_t> ParseBytesPerWrite(const std::string& text);
    static std::optional<int32_t> ParseBootBaud(const std::string& text);
    static std::string Problem(Id id);

    // The line a window shows once a file passed Verify.
    static std::string FileSummary(const std::string& fileId, const std::string& baseNumber, long size);
};

}  // namespace vantor::ui
