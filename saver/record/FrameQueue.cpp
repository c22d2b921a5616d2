/*
 * A bounded queue between one producer and writer threads, guarded by one mutex. Push waits on
 * m_notFull while the queue is full, and Pop waits on m_notEmpty while it is empty. Each wakes the
 * other side after unlocking. Close lets Pop drain what is queued before it fails, while Abort
 * drops queued frames and fails both Push and Pop at once. Spare buffers handed back by Recycle
 * are swapped into the producer's vector on Push.
 */
#include "FrameQueue.h"

#include <algorithm>
#include <utility>

namespace vexa::record {

// A capacity of 0 becomes 1; otherwise Push could never proceed.
CFrameQueue::CFrameQueue(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

bool CFrameQueue::Push(std::vector<std::uint8_t>& pixels) {
    std::unique_lock lock(m_mutex);
    m_notFull.wait(lock, [&] { return m_aborted || m_closed || m_items.size() < m_capacity; });
    // Push also refuses once the queue is closed, not only once it is aborted.
    if (m_aborted || m_closed) return false;
    // The index comes from m_next under the lock, so numbering follows push order however many
    // threads pop.
    m_items.push_back(Item{m_next++, std::move(pixels)});
    if (m_spare.empty()) {
        pixels = {};
    } else {
        pixels = std::move(m_spare.back());
        m_spare.pop_back();
    }
    lock.unlock();
    m_notEmpty.notify_one();
    return true;
}

bool CFrameQueue::Pop(Item& item) {
    std::unique_lock lock(m_mutex);
    m_notEmpty.wait(lock, [&] { return m_aborted || m_closed || !m_items.empty(); });
    // A closed queue still hands out what it holds; only an empty or aborted queue fails.
    if (m_aborted || m_items.empty()) return false;
    item = std::move(m_items.front());
    m_items.pop_front();
    lock.unlock();
    m_notFull.notify_one();
    return true;
}

void CFrameQueue::Recycle(std::vector<std::uint8_t>&& buffer) {
    std::lock_guard lock(m_mutex);
    // More spares than can ever be in flight would only hold memory.
    if (m_spare.size() <= m_capacity) m_spare.push_back(std::move(buffer));
}

void CFrameQueue::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_notEmpty.notify_all();
    m_notFull.notify_all();
}

void CFrameQueue::Abort() {
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_items.clear();
    }
    m_notEmpty.notify_all();
    m_notFull.notify_all();
}

long CFrameQueue::Pushed() const {
    std::lock_guard lock(m_mutex);
    return m_next;
}

}  // namespace vexa::record
