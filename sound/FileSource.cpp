/*
 * Reads a regular file with pread at an offset tracked here, so Seek only moves a number and each
 * Read resumes from it; a shared cancel flag cuts reads short.
 */
#include "FileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexa::sound {

CFileSource::~CFileSource() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CFileSource::Open(const char* path, const std::atomic<bool>* cancel, std::string* error) {
    m_cancel = cancel;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file";
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_size = st.st_size;
    m_pos = 0;
    return true;
}

bool CFileSource::Cancelled() const {
    return m_cancel && m_cancel->load(std::memory_order_relaxed);
}

std::int64_t CFileSource::Seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = m_pos;
    else if (whence == SEEK_END) base = m_size;
    std::int64_t pos = base + offset;
    // Clamped to [0, size]: with a 100-byte file, Seek(-10, SEEK_CUR) at 5 gives 0 and Seek(20,
    // SEEK_END) gives 100.
    if (pos < 0) pos = 0;
    if (pos > m_size) pos = m_size;
    m_pos = pos;
    return m_pos;
}

std::int64_t CFileSource::Read(void* buffer, std::int64_t bytes) {
    if (m_fd < 0 || bytes <= 0 || Cancelled()) return 0;
    std::int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < bytes) {
        // pread takes the offset explicitly, so the descriptor's own file position is never used
        // or moved.
        const ssize_t n = ::pread(m_fd, out + done, static_cast<size_t>(bytes - done), m_pos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
        m_pos += n;
        // Checked after each chunk, so a cancelled read stops after at most one more pread and
        // still returns the bytes it already has.
        if (Cancelled()) break;
    }
    return done;
}

}  // namespace vexa::sound
