#pragma once

#include <chrono>

// The end of a program that must go when it is asked to, whatever still runs: a check of the
// books, a write waiting for another program's lock, a document being read.
namespace varnolt::ProcessEnd {

// From now on the process ends with `status` within `within`: what is still at work then is cut
// off (_exit), without the destructors of what it holds. SQLite makes a write cut off before its
// commit as if it had never begun, and our children are killed first (BoundedProgram::stopAll).
// The caller goes on with its orderly end meanwhile, which usually ends the process sooner.
void endWithin(std::chrono::milliseconds within, int status);

// Ends the process with `status` at once, as the deadline above would: for a caller whose
// orderly part of the end is done while work it need not wait for still runs.
[[noreturn]] void endNow(int status);

} // namespace varnolt::ProcessEnd
