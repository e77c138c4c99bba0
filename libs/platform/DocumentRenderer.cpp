/*
 * Both ends of one exchange with the rendering child meet here. In the parent, run() starts the
 * helper, waits within the deadline and hands its output to parts(), which gives back the named
 * pieces or nothing. In the child, boundThisProcess() sets the limits and appendPart() writes the
 * framing that parts() reads, so the format of those two must change together. No state is kept
 * between calls; the deadline is read from the environment anew for each run.
 */
#include "platform/DocumentRenderer.h"

#include <charconv>
#include <csignal>
#include <cstdlib>

#include "platform/BoundedProgram.h"
#include "platform/SystemPaths.h"
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varnolt::DocumentRenderer {

namespace {

// The largest answer: a page drawn in grey for text recognition (25 megapixels) and its text.
constexpr std::size_t maximumOutput = std::size_t{64} * 1024 * 1024;

} // namespace

std::filesystem::path program()
{
    return SystemPaths::executableFolder() / programName;
}

std::chrono::milliseconds deadline()
{
    if (const char* given = std::getenv("VARNOLT_RENDER_DEADLINE_MS")) {
        const std::string_view text(given);
        long milliseconds = 0;
        // The whole text must be a positive number: "500" gives 500 ms, while "500ms", " 500", "0"
        // or an overflowing value falls through to the default.
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), milliseconds);
        if (error == std::errc() && end == text.data() + text.size() && milliseconds > 0)
            return std::chrono::milliseconds(milliseconds);
    }
    return std::chrono::seconds(20);
}

const std::string* Reply::part(std::string_view name) const
{
    const auto found = parts.find(name);
    return found == parts.end() ? nullptr : &found->second;
}

Reply run(const std::vector<std::string>& arguments, const std::stop_token& stop)
{
    // A Reply starts as failed, so the early returns below that set no end report a failure.
    Reply reply;
    std::filesystem::path helper;
    try {
        helper = program();
    } catch (const std::filesystem::filesystem_error&) {
        return reply;
    }
    BoundedProgram::Result result =
        BoundedProgram::run(helper, arguments, {deadline(), maximumOutput}, stop);
    // Set before the end is examined, so late, stopped and failed readings report their memory
    // too.
    reply.peakMemory = result.peakMemory;
    switch (result.end) {
    case BoundedProgram::Result::End::late:
        reply.end = Reply::End::late;
        return reply;
    case BoundedProgram::Result::End::stopped:
        reply.end = Reply::End::stopped;
        return reply;
    case BoundedProgram::Result::End::failed:
        return reply;
    case BoundedProgram::Result::End::exited:
        break;
    }
    if (result.exitCode != 0)
        return reply;
    if (auto read = parts(result.output)) {
        reply.end = Reply::End::done;
        reply.parts = std::move(*read);
    }
    return reply;
}

// The name must hold no space or line end, since parts() splits there; the bytes may hold anything
// because they are counted, not delimited.
void appendPart(std::string& output, std::string_view name, std::string_view bytes)
{
    output.append(name);
    output += ' ';
    output += std::to_string(bytes.size());
    output += '\n';
    output.append(bytes);
}

std::optional<std::map<std::string, std::string, std::less<>>> parts(std::string_view output)
{
    std::map<std::string, std::string, std::less<>> read;
    while (!output.empty()) {
        const std::size_t space = output.find(' ');
        const std::size_t line = output.find('\n');
        if (space == std::string_view::npos || line == std::string_view::npos || space > line)
            return std::nullopt;
        std::size_t length = 0;
        const auto [end, error] =
            std::from_chars(output.data() + space + 1, output.data() + line, length);
        // Subtracting from the size cannot wrap, as the line end lies inside the output; adding a
        // huge length could. For "text 5\nhello" the line end is at 6 of 12 bytes, which leaves
        // room for exactly 5.
        if (error != std::errc() || end != output.data() + line
            || length > output.size() - line - 1)
            return std::nullopt;
        // A name that comes twice keeps its last bytes.
        read.insert_or_assign(std::string(output.substr(0, space)),
                              std::string(output.substr(line + 1, length)));
        output.remove_prefix(line + 1 + length);
    }
    return read;
}

void boundThisProcess(std::chrono::milliseconds deadline)
{
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit memory{memoryBound, memoryBound};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    // Rounded up to whole seconds before the margin: 1500 ms becomes 2, so the soft limit is 4 and
    // the hard one 5.
    const auto seconds =
        static_cast<rlim_t>(std::chrono::ceil<std::chrono::seconds>(deadline).count() + 2);
    const rlimit processor{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &processor);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A killed parent leaves nobody to wait for the answer. The parent may have gone between the
    // spawn and this call; then the child now belongs to a reaper and must not go on either.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The second getppid() catches a parent that died before prctl() took effect, for whose death
    // no signal would come.
    if (parent == 1 || ::getppid() != parent)
        ::_exit(1);
}

} // namespace varnolt::DocumentRenderer
