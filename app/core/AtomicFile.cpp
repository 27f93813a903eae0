/*
 * Replaces a file by writing the new bytes to a hidden temporary ".name.XXXXXX" in the same
 * folder, setting its mode, flushing and closing it, and only then renaming it over the target,
 * after which the folder itself is flushed. TempFile ties the temporary to scope: every early
 * return closes and unlinks it, and only Committed, called after the rename, keeps it.
 */
#include "app/core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace q5 {

namespace {

// Closes the descriptor and removes the temporary file unless the rename has happened.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {
        // mkostemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy; the
        // name it chose is copied back into path_.
        std::vector<char> name(path_.begin(), path_.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);  // created with mode 0600
        created_ = fd_ >= 0;
        if (created_) path_.assign(name.data());
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Closes the descriptor; close can report a failed delayed write.
    int Close() {
        const int rc = ::close(fd_);
        // The descriptor is forgotten even when close fails, so the destructor never closes it a
        // second time.
        fd_ = -1;
        return rc == 0 ? 0 : -errno;
    }
    void Committed() { committed_ = true; }
    bool Created() const { return created_; }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

int WriteAll(int fd, const std::uint8_t* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            // Interrupted before anything was written: the same write is tried again; partial
            // writes just advance p.
            if (errno == EINTR) continue;
            return -errno;
        }
        // A write of zero bytes for a nonzero request counts as an I/O error instead of looping
        // forever.
        if (n == 0) return -EIO;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the rename itself durable. A failure here does not undo the new content.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int WriteFileAtomically(const std::filesystem::path& file, const void* data, std::size_t size,
                        mode_t mode) {
    // Refuses a path with no file name part and null data with a nonzero size; null data with size
    // 0 writes an empty file.
    if (file.filename().empty() || (data == nullptr && size > 0)) return -EINVAL;
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    TempFile temp((folder / ("." + file.filename().string() + ".XXXXXX")).string());
    if (!temp.Created()) return -errno;
    if (::fchmod(temp.fd(), mode) != 0) return -errno;
    if (int rc = WriteAll(temp.fd(), static_cast<const std::uint8_t*>(data), size); rc != 0) {
        return rc;
    }
    // Flushed before the rename, so the target name never points at content not yet on the disk.
    if (::fsync(temp.fd()) != 0) return -errno;
    if (int rc = temp.Close(); rc != 0) return rc;
    if (::rename(temp.path().c_str(), file.c_str()) != 0) return -errno;
    temp.Committed();
    // Its result is ignored: the file is already replaced, so 0 is returned either way.
    SyncFolder(folder);
    return 0;
}

}  // namespace q5
