/*
 * Callbacks a host implements to follow a flash: four progress percentages and begin/complete
 * pairs for the boot and software downloads. Every default does nothing, so a host overrides only
 * what it needs. PylonX calls them through the pointer given to setEvents and skips them while
 * that pointer is null.
 */
#pragma once

namespace vantor {

// The control's eight events, numbered as the control dispatches them. Hosts override what they need.
class PylonXEvents {
public:
    virtual ~PylonXEvents() = default;
    virtual void DownloadProgress(float CurrentPercent) { (void)CurrentPercent; }      // 1
    virtual void BootDownloadProgress(float CurrentPercent) { (void)CurrentPercent; }  // 2
    virtual void FileProgress(float CurrentPercent) { (void)CurrentPercent; }          // 3
    virtual void FileVerifyProgress(float CurrentPercent) { (void)CurrentPercent; }    // 4
    virtual void BootDownloadBegin() {}                                                 // 5
    virtual void BootDownloadComplete() {}                                              // 6
    virtual void SoftwareDownloadBegin() {}                                             // 7
    virtual void SoftwareDownloadComplete() {}                                          // 8
};

}  // namespace vantor
