#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vexa::sound {

// A music file read through plain file descriptors, so that an opening can
// be given up half way: once `cancel` is set, every read ends the file.
// Only regular files are opened (a FIFO or a device named like music would
// block or never end).
class CFileSource {
public:
    CFileSource() = default;
    ~CFileSource();
    CFileSource(const CFileSource&) = delete;
    CFileSource& operator=(const CFileSource&) = delete;

    // False (with a reason) when the path is not a readable regular file.
    bool Open(const char* path, const std::atomic<bool>* cancel, std::string* error);

    std::int64_t Size() const { return m_size; }
    std::int64_t Tell() const { return m_pos; }
    // Clamped to the file; returns the new position.
    std::int64_t Seek(std::int64_t offset, int whence);
    // Bytes read; 0 at the end, after an error or once cancelled.
    std::int64_t Read(void* buffer, std::int64_t bytes);
    bool Cancelled() const;

private:
    int m_fd = -1;
    std::int64_t m_size = 0;
    std::int64_t m_pos = 0;
    const std::atomic<bool>* m_cancel = nullptr;
};

}  // namespace vexa::sound
