#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// How desktop AI clients learn to start varnolt-mcp: a one-click entry in Claude Desktop's
// configuration file and two texts to copy for other clients. No widgets: the tab calls these.
namespace varnolt::DesktopClientSetup {

// "varnolt-dev" when the identifier ends exactly with ".dev", else "varnolt": a development build
// and a release build register side by side.
std::string entryName(std::string_view bundleIdentifier);

// varnolt-mcp beside the running executable.
std::filesystem::path helperPath();

// True when `program` is a file this user may run: the only thing a client needs of the path it
// is given, wherever the program was installed or built.
bool isRunnable(const std::filesystem::path& program);

// The command that adds the server to Claude Code; the path is quoted for the shell.
std::string claudeCodeCommand(std::string_view entryName, std::string_view helperPath);

// The JSON text for other clients; name and path are JSON strings.
std::string configSnippet(std::string_view entryName, std::string_view helperPath);

// The web page the not-found message sends the user to.
inline constexpr std::string_view downloadAddress = "https://claude.ai/download";

struct Registration
{
    // The file was written.
    bool written = false;
    // What the tab shows below the button.
    std::string message;
};

// Sets the entry in <configDirectory>/Claude/claude_desktop_config.json, keeping every other member
// of the file; nothing is created when the "Claude" folder is missing, and a file that cannot be
// read or parsed is left as it is.
Registration addToClaudeDesktop(const std::filesystem::path& configDirectory,
                                std::string_view entryName,
                                std::string_view helperPath);

} // namespace varnolt::DesktopClientSetup
