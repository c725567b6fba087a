#include "kv/shell/update/update_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kv/base/same_file.hpp"
#include "kv/base/unique_fd.hpp"
#include "kv/shell/update/base64.hpp"
#include "kv/shell/update/download_dir.hpp"
#include "kv/shell/update/installer_launch.hpp"
#include "kv/shell/update/installer_name.hpp"
#include "kv/shell/update/os_error.hpp"
#include "kv/shell/update/path_text.hpp"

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

// The download's file, opened inside the directory that begin checked and never through
// a link; O_NONBLOCK so that a FIFO in its place cannot hold the shell up.
kv::base::UniqueFd open_in_download_dir(const UpdateDownload& download, int flags) {
    return kv::base::UniqueFd(
        ::openat(download.dir->get(), download.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Puts a mode back when the install stops before the installer was checked and cut.
class ModeRestore {
public:
    ModeRestore(int fd, mode_t mode) : fd_(fd), mode_(mode) {}
    ModeRestore(const ModeRestore&) = delete;
    ModeRestore& operator=(const ModeRestore&) = delete;
    ~ModeRestore() {
        if (armed_) (void)::fchmod(fd_, mode_);
    }
    void keep() { armed_ = false; }

private:
    int fd_;
    mode_t mode_;
    bool armed_ = true;
};

}  // namespace

std::expected<std::string, std::string> update_begin(UpdateSlot& slot, std::string_view filename,
                                                     std::uint64_t total) {
    auto name = clean_installer_name(filename);
    if (!name) return std::unexpected(name.error());
    if (!installer_kind(*name)) return std::unexpected("unsupported installer kind");

    auto dir = open_download_dir();
    if (!dir) return std::unexpected(dir.error());

    // Created inside the checked directory and never through a link left in our place.
    kv::base::UniqueFd file(
        ::openat(dir->fd.get(), name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(os_error_text(errno));
    // An earlier file of that name may have had wider permissions.
    if (::fchmod(file.get(), 0600) != 0) return std::unexpected(os_error_text(errno));
    if (const int err = file.reset(); err != 0) return std::unexpected(os_error_text(err));

    std::string path = dir->path + "/" + *name;
    std::string text = utf8_lossy(path);
    UpdateDownload download;
    download.path = std::move(path);
    download.total = total;
    download.name = std::move(*name);
    download.dir = std::make_shared<const kv::base::UniqueFd>(std::move(dir->fd));
    {
        const std::lock_guard lock(slot.mutex);
        slot.download = std::move(download);
    }
    return text;
}

std::expected<std::uint64_t, std::string> update_chunk(UpdateSlot& slot, std::string data,
                                                       const std::function<void(const UpdateProgress&)>& emit) {
    // Decoded over the text itself, and in full before anything is written: a chunk with a
    // bad byte anywhere adds nothing to the file.
    if (auto decoded = decode_base64_in_place(data); !decoded) return std::unexpected(decoded.error());
    const std::string_view bytes = data;

    UpdateProgress progress;
    {
        const std::lock_guard lock(slot.mutex);
        if (!slot.download) return std::unexpected(std::string(NO_DOWNLOAD));
        UpdateDownload& download = *slot.download;

        // One open, append and close per chunk: no handle stays open between calls.
        kv::base::UniqueFd file = open_in_download_dir(download, O_WRONLY | O_APPEND);
        if (!file) return std::unexpected(os_error_text(errno));
        if (const int err = write_all(file.get(), bytes); err != 0) return std::unexpected(os_error_text(err));
        if (const int err = file.reset(); err != 0) return std::unexpected(os_error_text(err));

        download.received += bytes.size();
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
    const bool cut = download.cut_trailer.has_value();
    const std::uint64_t trailer_size = cut ? download.cut_trailer->size() : 0;
    if (download.received < trailer_size) return std::unexpected(std::string(INCOMPLETE));
    const std::uint64_t expected_size = download.received - trailer_size;
    // Writable only while the trailer is still to be cut off: a started AppImage cannot be
    // opened for writing while it runs.
    kv::base::UniqueFd file = open_in_download_dir(download, cut ? O_RDONLY : O_RDWR);
    if (!file) return std::unexpected(std::string(INCOMPLETE));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        static_cast<std::uint64_t>(st.st_size) != expected_size) {
        return std::unexpected(std::string(INCOMPLETE));
    }
    if (download.total != 0 && download.total != download.received) return std::unexpected("size mismatch");

    // Read-only before the check: from here on only the descriptors already open could
    // change it, and the only one is ours. Given back if the check fails.
    ModeRestore restore(file.get(), st.st_mode & 07777);
    if (::fchmod(file.get(), st.st_mode & 0555) != 0) return std::unexpected(os_error_text(errno));

    Trailer trailer;
    if (cut) {
        trailer = *download.cut_trailer;
    } else {
        auto read = read_trailer(file.get(), expected_size);
        if (!read) return std::unexpected(read.error());
        trailer = std::move(*read);
    }
    const std::uint64_t installer_size = cut ? expected_size : expected_size - trailer.size();
    auto checked = check_installer(file.get(), installer_size, trailer, hooks.policy);
    if (!checked) return std::unexpected(checked.error());

    if (!cut) {
        if (::ftruncate(file.get(), static_cast<off_t>(installer_size)) != 0) {
            return std::unexpected(os_error_text(errno));
        }
        restore.keep();
        {
            const std::lock_guard lock(slot.mutex);
            // The same begin's record still in the slot: each begin opens its own directory,
            // which this copy keeps alive.
            if (slot.download && slot.download->dir == download.dir) slot.download->cut_trailer = trailer;
        }
        // A descriptor that could write is no descriptor to execute from: the same file
        // again, read-only, found through the directory and known by its identity.
        kv::base::UniqueFd reader = open_in_download_dir(download, O_RDONLY);
        struct stat again {};
        if (!reader || ::fstat(reader.get(), &again) != 0 || !kv::base::same_file(again, st)) {
            return std::unexpected(std::string(INCOMPLETE));
        }
        if (const int err = file.reset(); err != 0) return std::unexpected(os_error_text(err));
        file = std::move(reader);
    }
    restore.keep();

    if (!hooks.schedule_exit) return std::unexpected("the shell's exit after the installer cannot be scheduled");
    auto cancel_exit = hooks.schedule_exit();
    if (!cancel_exit) return std::unexpected("the shell's exit after the installer cannot be scheduled: " + cancel_exit.error());
    if (auto started = start_installer(CheckedFile{file.get(), download.dir->get(), download.path}); !started) {
        if (*cancel_exit) (*cancel_exit)();
        return std::unexpected(started.error());
    }
    return utf8_lossy(download.path);
}

}  // namespace kv::shell::update
