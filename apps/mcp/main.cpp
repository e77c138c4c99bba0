// varnolt-mcp: serves the Varnolt tools to a desktop AI client over standard input and output.
// Takes no arguments; the data root is the app's (VARNOLT_DATA_DIRECTORY when set).
#include <chrono>
#include <csignal>
#include <exception>
#include <string>

#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "database/UserMessage.h"
#include "mcp/MCPServer.h"
#include "mcp/VarnoltTools.h"
#include "platform/AppInfo.h"
#include "platform/ProcessEnd.h"
#include <unistd.h>

int main()
{
    using namespace varnolt;
    std::filesystem::path root;
    try {
        root = AppDatabase::directory();
    } catch (const std::exception& error) {
        // Only possible without a home folder and without VARNOLT_DATA_DIRECTORY.
        std::string line = "varnolt-mcp: " + userMessage(error) + "\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }
    // A client that closes its end while an answer is written makes the write fail (EPIPE) and the
    // loop end, instead of killing the process before it closes its books; the render children
    // start with the default again.
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing is opened here: a company database is opened by the first tool call that needs it,
    // so a missing data root shows up in the tools' answers, never as a failure to start.
    auto tools = VarnoltTools::create(CompanyLibrary(root));
    const MCPServer server(
        "varnolt", AppInfo::version(), VarnoltTools::instructions(), tools->tools());
    // A client gone while an answer was written ends the server as the end of its input does.
    const int status = server.runStdio() == MCPServer::StdioEnd::readFailed ? 1 : 0;
    // The client has gone: a check of the books still running is of no use to anyone, and the
    // client (or the user) may wait for this process to end before it starts another.
    tools->stopBooksChecks();
    ProcessEnd::endWithin(std::chrono::milliseconds(800), status);
    return status;
}
