#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnolt {

// Rows of a list that do not read as their record (another program wrote them in a form this one
// does not read), each named in Swedish with its table and row. While one is open on a thread, the
// lists read there pass such rows over and record them in it, so the rest of the list is shown;
// without one, such a row fails the read with the same Swedish text. Only lists whose rows stand
// alone pass rows over: a record is never read in part.
class PassedOverRows
{
public:
    // Opens on this thread; the innermost open one records.
    PassedOverRows();
    // Hands its rows on to the one it was opened in, if any, so that one hears of them too.
    ~PassedOverRows();
    PassedOverRows(const PassedOverRows&) = delete;
    PassedOverRows& operator=(const PassedOverRows&) = delete;

    [[nodiscard]] const std::vector<std::string>& rows() const noexcept { return m_rows; }

    // What the user or an AI client is told of the rows passed over; empty when there were none.
    [[nodiscard]] std::string notice() const { return notice(m_rows); }

    [[nodiscard]] static std::string notice(const std::vector<std::string>& rows);

    // Records a row in the innermost one open on this thread; false when none is open.
    static bool record(std::string description);

private:
    void add(std::string description);

    std::vector<std::string> m_rows;
    PassedOverRows* m_outer;
};

// A list read on one thread for another (a screen's observation), with the rows the read passed
// over. It is the list itself, so a reader that only lists keeps working; one that shows the list
// tells notice() beside it.
template <typename T>
struct Listed : std::vector<T>
{
    Listed() = default;

    explicit Listed(std::vector<T> rows, std::vector<std::string> passed = {})
        : std::vector<T>(std::move(rows))
        , passedOver(std::move(passed))
    {}

    std::vector<std::string> passedOver;

    [[nodiscard]] std::string notice() const { return PassedOverRows::notice(passedOver); }

    friend bool operator==(const Listed&, const Listed&) = default;
};

} // namespace varnolt
