#pragma once

#include "library/LocalLibraryServer.h"

#include <memory>

class TMediaPlayback;

/// What the program gives the library server that the core cannot do itself:
/// playing files through Qt Multimedia and asking the user where the library is.
class TProgramLibraryHost : public ILibraryServerHost {
public:
    TProgramLibraryHost();
    ~TProgramLibraryHost() override;

    void PlayFile(const QString& path) override;
    void Stop() override;
    /// A file dialog, only when there is a display to show it on.
    QString AskForLibraryFile() override;

private:
    TMediaPlayback& Playback();

    std::unique_ptr<TMediaPlayback> playback_;
};

/// True when windows can be shown to a user (not the offscreen or minimal platform).
bool HasDisplay();
