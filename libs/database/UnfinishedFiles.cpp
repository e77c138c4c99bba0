/*
 * Keeps track of temporaries through small note files, so that those of a program that died can be
 * removed later. A Note writes the path to a locked file, gives it its final name and keeps the
 * descriptor open; the system drops the lock when the process ends, however it ends.
 * removeLeftovers goes through the notes, passes over the locked ones, and for the others removes
 * the temporary, its journals and last the note. The lock is the only sign that a saver lives, so
 * a Note has to outlive its temporary.
 */
#include "database/UnfinishedFiles.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/foundation/Uuid.h"
#include "platform/DataRoot.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::unfinished {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view temporaryExtension = ".tmp";
// temporaryOf takes one of these off a name, and removeNoted puts each of them on.
constexpr std::array<std::string_view, 3> journalSuffixes{"-journal", "-wal", "-shm"};
// A note while it is being written; it takes its final name (the UUID alone) once complete.
constexpr std::string_view unfinishedNote = ".ny";
// A note holds one absolute path.
constexpr std::size_t largestNote = 8192;

// Uses the overload that reports through an error code, so a file that is missing or cannot be
// removed does not throw out of the destructor or stop the sweep.
void removeQuietly(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Any exception from the lookup becomes an absent root, which leaves the Note empty instead of
// failing the save.
std::optional<fs::path> processDataRoot()
{
    try {
        return DataRoot::directory(Environment::process());
    } catch (...) {
        return std::nullopt;
    }
}

// Whether a note's writer still lives: it keeps the note locked until the temporary is gone.
bool isHeld(int descriptor)
{
    // More than a test: when the lock was free this call takes it, and it stays taken until the
    // descriptor is closed. The sweep therefore holds a note while it works on it.
    return ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::string readNote(int descriptor)
{
    std::string text(largestNote, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(descriptor, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error ends the text just as the end of the file does; a text cut short normally
        // lacks its closing newline and is then turned down by removeNoted.
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

// Removes the temporary a complete note names, when it is one of ours and a plain file.
void removeNoted(const std::string& text)
{
    // The newline is the last byte written, so it shows that the path before it is whole.
    if (text.empty() || text.back() != '\n')
        return;
    const fs::path temporary(text.substr(0, text.size() - 1));
    const std::string name = temporary.filename().string();
    // The name must come back from temporaryOf unchanged, which rules out a journal:
    // ".a.db-<UUID>.tmp-wal" comes back without "-wal" and differs. A relative path would depend
    // on the folder the program was started in.
    if (!temporary.is_absolute() || temporaryOf(name) != name)
        return;
    std::error_code error;
    // symlink_status does not follow links, so a link with the temporary's name is left alone.
    if (fs::is_regular_file(fs::symlink_status(temporary, error))) {
        removeQuietly(temporary);
    }
    for (const std::string_view suffix : journalSuffixes) {
        fs::path journal = temporary;
        journal += std::string(suffix);
        if (fs::is_regular_file(fs::symlink_status(journal, error)))
            removeQuietly(journal);
    }
}

} // namespace

fs::path notesFolder(const fs::path& dataRoot)
{
    return dataRoot / ".kopior";
}

// The random UUID keeps two saves to the same target from sharing a temporary. temporaryOf takes
// this form apart, so the two must change together.
std::string temporaryName(const fs::path& target)
{
    return "." + target.filename().string() + "-" + Uuid::random().text()
           + std::string(temporaryExtension);
}

std::optional<std::string> temporaryOf(std::string_view name)
{
    for (const std::string_view suffix : journalSuffixes) {
        if (name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    constexpr std::size_t uuidLength = 36;
    // The shortest name is a dot, a hyphen, the UUID and the extension: 2 + 36 + 4 = 42
    // characters. This also keeps the index into the stem below within range.
    if (!name.starts_with('.') || !name.ends_with(temporaryExtension)
        || name.size() < 2 + uuidLength + temporaryExtension.size()) {
        return std::nullopt;
    }
    const std::string_view stem = name.substr(0, name.size() - temporaryExtension.size());
    // Counted from the end, so hyphens in the target's own name do no harm: the stem
    // ".a.db-<UUID>" has 42 characters, and 42 - 36 - 1 = 5 is the hyphen before the UUID.
    if (stem[stem.size() - uuidLength - 1] != '-'
        || !Uuid::parse(stem.substr(stem.size() - uuidLength))) {
        return std::nullopt;
    }
    return std::string(name);
}

Note::Note(const fs::path& temporary)
{
    if (const auto root = processDataRoot())
        write(temporary, *root);
}

Note::Note(const fs::path& temporary, const fs::path& dataRoot)
{
    write(temporary, dataRoot);
}

void Note::write(const fs::path& temporary, const fs::path& dataRoot)
{
    std::error_code error;
    if (!fs::is_directory(dataRoot, error))
        return;
    const fs::path folder = notesFolder(dataRoot);
    if (!createPrivateDirectories(folder, error))
        return;
    const std::string id = Uuid::random().text();
    const fs::path writing = folder / (id + std::string(unfinishedNote));
    // O_EXCL and O_NOFOLLOW insist on a new file of our own. O_CLOEXEC keeps the descriptor from
    // programs this one starts, which would otherwise hold the lock after it has ended.
    const int descriptor =
        ::open(writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return;
    // Locked before it takes its final name, so that a start never finds it complete and free
    // while this program lives.
    const std::string text = fs::absolute(temporary, error).string() + "\n";
    // The chain stops at the first failure, so only a note that is locked, written in full and
    // synced gets its final name. A short write counts as a failure.
    const bool written =
        ::flock(descriptor, LOCK_EX | LOCK_NB) == 0
        && ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size())
        && ::fsync(descriptor) == 0 && ::rename(writing.c_str(), (folder / id).c_str()) == 0;
    if (!written) {
        ::close(descriptor);
        removeQuietly(writing);
        return;
    }
    // The lock belongs to the open file and not to its name, so it survives the rename. The
    // descriptor is set only here; until then -1 tells the destructor that there is nothing to
    // remove.
    m_descriptor = descriptor;
    m_note = folder / id;
}

Note::~Note()
{
    if (m_descriptor < 0)
        return;
    // Removed before the descriptor is closed, so the note is not left under its name with its
    // lock free.
    removeQuietly(m_note);
    ::close(m_descriptor);
}

void removeLeftovers(const fs::path& dataRoot) noexcept
{
    try {
        const fs::path folder = notesFolder(dataRoot);
        std::error_code error;
        // The paths are gathered first so that removing notes does not disturb the walk through
        // the folder. A folder that does not exist sets the error and leaves the list empty.
        std::vector<fs::path> notes;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            notes.push_back(entry->path());
        }
        for (const fs::path& note : notes) {
            const int descriptor = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (descriptor < 0)
                continue;
            if (isHeld(descriptor)) {
                ::close(descriptor);
                continue;
            }
            // A note still being written when its program ended names no temporary yet.
            if (!note.filename().string().ends_with(unfinishedNote))
                removeNoted(readNote(descriptor));
            // Goes even when its text was turned down, so an unusable note is not met again at
            // every start.
            removeQuietly(note);
            ::close(descriptor);
        }
    } catch (...) {
        // Left for the next start.
    }
}

} // namespace varnolt::unfinished
