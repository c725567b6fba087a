#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kv::shell::update {

// The one installer download in progress.
struct UpdateDownload {
    std::string path;            // file being written (raw bytes of the file-system path)
    std::uint64_t total = 0;     // size the page announced, 0 when unknown
    std::uint64_t received = 0;  // bytes written to the file so far
    // Set once the file's signature was checked and its trailer cut off, so that a repeated
    // install can start the same, already checked installer again.
    bool verified = false;
};

// Managed application state: at most one download at a time, guarded by the mutex.
struct UpdateSlot {
    std::mutex mutex;
    std::optional<UpdateDownload> download;
};

}  // namespace kv::shell::update
