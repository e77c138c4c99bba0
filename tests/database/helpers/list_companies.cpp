// The other process of the left-log and kept-verdict tests, as a new varnolt-mcp:
//   list_companies <data root>        lists once and prints one line per company, "<condition>
//                                     <name>", then "copies <n>": the private copies it checked
//   list_companies <data root> <id>   then opens that company and prints "refused <message>", or
//                                     "figures from the kept sums" or "figures from the lines"
//                                     for its first figure
// Exit status 2 on wrong use or an error.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "database/CompanyLibrary.h"
#include "database/internal/Access.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/CompanyFile.h"
#include "database/internal/sqlite/Pool.h"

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
    case Condition::severalNames:
        return "severalNames";
    case Condition::otherCompany:
        return "otherCompany";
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
    if (argc != 2 && argc != 3) {
        std::fputs("usage: list_companies <data root> [<company id>]\n", stderr);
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
        if (argc == 3) {
            try {
                const varnolt::AppDatabase opened = library.open(argv[2]);
                const bool trusted = varnolt::AppDatabaseAccess::writer(opened).read(
                    [](varnolt::sqlite::Connection& connection) {
                        return varnolt::bookstrust::keptSumsTrusted(connection);
                    });
                std::printf("figures from the %s\n", trusted ? "kept sums" : "lines");
            } catch (const varnolt::StoreError& error) {
                std::printf("refused %s\n", error.what());
            }
        }
        std::fflush(stdout);
        // A check this listing started is not waited for, as a program that ends does not.
        std::_Exit(0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "list_companies: %s\n", error.what());
        return 2;
    }
}
