#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kv/base/unique_fd.hpp"
#include "kv/shell/update/installer_signature.hpp"

namespace kv::shell::update {

// The one installer download in progress.
struct UpdateDownload {
    std::string path;            // file being written (raw bytes of the file-system path)
    std::uint64_t total = 0;     // size the page announced, 0 when unknown
    std::uint64_t received = 0;  // bytes written to the file so far
    // The file's name in the download directory, and that directory as begin checked it:
    // every later step opens the file through it, never through the path. Each begin opens
    // its own, so the pointer also tells the records of two begins apart.
    std::string name;
    std::shared_ptr<const kv::base::UniqueFd> dir;
    // Set once the file's signature was checked and its trailer cut off: the file then
    // holds the installer alone, and each further install checks it against this again.
    std::optional<Trailer> cut_trailer;
};

// Managed application state: at most one download at a time, guarded by the mutex.
struct UpdateSlot {
    std::mutex mutex;
    std::optional<UpdateDownload> download;
};

}  // namespace kv::shell::update
