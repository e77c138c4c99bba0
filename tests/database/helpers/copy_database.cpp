// The other process of the unfinished-copy tests, copying a company as the app's backup does:
//   copy_database <company folder> <target> <bytes>   copies the database to <target> while no
//                                                     file may grow past <bytes>: the system kills
//                                                     it (SIGXFSZ) part-way through the copy
// Exit status 0 when the copy fitted, 2 on wrong use or an error.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "database/AppDatabase.h"
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: copy_database <company folder> <target> <bytes>\n", stderr);
        return 2;
    }
    try {
        const auto database = varnolt::AppDatabase::onDisk(argv[1]);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::stoul(argv[3]);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        database.backup(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 0;
}
