#include "kv/shell/update/update_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kv/shell/update/base64.hpp"
#include "kv/shell/update/download_dir.hpp"
#include "kv/shell/update/installer_launch.hpp"
#include "kv/shell/update/installer_name.hpp"
#include "kv/shell/update/installer_signature.hpp"
#include "kv/shell/update/os_error.hpp"
#include "kv/shell/update/path_text.hpp"
#include "kv/base/unique_fd.hpp"

namespace kv::shell::update {
namespace {

constexpr std::string_view NO_DOWNLOAD = "no download in progress";
constexpr std::string_view INCOMPLETE = "incomplete download";

// Writes all of `bytes`; answers the errno of the first failure, else 0.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

std::expected<std::string, std::string> update_begin(UpdateSlot& slot, std::string_view filename,
                                                     std::uint64_t total) {
    auto name = clean_installer_name(filename);
    if (!name) return std::unexpected(name.error());
    if (!installer_kind(*name)) return std::unexpected("unsupported installer kind");

    auto dir = open_download_dir();
    if (!dir) return std::unexpected(dir.error());

    // Created inside the checked directory and never through a link left in our place.
    kv::base::UniqueFd file(::openat(dir->fd.get(), name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(os_error_text(errno));
    // An earlier file of that name may have had wider permissions.
    if (::fchmod(file.get(), 0600) != 0) return std::unexpected(os_error_text(errno));
    if (const int err = file.reset(); err != 0) return std::unexpected(os_error_text(err));

    std::string path = dir->path + "/" + *name;
    std::string text = utf8_lossy(path);
    {
        const std::lock_guard lock(slot.mutex);
        slot.download = UpdateDownload{std::move(path), total, 0, false};
    }
    return text;
}

std::expected<std::uint64_t, std::string> update_chunk(UpdateSlot& slot, std::string_view data,
                                                       const std::function<void(const UpdateProgress&)>& emit) {
    const auto bytes = decode_base64(data);
    if (!bytes) return std::unexpected(bytes.error());

    UpdateProgress progress;
    {
        const std::lock_guard lock(slot.mutex);
        if (!slot.download) return std::unexpected(std::string(NO_DOWNLOAD));
        UpdateDownload& download = *slot.download;

        // One open, append and close per chunk: no handle stays open between calls.
        kv::base::UniqueFd file(::open(download.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (!file) return std::unexpected(os_error_text(errno));
        if (const int err = write_all(file.get(), *bytes); err != 0) return std::unexpected(os_error_text(err));
        if (const int err = file.reset(); err != 0) return std::unexpected(os_error_text(err));

        download.received += bytes->size();
        download.verified = false;
        progress.received = download.received;
        progress.total = download.total;
    }
    progress.percent = progress_percent(progress.received, progress.total);
    if (emit) emit(progress);
    return progress.received;
}

std::expected<std::string, std::string> update_install(UpdateSlot& slot, const InstallHooks& hooks) {
    UpdateDownload download;
    {
        const std::lock_guard lock(slot.mutex);
        if (!slot.download) return std::unexpected(std::string(NO_DOWNLOAD));
        download = *slot.download;
    }

    // The page sends the signed file, so `received` and `total` count the trailer; once the
    // trailer has been cut off, the file is shorter by exactly its size.
    const std::uint64_t expected_size =
        download.verified ? download.received - TRAILER_SIZE : download.received;
    // Opened for writing only when the trailer is still to be cut off: a started AppImage
    // cannot be opened for writing while it runs.
    const int mode = download.verified ? O_RDONLY : O_RDWR;
    kv::base::UniqueFd file(::open(download.path.c_str(), mode | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::unexpected(std::string(INCOMPLETE));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        static_cast<std::uint64_t>(st.st_size) != expected_size) {
        return std::unexpected(std::string(INCOMPLETE));
    }
    if (download.total != 0 && download.total != download.received) return std::unexpected("size mismatch");

    if (!download.verified) {
        const auto payload = verify_installer_signature(file.get(), expected_size, hooks.publisher_key);
        if (!payload) return std::unexpected(payload.error());
        if (::ftruncate(file.get(), static_cast<off_t>(*payload)) != 0) return std::unexpected(os_error_text(errno));
        const std::lock_guard lock(slot.mutex);
        if (slot.download && slot.download->path == download.path && slot.download->received == download.received) {
            slot.download->verified = true;
        }
    }
    // The installer cannot be executed while we hold it open for writing.
    if (const int err = file.reset(); err != 0) return std::unexpected(os_error_text(err));

    if (auto started = start_installer(download.path); !started) return std::unexpected(started.error());
    if (hooks.exit_soon) hooks.exit_soon();
    return utf8_lossy(download.path);
}

}  // namespace kv::shell::update
