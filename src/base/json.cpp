#include "base/json.hpp"

#include "base/json_depth.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zm {

namespace {

template <typename Number>
void append_number(std::string& out, Number value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

template <typename BasicJson>
std::string library_dump(const BasicJson& value, int indent) {
    // Strings can carry bytes straight from the OS or a page; a throw here would take down
    // whatever reply or save was being written, so bad sequences are replaced instead.
    return value.dump(indent, ' ', false, BasicJson::error_handler_t::replace);
}

// Printable ASCII other than the quote and the backslash: read and written as it is, with
// nothing to escape and no UTF-8 to check.
constexpr bool is_plain_char(char c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

bool is_plain_text(std::string_view text) {
    return std::ranges::all_of(text, is_plain_char);
}

// Writes the scalars a reply is mostly made of (literals, whole numbers, plain strings) exactly
// as the library would, without the cost the library has for every text it starts (a buffer
// filled with blanks for indenting, a locale query, a shared adapter); false for anything else.
template <typename BasicJson>
bool append_plain_scalar(std::string& out, const BasicJson& value) {
    switch (value.type()) {
        case nlohmann::detail::value_t::null:
            out += "null";
            return true;
        case nlohmann::detail::value_t::boolean:
            out += value.template get<bool>() ? "true" : "false";
            return true;
        case nlohmann::detail::value_t::number_integer:
            append_number(out, value.template get<std::int64_t>());
            return true;
        case nlohmann::detail::value_t::number_unsigned:
            append_number(out, value.template get<std::uint64_t>());
            return true;
        case nlohmann::detail::value_t::string: {
            const auto& text = value.template get_ref<const typename BasicJson::string_t&>();
            if (!is_plain_text(text)) return false;
            out += '"';
            out += text;
            out += '"';
            return true;
        }
        default:
            return false;
    }
}

// A plain scalar, or an object or array of plain scalars under plain keys; false at the first
// thing that is not.
template <typename BasicJson>
bool append_flat(std::string& out, const BasicJson& value) {
    if (value.is_object()) {
        out += '{';
        for (bool first = true;
             const auto& [key, member] : value.template get_ref<const typename BasicJson::object_t&>()) {
            if (!std::exchange(first, false)) out += ',';
            if (!is_plain_text(key)) return false;
            out += '"';
            out += key;
            out += "\":";
            if (!append_plain_scalar(out, member)) return false;
        }
        out += '}';
        return true;
    }
    if (value.is_array()) {
        out += '[';
        for (bool first = true; const BasicJson& member : value) {
            if (!std::exchange(first, false)) out += ',';
            if (!append_plain_scalar(out, member)) return false;
        }
        out += ']';
        return true;
    }
    return append_plain_scalar(out, value);
}

// Flat values, the most common kind by far, are written here; anything else by the library,
// whole, so that its text is the library's in every case.
template <typename BasicJson>
void append_compact(std::string& out, const BasicJson& value) {
    const std::size_t start = out.size();
    if (append_flat(out, value)) return;
    out.resize(start);
    out += library_dump(value, -1);
}

template <typename BasicJson>
std::string dump_value(const BasicJson& value, int indent) {
    if (indent >= 0) return library_dump(value, indent);
    std::string out;
    append_compact(out, value);
    return out;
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
// it appears (the library's own builder silently keeps the last one), and so that text nesting
// deeper than MAX_JSON_DEPTH is refused at the first level too many: the reader itself keeps its
// open levels without recursion, so nothing deep is ever built.
template <typename BasicJson>
class ValueBuilder {
public:
    using number_integer_t = typename BasicJson::number_integer_t;
    using number_unsigned_t = typename BasicJson::number_unsigned_t;
    using number_float_t = typename BasicJson::number_float_t;
    using string_t = typename BasicJson::string_t;
    using binary_t = typename BasicJson::binary_t;

    explicit ValueBuilder(StrictOptions options) : options_(options) {}

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool value) { return put(value) != nullptr; }
    bool number_integer(number_integer_t value) { return put(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
    bool number_float(number_float_t value, const string_t& /*text*/) { return put(value) != nullptr; }
    bool string(string_t& value) { return put(std::move(value)) != nullptr; }
    bool binary(binary_t& value) { return put(BasicJson::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t /*elements*/) { return open(BasicJson::value_t::object); }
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
    bool start_array(std::size_t /*elements*/) { return open(BasicJson::value_t::array); }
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
    bool open(typename BasicJson::value_t kind) {
        if (open_.size() == MAX_JSON_DEPTH) {
            error_ = "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
            return false;
        }
        open_.push_back(put(kind));
        return true;
    }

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
    ValueBuilder<BasicJson> builder(options);
    if (!BasicJson::sax_parse(text.data(), text.data() + text.size(), &builder)) {
        return std::unexpected(builder.error());
    }
    return builder.take_root();
}

// More than any message of the phone's has; a bigger object goes to the general reader.
constexpr std::size_t MAX_FLAT_MEMBERS = 16;

// The messages that arrive most often (a phone's pointer moves, its keys) are one flat object
// of plain keys, short ASCII strings, whole numbers and literals. This reads exactly that shape,
// to exactly the value the general reader makes of it, in a fraction of its time; anything else
// (nesting, escapes, other bytes, fractions, numbers out of range, errors, more members than it
// keeps) is left to the general reader by answering false.
class FlatObjectReader {
public:
    explicit FlatObjectReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // Reads the members, pointing into the text: nothing is stored yet.
    bool read() {
        if (!take('{')) return false;
        if (!take('}')) {
            do {
                if (count_ == members_.size()) return false;
                Member& member = members_[count_++];
                const std::optional<std::string_view> key = plain_string();
                if (!key || !take(':') || !scalar(member.value)) return false;
                member.key = *key;
            } while (take(','));
            if (!take('}')) return false;
        }
        skip_blanks();
        return at_ == end_;
    }

    Json object() const {
        Json built = Json::object();
        auto& out = built.get_ref<Json::object_t&>();
        // A repeated key keeps its last value, as the general reader does.
        for (const Member& member : members()) store(member.value, out[std::string(member.key)]);
        return built;
    }

    // A finger dragging on the phone sends the same keys message after message: their values
    // are written over the last message's, with no member made or freed. Anything else is built
    // anew.
    void store_in(Json& into) const {
        if (!overwrite(into)) into = object();
    }

private:
    using Scalar = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, std::string_view>;
    struct Member {
        std::string_view key;
        Scalar value;
    };

    std::span<const Member> members() const { return {members_.data(), count_}; }

    bool overwrite(Json& into) const {
        if (!into.is_object() || into.size() != count_) return false;
        for (std::size_t i = 0; i < count_; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (members_[i].key == members_[j].key) return false;
        // Distinct keys, as many as there are members: all found means the same keys.
        auto& held = into.get_ref<Json::object_t&>();
        std::array<Json*, MAX_FLAT_MEMBERS> slots;
        for (std::size_t i = 0; i < count_; ++i) {
            const auto found = held.find(members_[i].key);
            if (found == held.end()) return false;
            slots[i] = &found->second;
        }
        for (std::size_t i = 0; i < count_; ++i) store(members_[i].value, *slots[i]);
        return true;
    }

    static void store(const Scalar& value, Json& slot) {
        std::visit(
            [&slot](auto scalar) {
                if constexpr (!std::is_same_v<decltype(scalar), std::string_view>) {
                    slot = scalar;
                } else if (slot.is_string()) {
                    // Kept as a string: its room is used again.
                    slot.get_ref<std::string&>().assign(scalar);
                } else {
                    slot = std::string(scalar);
                }
            },
            value);
    }

    void skip_blanks() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }
    bool take(char c) {
        skip_blanks();
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }
    bool take_word(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    // Printable ASCII only: no escapes, no control characters, nothing to check as UTF-8.
    std::optional<std::string_view> plain_string() {
        if (!take('"')) return std::nullopt;
        const char* start = at_;
        while (at_ != end_ && *at_ != '"') {
            if (!is_plain_char(*at_)) return std::nullopt;
            ++at_;
        }
        if (at_ == end_) return std::nullopt;
        return std::string_view(start, at_++);
    }
    // False when the value is not a scalar this reader takes.
    bool scalar(Scalar& value) {
        skip_blanks();
        if (at_ == end_) return false;
        switch (*at_) {
            case '"': {
                const auto text = plain_string();
                if (text) value = *text;
                return text.has_value();
            }
            case 't':
                return literal("true", true, value);
            case 'f':
                return literal("false", false, value);
            case 'n':
                return literal("null", nullptr, value);
            default:
                return whole_number(value);
        }
    }
    template <typename Value>
    bool literal(std::string_view word, Value literal, Scalar& value) {
        if (!take_word(word)) return false;
        value = literal;
        return true;
    }
    // The general reader's kinds: unsigned when there is no minus sign, else signed.
    bool whole_number(Scalar& value) {
        const char* start = at_;
        const bool negative = at_ != end_ && *at_ == '-';
        const char* digits = at_ + (negative ? 1 : 0);
        const char* stop = digits;
        while (stop != end_ && *stop >= '0' && *stop <= '9') ++stop;
        // Leading zeros are an error and fractions or exponents a float: the general reader's.
        if (stop == digits || (*digits == '0' && stop - digits > 1)) return false;
        if (stop != end_ && (*stop == '.' || *stop == 'e' || *stop == 'E')) return false;
        at_ = stop;
        // Out of range becomes a float there.
        return negative ? read_number<std::int64_t>(start, stop, value)
                        : read_number<std::uint64_t>(start, stop, value);
    }
    template <typename Number>
    static bool read_number(const char* start, const char* stop, Scalar& value) {
        Number number = 0;
        if (std::from_chars(start, stop, number).ec != std::errc{}) return false;
        value = number;
        return true;
    }

    const char* at_;
    const char* end_;
    std::array<Member, MAX_FLAT_MEMBERS> members_;
    std::size_t count_ = 0;
};

std::expected<Json, std::string> parse_general(std::string_view text) {
    return parse_strict<Json>(text, {.refuse_duplicate_keys = false});
}

}  // namespace

std::string dump(const Json& value, int indent) {
    return dump_value(value, indent);
}
std::string dump(const OrderedJson& value, int indent) {
    return dump_value(value, indent);
}

void append_json(std::string& out, const Json& value) {
    append_compact(out, value);
}
void append_json(std::string& out, const OrderedJson& value) {
    append_compact(out, value);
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
    if (FlatObjectReader flat(text); flat.read()) return flat.object();
    return parse_general(text);
}

bool reusable_in_place(const Json& value) {
    return value.is_object() && value.size() <= MAX_FLAT_MEMBERS &&
           std::ranges::none_of(value, [](const Json& member) { return member.is_structured(); });
}

std::expected<void, std::string> parse_json_into(Json& into, std::string_view text) {
    if (FlatObjectReader flat(text); flat.read()) {
        flat.store_in(into);
        return {};
    }
    auto read = parse_general(text);
    if (!read) {
        into = nullptr;
        return std::unexpected(std::move(read.error()));
    }
    into = std::move(*read);
    return {};
}

std::expected<Json, std::string> parse_json_strict(std::string_view text, StrictOptions options) {
    return parse_strict<Json>(text, options);
}

}  // namespace zm
