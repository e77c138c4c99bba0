#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/stat.h>

// The files of this process's own books: the company databases under the data roots it serves
// and every file an SQLite connection of this process has open, each with its -wal, -shm and
// -journal. No file a caller names is read, and no file the user chooses is written, when it is
// one of them (readCallerFile, SaveTarget.h): the books are SQLite's alone.
namespace varnolt::ownfiles {

// Keeps a database file among this process's own files while it lives: one per SQLite
// connection. Movable, not copyable; an empty one keeps nothing.
class Registration
{
public:
    Registration() = default;
    // `file` as SQLite names it (absolute); empty for a database without a file.
    explicit Registration(const std::string& file);
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

private:
    std::uint64_t m_key = 0;
};

// Counts the company database of every folder in `companies` and the one directly in `root`
// (the older one-company layout) among this process's own files, from now until it ends.
void addLibrary(const std::filesystem::path& root, const std::filesystem::path& companies);

// Whether the file `target` describes (stat() of it, links followed), found at `resolved` (its
// path with every link followed), is one of this process's own files: by device and inode, and
// by name for a -wal, -shm or -journal beside a company database.
[[nodiscard]] bool isOwnFile(const struct stat& target, const std::filesystem::path& resolved);

// Whether the folder `resolved` (every link followed) is, or lies inside, a folder of this
// process's books: the library of companies (each company's folder, its "Underlag" and "Backups"),
// a data root that is itself a company's folder, the data root's ".kontroll" and ".kopior", and the
// folder of every company database this process has open.
[[nodiscard]] bool isOwnFolder(const std::filesystem::path& resolved);

// Whether `resolved` names a -wal, -shm or -journal in a folder that holds a company database.
[[nodiscard]] bool isCompanionOfACompany(const std::filesystem::path& resolved);

} // namespace varnolt::ownfiles
