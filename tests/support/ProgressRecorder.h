/*
 * Test listener for clsEventProxy progress: each of the four callbacks appends its value to its
 * own vector, and proxy builds a new proxy that reports to this recorder.
 */
#pragma once
#include <memory>
#include <vector>

#include "platform/clsEventProxy.h"

namespace vantor::testing {

// A relay whose four channels are recorded in the order reported.
struct ProgressRecorder : clsEventProxy::Listener {
    std::vector<float> download, boot, file, verify;

    void DownloadProgress(float p) override { download.push_back(p); }
    void BootDownloadProgress(float p) override { boot.push_back(p); }
    void FileProgress(float p) override { file.push_back(p); }
    void FileVerifyProgress(float p) override { verify.push_back(p); }

    // Each call makes a fresh proxy wired to this object, so the recorder must stay alive while
    // that proxy reports.
    std::shared_ptr<clsEventProxy> proxy() {
        auto p = std::make_shared<clsEventProxy>();
        p->setListener(this);
        return p;
    }
};

}  // namespace vantor::testing
