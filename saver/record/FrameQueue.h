#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace vexa::record {

// Frames on their way from the show to writer threads. At most `capacity`
// frames wait; the show only waits when they are all taken. Buffers go back
// to the queue once written, so a long recording stops allocating after its
// first frames.
class CFrameQueue {
public:
    struct Item {
        long index = -1;  // frames are numbered in the order they were pushed
        std::vector<std::uint8_t> pixels;
    };

    explicit CFrameQueue(std::size_t capacity);

    // Queues `pixels` as the next frame and leaves a spare buffer in their
    // place. Waits while the queue is full; false once aborted.
    bool Push(std::vector<std::uint8_t>& pixels);
    // Takes the oldest frame, waiting for one; false when the queue is closed
    // and empty, or aborted.
    bool Pop(Item& item);
    // Gives a written frame's buffer back for reuse.
    void Recycle(std::vector<std::uint8_t>&& buffer);
    // No more frames: Pop drains what is queued, then returns false.
    void Close();
    // Writing failed: Push and Pop return false from now on.
    void Abort();

    long Pushed() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<Item> m_items;
    std::vector<std::vector<std::uint8_t>> m_spare;
    long m_next = 0;
    bool m_closed = false;
    bool m_aborted = false;
};

}  // namespace vexa::record
