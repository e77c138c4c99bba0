/*
 * Ties the reports made to sqlite::Pool to object lifetimes, so that leaving a scope by return or
 * by exception still ends what was begun.
 */
#include "database/HandedOverWrite.h"

#include "database/internal/sqlite/Pool.h"

namespace varnolt {

HandedOverWrite::HandedOverWrite() noexcept
{
    sqlite::Pool::handOverWrite();
}

HandedOverWrite::~HandedOverWrite()
{
    end();
}

void HandedOverWrite::end() noexcept
{
    // The exchange lets only the first call through: once Running has ended the write, the owner's
    // destructor reports nothing more.
    if (!m_ended.exchange(true)) {
        sqlite::Pool::handedOverWriteEnded();
    }
}

HandedOverWrite::Running::Running(HandedOverWrite& write) noexcept
    : m_write(write)
{
    sqlite::Pool::runningHandedOverWrite(true);
}

HandedOverWrite::Running::~Running()
{
    sqlite::Pool::runningHandedOverWrite(false);
    m_write.end();
}

UpkeepWrites::UpkeepWrites() noexcept
{
    sqlite::Pool::runningUpkeep(true);
}

UpkeepWrites::~UpkeepWrites()
{
    sqlite::Pool::runningUpkeep(false);
}

} // namespace varnolt
