#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/fatal.hpp"

namespace zm::shell {

// The subsystems' process-wide states, registered once before the application is built and
// looked up by type from then on. The shell keeps them without knowing what they are, so a
// subsystem's state is seen only by the code that asks for it by name.
class ManagedStates {
public:
    // One state of each type; registering a type twice is a fault of the program.
    template <class State>
    void add(std::shared_ptr<State> state) {
        static_assert(!std::is_const_v<State>,
                      "a managed state is registered as itself, not as a const view");
        if (find(key<State>())) fatal("managed state registered twice: " + type_name(typeid(State)));
        entries_.push_back({key<State>(), std::move(state)});
    }

    // A type that was never registered is a fault of the program.
    template <class State>
    State& get() const {
        return *static_cast<State*>(require<State>().get());
    }

    // For a thread that must keep the state alive after it has let go of the application.
    template <class State>
    std::shared_ptr<State> owner() const {
        return std::static_pointer_cast<State>(require<State>());
    }

private:
    using Key = const void*;
    // The type's name as written in the source, for the fault's message.
    static std::string type_name(const std::type_info& type);
    // One address per type in the program: a few pointer comparisons, no names compared. The
    // byte is writable so that no linker folds the tags of two types into one.
    template <class State>
    struct Tag {
        static inline char id = 0;
    };
    template <class State>
    static Key key() {
        return &Tag<std::remove_cv_t<State>>::id;
    }

    const std::shared_ptr<void>* find(Key key) const {
        for (const auto& entry : entries_)
            if (entry.key == key) return &entry.state;
        return nullptr;
    }
    template <class State>
    const std::shared_ptr<void>& require() const {
        const auto* state = find(key<State>());
        if (!state) fatal("managed state asked for before it was registered: " + type_name(typeid(State)));
        return *state;
    }

    struct Entry {
        Key key;
        std::shared_ptr<void> state;
    };
    std::vector<Entry> entries_;
};

}  // namespace zm::shell
