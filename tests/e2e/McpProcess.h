#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace varnolt::testing {

// The environment of a server whose home ("home", its data folder "home/data"), runtime folder
// ("runtime") and company library ("data") all lie in `root`.
[[nodiscard]] std::map<std::string, std::string>
serverEnvironment(const std::filesystem::path& root);

// varnolt-mcp started as a child process with pipes on its standard input, output and error, in
// an environment of exactly the given variables (plus PATH and the sanitizers' options).
class McpProcess
{
public:
    // What the program may read: as this test runs, or bound by files' permissions as a user's
    // program is even when the test runs as root.
    enum class Rights { asTheTest, boundByPermissions };

    McpProcess(const std::map<std::string, std::string>& environment,
               std::optional<int> inputFd = std::nullopt,
               Rights rights = Rights::asTheTest);
    ~McpProcess();
    McpProcess(const McpProcess&) = delete;
    McpProcess& operator=(const McpProcess&) = delete;

    // Writes the bytes to the program's standard input.
    void write(std::string_view bytes);
    // The next line of standard output without its line feed; absent at the end of output or
    // when nothing arrives within the timeout.
    std::optional<std::string> readLine(std::chrono::seconds timeout = std::chrono::seconds(60));
    // Closes standard input, waits for the program to end and returns its exit status (-1 when
    // a signal ended it).
    int finish();
    // Ends the program at once (SIGKILL), as a crash or a user's kill would, and waits for it.
    void kill();
    // Closes standard input, as a client that stops the server does, without waiting.
    void closeInput();

    pid_t pid() const { return m_pid; }

    // Closes this end of the program's standard output, as a client that quits does: the
    // program's next write fails.
    void closeOutput();

    // Everything on standard output after the lines read so far, until it closes.
    std::string remainingOutput();

    // Everything the program wrote on standard error (after finish()).
    const std::string& errorOutput() const { return m_error; }

    static std::filesystem::path program();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_errorPipe = -1;
    std::string m_buffer;
    std::string m_error;
    bool m_outputEnded = false;
    bool m_finished = false;
    int m_status = -1;
};

} // namespace varnolt::testing
