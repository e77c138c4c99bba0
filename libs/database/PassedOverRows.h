#pragma once

#include <string>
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
    ~PassedOverRows();
    PassedOverRows(const PassedOverRows&) = delete;
    PassedOverRows& operator=(const PassedOverRows&) = delete;

    [[nodiscard]] const std::vector<std::string>& rows() const noexcept { return m_rows; }

    // What the user or an AI client is told of the rows passed over; empty when there were none.
    [[nodiscard]] std::string notice() const;

    // Records a row in the innermost one open on this thread; false when none is open.
    static bool record(std::string description);

private:
    std::vector<std::string> m_rows;
    PassedOverRows* m_outer;
};

} // namespace varnolt
