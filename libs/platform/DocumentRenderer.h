#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// varnolt-render, the program that reads outside documents (PDF pages and text, pictures) for
// varnolt-mcp and the app. A document may take any time and memory to draw, and the libraries
// that draw it cannot be stopped from outside, so each reading runs in a child of its own within
// a deadline and a memory bound; what it found comes back as named parts on its standard output.
namespace varnolt::DocumentRenderer {

inline constexpr std::string_view programName = "varnolt-render";

// The program beside the running executable.
std::filesystem::path program();

// How long one reading may take: 20 seconds, well inside the minute after which an AI client
// gives up on a call; VARNOLT_RENDER_DEADLINE_MS sets another (tests use a short one).
std::chrono::milliseconds deadline();

// What the child may use of its own: address space (where the sanitizers allow a limit) and
// processor time beyond the deadline, should this process be gone before it.
inline constexpr std::uint64_t memoryBound = std::uint64_t{1024} * 1024 * 1024;

struct Reply
{
    enum class End {
        // The reading ended and these are its parts.
        done,
        // It was still at work when its time was up.
        late,
        // It was stopped on request.
        stopped,
        // It broke off: a crash, its memory exhausted, an answer that does not parse, or the
        // program missing.
        failed,
    };

    End end = End::failed;
    std::map<std::string, std::string, std::less<>> parts;
    // The child's peak resident memory in bytes (BoundedProgram::Result::peakMemory).
    std::uint64_t peakMemory = 0;

    const std::string* part(std::string_view name) const;
};

// Runs varnolt-render with these arguments within the deadline.
Reply run(const std::vector<std::string>& arguments, const std::stop_token& stop = {});

// The parts as the child writes them: "<name> <length>\n" and that many bytes, per part.
void appendPart(std::string& output, std::string_view name, std::string_view bytes);
// Absent when the output is not a whole sequence of parts.
std::optional<std::map<std::string, std::string, std::less<>>> parts(std::string_view output);

// In the child, before it reads anything: the address space bound (skipped under the address
// sanitizer, whose shadow memory takes terabytes of it), a processor time bound a little past
// the deadline, no core file (a document's bytes must not land on disk), and an end with the
// program that started it, however that one ends.
void boundThisProcess(std::chrono::milliseconds deadline);

} // namespace varnolt::DocumentRenderer
