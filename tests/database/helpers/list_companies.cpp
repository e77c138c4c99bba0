// The other process of the left-log tests, listing the companies as a new varnolt-mcp does:
//   list_companies <data root>   lists once and prints one line per company, "<condition>
//                                <name>", then "copies <n>": the private copies it checked
// Exit status 2 on wrong use or an error.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "database/CompanyLibrary.h"
#include "database/internal/CompanyFile.h"

namespace {

const char* conditionName(varnolt::CompanyLibrary::Entry::Condition condition)
{
    using Condition = varnolt::CompanyLibrary::Entry::Condition;
    switch (condition) {
    case Condition::readable:
        return "readable";
    case Condition::damaged:
        return "damaged";
    case Condition::unreadable:
        return "unreadable";
    case Condition::unreadableNow:
        return "unreadableNow";
    case Condition::beingChecked:
        return "beingChecked";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: list_companies <data root>\n", stderr);
        return 2;
    }
    try {
        const varnolt::CompanyLibrary library{argv[1]};
        for (const auto& entry : library.entries()) {
            std::printf(
                "%s %s\n", conditionName(entry.condition), entry.name.value_or("-").c_str());
        }
        std::printf("copies %llu\n",
                    static_cast<unsigned long long>(varnolt::companyfile::copiesChecked()));
        std::fflush(stdout);
        // A check this listing started is not waited for, as a program that ends does not.
        std::_Exit(0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "list_companies: %s\n", error.what());
        return 2;
    }
}
