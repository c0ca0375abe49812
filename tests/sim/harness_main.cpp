// zolmar-sim: the program's core on the simulated desktop, driven by JSON lines on stdin.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/json.hpp"
#include "sim/harness.hpp"

int main(int argc, char** argv) {
    zm::sim::HarnessOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--data-dir") == 0 && has_value) {
            options.data_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--argv") == 0 && has_value) {
            auto list = zm::parse_json(argv[++i]);
            if (!list || !list->is_array() ||
                !std::ranges::all_of(*list, [](const zm::Json& a) { return a.is_string(); })) {
                std::cerr << "--argv needs a JSON array of strings\n";
                return 2;
            }
            options.argv = list->get<std::vector<std::string>>();
        } else if (std::strcmp(argv[i], "--desktop") == 0 && has_value) {
            auto conditions = zm::parse_json(argv[++i]);
            if (!conditions) {
                std::cerr << "--desktop needs a JSON object\n";
                return 2;
            }
            options.desktop = std::move(*conditions);
        } else if (std::strcmp(argv[i], "--platform") == 0 && has_value &&
                   (std::strcmp(argv[i + 1], "sim") == 0 || std::strcmp(argv[i + 1], "linux") == 0)) {
            options.platform = argv[++i];
        } else if (std::strcmp(argv[i], "--power") == 0 && has_value &&
                   (std::strcmp(argv[i + 1], "sim") == 0 || std::strcmp(argv[i + 1], "logind") == 0)) {
            options.power = argv[++i];
        } else if (std::strcmp(argv[i], "--update-feed") == 0 && has_value) {
            options.update_feed = argv[++i];
        } else if (std::strcmp(argv[i], "--update-key") == 0 && has_value) {
            options.update_key = argv[++i];
        } else if (std::strcmp(argv[i], "--curtain") == 0 && has_value &&
                   (std::strcmp(argv[i + 1], "unsupported") == 0 || std::strcmp(argv[i + 1], "test") == 0)) {
            options.curtain = argv[++i];
        } else {
            std::cerr
                << "usage: zolmar-sim [--data-dir DIR] [--argv JSON-array] [--desktop JSON-object]"
                   " [--platform sim|linux] [--power sim|logind] [--update-feed URL] [--update-key BASE64]"
                   " [--curtain unsupported|test]\n";
            return 2;
        }
    }
    // Never destroyed: the program's detached threads (a session's kill-chord watcher, say) may
    // still use the simulated desktop, so the harness ends as the program does, with _Exit.
    auto* harness = new zm::sim::Harness(std::move(options), std::cout);
    const int code = harness->run(std::cin);
    harness->output().close();
    std::fflush(nullptr);
    std::_Exit(code);
}
