#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/Bytes.h"

namespace vantor {

// The bytes of files that were read once and checked before their loader parses them. While a
// Pin lives on this thread, a file class asked for one of its paths takes the pinned bytes instead
// of opening the path again, and a loader looking for a file beside the firmware (the Kestrel table)
// finds only what was pinned: what is parsed and sent is what was checked, whatever happens to the
// folder meanwhile.
class CheckedContent {
public:
    class Pin {
    public:
        Pin();
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        // `content` must outlive the pin.
        void add(const std::string& path, const Bytes& content);

    private:
        friend class CheckedContent;
        std::vector<std::pair<std::string, const Bytes*>> files_;
        Pin* outer_;
    };

    // The pinned bytes of `path` on this thread, or nullptr.
    static const Bytes* Find(const std::string& path);
    // Whether a loader may take `path` for an existing file: pinned, or, when nothing is pinned on
    // this thread, an ordinary file there.
    static bool Exists(const std::string& path);
};

}  // namespace vantor
