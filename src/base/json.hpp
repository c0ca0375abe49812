#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zm {

// Objects built at run time: keys come out sorted.
using Json = nlohmann::json;
// Records whose fields are written in their declared order.
using OrderedJson = nlohmann::ordered_json;

// Compact (indent < 0) or indented text; invalid UTF-8 in strings becomes U+FFFD, never an exception.
std::string dump(const Json& value, int indent = -1);
std::string dump(const OrderedJson& value, int indent = -1);
// Appends the compact text of value to out, without a string of its own.
void append_json(std::string& out, const Json& value);
void append_json(std::string& out, const OrderedJson& value);

// JSON text that is also safe inside a script: U+2028 and U+2029 are escaped, which JSON allows
// but older script grammars do not.
std::string to_script_literal(const Json& value);
std::string to_script_literal(const OrderedJson& value);

// A 32-bit float as the double whose shortest decimal form is the float's own, so that JSON
// carries 0.292 rather than 0.29199999570846558.
double float_for_json(float value);

// Every read below refuses text that nests deeper than MAX_JSON_DEPTH (base/json_depth.hpp) with
// "nested deeper than 64 levels", before it builds anything.

// Lenient read (the library's own rules: a repeated key keeps its last value). The error text is
// the reader's message.
std::expected<Json, std::string> parse_json(std::string_view text);
// The same read into a value that is used again from one message to the next: a flat object with
// the same keys as the flat object it holds has its values written over in place, with no member
// made or freed (a string slot allocates only to grow); anything else, repeated keys included, is
// built anew. On failure `into` holds null.
std::expected<void, std::string> parse_json_into(Json& into, std::string_view text);
// Whether a value is one that parse_json_into can write the next message over in place: a flat
// object of a few members. Any other value is better let go than kept for the next message.
bool reusable_in_place(const Json& value);

struct StrictOptions {
    bool refuse_duplicate_keys = true;
};

// Strict read for records that must refuse what the lenient read would quietly accept: a key
// repeated within one object is an error ("duplicate key \"k\""), and numbers keep their kind
// (integer, unsigned or float), so 600.5 never passes as a whole number. Trailing text, trailing
// commas and comments are errors as in the lenient read.
std::expected<Json, std::string> parse_json_strict(std::string_view text, StrictOptions options = {});

}  // namespace zm
