#pragma once
#include "app/ControllerWiring.h"

#include <string>

namespace app {

// The snapshot command: the selected device's newest image, turned and mirrored like its view, saved into a file
// the user names. GUI thread, except showFailedToSaveImageMessage (the image writer's thread).
class SnapshotCommand {
public:
    explicit SnapshotCommand(const ControllerWiring& wiring);
    SnapshotCommand(const SnapshotCommand&) = delete;
    SnapshotCommand& operator=(const SnapshotCommand&) = delete;

    void snap();
    // Any thread: the box is shown on the GUI thread at the next pass.
    void showFailedToSaveImageMessage(const std::wstring& reason);

private:
    ControllerWiring wiring_;
};

} // namespace app
