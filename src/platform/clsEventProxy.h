#pragma once

namespace vantor {

// The progress relay that protocol and file objects report through; the control listens to it.
class clsEventProxy {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void DownloadProgress(float) {}
        virtual void BootDownloadProgress(float) {}
        virtual void FileProgress(float) {}
        virtual void FileVerifyProgress(float) {}
    };

    void setListener(Listener* listener) { listener_ = listener; }

    void RaiseDownloadProgress(float CurrentPercent);
    void RaiseBootDownloadProgress(float CurrentPercent);
    // Reported with any numeric value; it is converted to single precision first.
    void RaiseFileProgress(double CurrentPercent);
    void RaiseFileVerifyProgress(float CurrentPercent);

private:
    Listener* listener_ = nullptr;
};

}  // namespace vantor
