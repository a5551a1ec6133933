#pragma once
// Build sessions: the packets of a world's result set 0 kept across program runs in the file
// "<world file>.session" ("TRDSESSION", one "DSES" record per device, "OUTY"/"OUTN" packet
// entries). DeviceWorld::SaveSession / LoadSession read and write the stream; the functions
// here do the file work around them.
//
// Saving drops nothing by itself: the results of set 0 are freed only once the whole file
// was written and closed without error (SaveSessionFile), so a cancelled or failed save
// leaves the world built.
#include <string>

class DeviceWorld;

// Told after each device of a session transfer; the session thread polls the user's cancel.
class ProgressFunctor {
public:
    virtual ~ProgressFunctor() = default;
    // devicesDone counts 1, 2, ...; answering true cancels the transfer.
    virtual bool operator()(int devicesDone) = 0;
};

namespace Tellurix {

// The session file that belongs to a world file: the path with ".session" appended.
std::string SessionFilePath(const std::string& worldPath);

// Writes the session of the world to `path` through a temporary file in the same folder that
// replaces `path` only when complete; then drops the written devices' results from set 0.
// False on a cancel or any failure (reason in `error`): nothing dropped, an existing file at
// `path` kept, no temporary file left.
bool SaveSessionFile(DeviceWorld& world, const std::string& path, ProgressFunctor* progress,
                     std::string* error = nullptr);

// Opens `path` and answers DeviceWorld::LoadSession (1, -1 or 0); 0 when it cannot be opened.
int LoadSessionFile(DeviceWorld& world, const std::string& path, ProgressFunctor* progress,
                    std::string* error = nullptr);

// Drops every device's results from set 0: what a saved session frees.
void DropSessionResults(DeviceWorld& world);

} // namespace Tellurix
