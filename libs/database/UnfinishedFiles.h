#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Temporary files a save writes beside its target before it renames them into place: a database
// copy, a saved document. Each is named ".<target name>-<UUID>.tmp" and, while it is written, noted
// in the data root's folder ".kopior" (one small locked file per temporary that holds its path),
// so that one a killed program left in any folder is found and removed at the next start of any
// Varnolt program. Nothing is removed that is not named and noted so.
namespace varnolt::unfinished {

// The folder of the notes under a data root.
[[nodiscard]] std::filesystem::path notesFolder(const std::filesystem::path& dataRoot);

// The temporary's name for a save to `target`: ".<target name>-<UUID>.tmp".
[[nodiscard]] std::string temporaryName(const std::filesystem::path& target);

// The temporary `name` stands for when it is one of ours or the -journal, -wal or -shm of one;
// absent for every other name.
[[nodiscard]] std::optional<std::string> temporaryOf(std::string_view name);

// Notes a temporary (absolute path, named by temporaryName) for as long as it lives, under the data
// root of this process's environment. Best effort: where the data root does not exist (no company
// can have been opened) or the note cannot be written, nothing is noted and the save goes on.
class Note
{
public:
    explicit Note(const std::filesystem::path& temporary);
    // Under a given data root.
    Note(const std::filesystem::path& temporary, const std::filesystem::path& dataRoot);
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
    // Removes the note; the temporary itself is the saver's to rename or remove first.
    ~Note();

    [[nodiscard]] bool isNoted() const { return m_descriptor >= 0; }

private:
    void write(const std::filesystem::path& temporary, const std::filesystem::path& dataRoot);

    int m_descriptor = -1;
    std::filesystem::path m_note;
};

// Removes the temporaries noted under `dataRoot` whose saver has ended (its note is no longer
// locked), with their journal files, and their notes. Never throws.
void removeLeftovers(const std::filesystem::path& dataRoot) noexcept;

} // namespace varnolt::unfinished
