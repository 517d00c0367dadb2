/*
 * Forwards each progress report to the one listener set, if any; with no listener it is dropped.
 * File progress arrives as a double and is narrowed to float.
 */
#include "platform/clsEventProxy.h"

namespace vantor {

void clsEventProxy::RaiseDownloadProgress(float p) {
    if (listener_) listener_->DownloadProgress(p);
}
void clsEventProxy::RaiseBootDownloadProgress(float p) {
    if (listener_) listener_->BootDownloadProgress(p);
}
void clsEventProxy::RaiseFileProgress(double p) {
    if (listener_) listener_->FileProgress(static_cast<float>(p));
}
void clsEventProxy::RaiseFileVerifyProgress(float p) {
    if (listener_) listener_->FileVerifyProgress(p);
}

}  // namespace vantor
