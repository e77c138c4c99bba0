#pragma once

struct sqlite3;
struct sqlite3_vfs;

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
// Limits, each one honest rather than silent:
// - No lock is ever taken the old way. When the holding descriptor cannot be made (no descriptor
//   left, a file SQLite opened before the layer), the lock fails with that reason and SQLite
//   reports it: an I/O error of the lock on the database file; on the log's shared memory SQLite
//   itself tells every failed lock as busy.
// - Only SQLite's "unix" file layer is adjusted. Should the default layer be another, or a
//   connection use another, that connection is refused (requireDescriptionLocks).
// - An install that fails part-way puts SQLite's own calls back; calls already ours are never
//   taken for SQLite's own, so a later install cannot make a call reach itself.
//
// Idempotent and thread-safe; the library calls it before it opens any file through SQLite (and at
// start-up), so no lock of the process is ever taken the old way beside the new. Returns the file
// layer it adjusted, which is also SQLite's default; throws DatabaseError when it cannot be.
sqlite3_vfs* useDescriptionLocks();

// Throws DatabaseError unless the connection's files go through the file layer that
// useDescriptionLocks adjusted.
void requireDescriptionLocks(sqlite3* db);

} // namespace varnolt::sqlite
