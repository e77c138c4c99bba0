// Posts one change signal from a process of its own: notify_post <signal folder> <name>.
// Exit status 0 when the signal was written, 1 when not, 2 on wrong use.

#include <cstdio>
#include <exception>

#include "platform/ChangeNotifier.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: notify_post <folder> <name>\n", stderr);
        return 2;
    }
    try {
        return varnolt::ChangeNotifier(argv[1]).post(argv[2]) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
