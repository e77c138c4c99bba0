#include "features/Support/WindowContext.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace varnolt {

AppDatabase WindowContext::defaultDatabase()
{
    static const AppDatabase shared = [] {
        try {
            return AppDatabase::inMemory();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Varnolt: %s\n", error.what());
            std::abort();
        }
    }();
    return shared;
}

} // namespace varnolt
