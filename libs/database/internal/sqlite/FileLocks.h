#pragma once

namespace varnolt::sqlite {

// Makes every lock SQLite takes in this process an open-file-description lock on one descriptor per
// file that this layer keeps while SQLite has the file open.
//
// SQLite's own POSIX locks belong to the process, and closing any descriptor of a file drops all of
// them, whoever opened it: a file dialog that reads a company's files to learn their type, a
// thumbnailer, any library. Another program then believes it is the last one on the file and
// deletes the log under us. Locks on a description of our own survive every other open and close
// in the process, and still conflict with other programs' POSIX locks as SQLite needs.
//
// Idempotent and thread-safe; the library calls it before it opens any file through SQLite (and at
// start-up), so no lock of the process is ever taken the old way beside the new.
void useDescriptionLocks();

} // namespace varnolt::sqlite
