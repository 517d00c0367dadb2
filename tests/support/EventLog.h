#pragma once
#include <string>
#include <vector>

#include "control/PylonXEvents.h"

namespace vantor::testing {

// Records the control's events in the order they were raised. Progress events are kept apart so the
// phase events read as a short list.
class EventLog : public PylonXEvents {
public:
    std::vector<std::string> phases;
    std::vector<std::pair<std::string, float>> progress;

    void DownloadProgress(float p) override { progress.emplace_back("DownloadProgress", p); }
    void BootDownloadProgress(float p) override { progress.emplace_back("BootDownloadProgress", p); }
    void FileProgress(float p) override { progress.emplace_back("FileProgress", p); }
    void FileVerifyProgress(float p) override { progress.emplace_back("FileVerifyProgress", p); }
    void BootDownloadBegin() override { phases.push_back("BootDownloadBegin"); }
    void BootDownloadComplete() override { phases.push_back("BootDownloadComplete"); }
    void SoftwareDownloadBegin() override { phases.push_back("SoftwareDownloadBegin"); }
    void SoftwareDownloadComplete() override { phases.push_back("SoftwareDownloadComplete"); }
};

}  // namespace vantor::testing
