#include "sim/harness.hpp"

#include <chrono>

#include "base/url.hpp"
#include "desktop/startup.hpp"

namespace zm::sim {
namespace {

constexpr auto REPLY_WAIT_AT_QUIT = std::chrono::seconds(10);

shell::Paths harness_paths(const HarnessOptions& options) {
    shell::Paths paths;
    if (options.data_dir) {
        paths.data_dir = *options.data_dir;
        paths.local_data_dir = *options.data_dir / "local";
    }
    return paths;
}

}  // namespace

std::map<std::string, Operation>& operations() {
    static std::map<std::string, Operation> table;
    return table;
}

std::vector<std::string> start_links(const std::vector<std::string>& argv) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < argv.size(); ++i)
        if (ascii_lower(argv[i].substr(0, 7)) == "zolmar:") links.push_back(argv[i]);
    return links;
}

Harness::Harness(HarnessOptions options, std::ostream& out)
    : output_(out), desktop_(&output_, start_links(options.argv)) {
    app_ = desktop::build_application(desktop_.services(harness_paths(options), options.argv), desktop_.platform());
}

Harness::~Harness() {
    // Tasks may still hold the app; stop them before the simulated desktop goes away.
    if (app_) app_->runtime().stop();
}

int Harness::run(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto op = parse_json(line);
        if (!op) {
            error("bad_json: " + op.error());
            continue;
        }
        if (!op->is_object() || !op->contains("op") || !(*op)["op"].is_string()) {
            error("an operation is an object with a string \"op\"");
            continue;
        }
        const std::string& name = (*op)["op"].get_ref<const std::string&>();
        if (name == "quit") break;
        const auto it = operations().find(name);
        if (it == operations().end()) {
            error("unknown op \"" + name + "\"");
            continue;
        }
        if (auto done = it->second(*this, *op); !done) error(name + ": " + done.error());
    }
    wait_for_replies();
    desktop_.loop.drain();
    return 0;
}

void Harness::expect_reply() {
    std::lock_guard lock(pending_mutex_);
    ++pending_;
}

void Harness::reply_arrived() {
    std::lock_guard lock(pending_mutex_);
    if (--pending_ == 0) pending_done_.notify_all();
}

void Harness::error(const std::string& text) { output_.line(dump(OrderedJson{{"ev", "error"}, {"error", text}})); }

void Harness::wait_for_replies() {
    std::unique_lock lock(pending_mutex_);
    pending_done_.wait_for(lock, REPLY_WAIT_AT_QUIT, [&] { return pending_ == 0; });
}

}  // namespace zm::sim
