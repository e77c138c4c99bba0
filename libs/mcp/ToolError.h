#pragma once

#include <string>

#include "core/foundation/Error.h"

namespace varnolt {

// A tool's refusal of a call; its Swedish message becomes the text of a result marked as an
// error. Any other failure of a tool is answered with its userMessage() (database/UserMessage.h).
class ToolError : public VarnoltError
{
public:
    explicit ToolError(std::string message)
        : VarnoltError(std::move(message))
    {}

    const std::string& errorDescription() const noexcept { return message(); }

    friend bool operator==(const ToolError& a, const ToolError& b)
    {
        return a.message() == b.message();
    }
};

} // namespace varnolt
