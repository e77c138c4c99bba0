// generate-company: a company of generated books under a data root, for benchmarks and trials.
//
//   generate-company --root=FOLDER [--vouchers=N | --stress] [--seed=S] [--year=YYYY]
//                    [--attachments]
//
// --stress writes the 1,000,000-voucher year. The rate goes to the error output as it goes.
// Prints the new company's id. Run varnolt-mcp or the app with VARNOLT_DATA_DIRECTORY=FOLDER to
// open it.
#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/CompanyGenerator.h"

namespace {

template <typename T>
bool number(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

int usage()
{
    std::cerr << "usage: generate-company --root=FOLDER [--vouchers=N | --stress] [--seed=S] "
                 "[--year=YYYY] [--attachments]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    varnolt::bench::GeneratorOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        bool ok = true;
        if (argument.starts_with("--root=")) {
            root = argument.substr(7);
        } else if (argument.starts_with("--vouchers=")) {
            ok = number(argument.substr(11), options.vouchers);
        } else if (argument.starts_with("--seed=")) {
            ok = number(argument.substr(7), options.seed);
        } else if (argument.starts_with("--year=")) {
            ok = number(argument.substr(7), options.year);
        } else if (argument == "--stress") {
            options.vouchers = 1'000'000;
        } else if (argument == "--attachments") {
            options.attachments = true;
        } else {
            ok = false;
        }
        if (!ok) {
            return usage();
        }
    }
    if (root.empty()) {
        return usage();
    }
    try {
        const auto company = varnolt::bench::generateCompany(root, options, &std::cerr);
        std::cout << company.id << "\n";
    } catch (const std::exception& error) {
        std::cerr << "generate-company: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
