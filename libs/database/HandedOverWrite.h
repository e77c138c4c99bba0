#pragma once

#include <atomic>

namespace varnolt {

// A write handed to another thread (a screen's background lane): it counts in
// AppDatabase::writesUnderway() from the hand-over, while it waits for a thread, until it has
// ended, so that closing the window or leaving the company asks first. Made on the thread that
// hands it over; ended by its Running scope or, should it never run, by its destruction.
class HandedOverWrite
{
public:
    HandedOverWrite() noexcept;
    ~HandedOverWrite();
    HandedOverWrite(const HandedOverWrite&) = delete;
    HandedOverWrite& operator=(const HandedOverWrite&) = delete;

    // On the thread that runs the write, for as long as it runs: its writes are counted as this
    // one, and the count ends with the scope.
    class Running
    {
    public:
        explicit Running(HandedOverWrite& write) noexcept;
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        HandedOverWrite& m_write;
    };

    // No longer counted; again is nothing.
    void end() noexcept;

private:
    std::atomic<bool> m_ended{false};
};

// Writes begun on this thread in its scope are Varnolt's own upkeep (the books check and its
// rebuild, the looks for other programs' writes, the launch row), which nobody waits for or is
// told of: they do not count in AppDatabase::writesUnderway(), so leaving the company or closing
// the window does not ask about a change the user never made. Whatever they would have done is
// done again at the next opening. A call relayed from a paired service runs in one as well: its
// caller, not the user, waits for it, and asks again when it is cut off unanswered.
class UpkeepWrites
{
public:
    UpkeepWrites() noexcept;
    ~UpkeepWrites();
    UpkeepWrites(const UpkeepWrites&) = delete;
    UpkeepWrites& operator=(const UpkeepWrites&) = delete;
};

} // namespace varnolt
