#include "base/json.hpp"

#include <charconv>
#include <utility>
#include <vector>

namespace zm {

namespace {

template <typename BasicJson>
std::string dump_value(const BasicJson& value, int indent) {
    // Strings can carry bytes straight from the OS or a page; a throw here would take down
    // whatever reply or save was being written, so bad sequences are replaced instead.
    return value.dump(indent, ' ', false, BasicJson::error_handler_t::replace);
}

template <typename BasicJson>
std::string script_literal(const BasicJson& value) {
    std::string text = dump_value(value, -1);
    // The dump is valid UTF-8, so E2 80 A8/A9 can only be U+2028/U+2029 themselves.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Builds the value from the reader's events so that a repeated key can be refused at the point
// it appears; the library's own builder silently keeps the last one.
template <typename BasicJson>
class StrictBuilder {
public:
    using number_integer_t = typename BasicJson::number_integer_t;
    using number_unsigned_t = typename BasicJson::number_unsigned_t;
    using number_float_t = typename BasicJson::number_float_t;
    using string_t = typename BasicJson::string_t;
    using binary_t = typename BasicJson::binary_t;

    explicit StrictBuilder(StrictOptions options) : options_(options) {}

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool value) { return put(value) != nullptr; }
    bool number_integer(number_integer_t value) { return put(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
    bool number_float(number_float_t value, const string_t& /*text*/) { return put(value) != nullptr; }
    bool string(string_t& value) { return put(std::move(value)) != nullptr; }
    bool binary(binary_t& value) { return put(BasicJson::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t /*elements*/) {
        open_.push_back(put(BasicJson::value_t::object));
        return true;
    }
    bool key(string_t& name) {
        BasicJson& object = *open_.back();
        if (options_.refuse_duplicate_keys && object.contains(name)) {
            error_ = "duplicate key \"" + name + "\"";
            return false;
        }
        slot_ = &object[std::move(name)];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*elements*/) {
        open_.push_back(put(BasicJson::value_t::array));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const typename BasicJson::exception& error) {
        error_ = error.what();
        return false;
    }

    BasicJson take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    // Places a finished or newly opened value where the reader is and returns its address, which
    // stays valid while it is open: nothing is added to its parent until it is closed.
    template <typename Value>
    BasicJson* put(Value&& value) {
        if (open_.empty()) {
            root_ = BasicJson(std::forward<Value>(value));
            return &root_;
        }
        BasicJson& parent = *open_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::forward<Value>(value));
            return &parent.back();
        }
        *slot_ = BasicJson(std::forward<Value>(value));
        return slot_;
    }

    StrictOptions options_;
    BasicJson root_;
    std::vector<BasicJson*> open_;
    BasicJson* slot_ = nullptr;
    std::string error_;
};

template <typename BasicJson>
std::expected<BasicJson, std::string> parse_strict(std::string_view text, StrictOptions options) {
    StrictBuilder<BasicJson> builder(options);
    if (!BasicJson::sax_parse(text.data(), text.data() + text.size(), &builder)) {
        return std::unexpected(builder.error());
    }
    return builder.take_root();
}

}  // namespace

std::string dump(const Json& value, int indent) {
    return dump_value(value, indent);
}
std::string dump(const OrderedJson& value, int indent) {
    return dump_value(value, indent);
}

std::string to_script_literal(const Json& value) {
    return script_literal(value);
}
std::string to_script_literal(const OrderedJson& value) {
    return script_literal(value);
}

double float_for_json(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double wide = value;
    (void)std::from_chars(text, written.ptr, wide);
    return wide;
}

std::expected<Json, std::string> parse_json(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<Json, std::string> parse_json_strict(std::string_view text, StrictOptions options) {
    return parse_strict<Json>(text, options);
}

std::expected<OrderedJson, std::string> parse_ordered_json_strict(std::string_view text,
                                                                  StrictOptions options) {
    return parse_strict<OrderedJson>(text, options);
}

}  // namespace zm
