#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace zm::platform {
namespace {

struct Job {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* arg) {
    auto* job = static_cast<Job*>(arg);
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
    job->body();
    return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                     std::function<void()> f) {
    Job job{name, std::move(f)};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::strerror(rc));
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::strerror(rc));
    if (rc = pthread_join(thread, nullptr); rc != 0) return std::unexpected(std::strerror(rc));
    return {};
}

}  // namespace zm::platform
