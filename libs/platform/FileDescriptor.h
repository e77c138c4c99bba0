#pragma once

#include <utility>

#include <unistd.h>

namespace varnolt {

// A file descriptor, closed when it goes. Movable, not copyable; -1 holds none.
class UniqueFd
{
public:
    UniqueFd() = default;

    explicit UniqueFd(int fd) noexcept
        : m_fd(fd)
    {}

    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}

    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }

    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return m_fd; }

    explicit operator bool() const noexcept { return m_fd >= 0; }

    // Closes now and returns close()'s result, which the destructor has to drop: a failed close
    // of a written file may be a failed write. Holds none afterwards.
    int close() noexcept { return m_fd < 0 ? 0 : ::close(std::exchange(m_fd, -1)); }

    // Closes the one held and holds `fd` instead.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

} // namespace varnolt
