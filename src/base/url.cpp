#include "base/url.hpp"

#include <charconv>
#include <utility>

#include "base/url_host.hpp"
#include "base/utf8.hpp"

namespace zm {
namespace {

constexpr int END = -1;

bool ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(int c) {
    return c >= '0' && c <= '9';
}

char lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool in_set(unsigned char c, PercentEncodeSet set) {
    using enum PercentEncodeSet;
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case c0_control:
            return false;
        case fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case special_query:
            return in_set(c, query) || c == '\'';
        case path:
            return in_set(c, query) || c == '?' || c == '`' || c == '{' || c == '}';
        case userinfo:
            return in_set(c, path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void append_encoded(std::string& out, unsigned char c, PercentEncodeSet set) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    if (!in_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out.push_back('%');
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 15]);
}

// What the parser reads: no leading or trailing controls and spaces, no tabs or line breaks
// anywhere, and well-formed UTF-8.
std::string prepared_input(std::string_view text) {
    const auto edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && edge(text.front())) text.remove_prefix(1);
    while (!text.empty() && edge(text.back())) text.remove_suffix(1);
    std::string input;
    input.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    return utf8::make_valid(input);
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
    return text.size() == 2 || std::string_view("/\\?#").find(text[2]) != std::string_view::npos;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || ascii_lower(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
    const std::string s = ascii_lower(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

}  // namespace

bool Url::is_special() const {
    return is_special_scheme(scheme_);
}

void Url::set_query(std::optional<std::string_view> query) {
    if (query) {
        query_ =
            percent_encode(*query, is_special() ? PercentEncodeSet::special_query : PercentEncodeSet::query);
    } else {
        query_.reset();
    }
    serialise();
}

void Url::serialise() {
    href_ = scheme_ + ':';
    if (host_) {
        href_ += "//";
        if (!username_.empty() || !password_.empty()) {
            href_ += username_;
            if (!password_.empty()) href_ += ':' + password_;
            href_ += '@';
        }
        href_ += *host_;
        if (port_) href_ += ':' + std::to_string(*port_);
    }
    if (!opaque_path_) {
        path_.clear();
        for (const std::string& segment : segments_) path_ += '/' + segment;
        // Without the dot a path starting with an empty segment would read as a host.
        if (!host_ && segments_.size() > 1 && segments_[0].empty()) href_ += "/.";
    }
    href_ += path_;
    if (query_) href_ += '?' + *query_;
    if (fragment_) href_ += '#' + *fragment_;
}

// The URL Standard's basic parser, state by state, without the state overrides that only the
// setters of a URL object need.
class UrlParser {
public:
    UrlParser(std::string_view text, const Url* base) : input_(prepared_input(text)), base_(base) {}

    std::expected<Url, std::string> parse() {
        const auto n = static_cast<std::ptrdiff_t>(input_.size());
        for (pointer_ = 0;; ++pointer_) {
            const int c =
                pointer_ < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]) : END;
            if (auto step = run(c); !step) return std::unexpected(step.error());
            if (pointer_ >= n) break;
        }
        url_.serialise();
        return std::move(url_);
    }

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    std::string_view remaining() const {
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
    }
    std::string_view from_pointer() const {
        return std::string_view(input_).substr(std::min(static_cast<std::size_t>(pointer_), input_.size()));
    }
    bool special() const { return url_.is_special(); }
    bool ends_authority(int c) const {
        return c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }
    void back() { --pointer_; }
    void copy_authority_of_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }
    void shorten_path() {
        auto& path = url_.segments_;
        if (url_.scheme_ == "file" && path.size() == 1 && path[0].size() == 2 && ascii_alpha(path[0][0]) &&
            path[0][1] == ':')
            return;
        if (!path.empty()) path.pop_back();
    }
    void start_query() {
        url_.query_ = "";
        state_ = State::query;
    }
    void start_fragment() {
        url_.fragment_ = "";
        state_ = State::fragment;
    }

    std::expected<void, std::string> run(int c);
    std::expected<void, std::string> run_scheme(int c);
    std::expected<void, std::string> run_authority(int c);
    std::expected<void, std::string> run_host(int c);
    std::expected<void, std::string> run_port(int c);
    void run_file(int c);
    std::expected<void, std::string> run_file_host(int c);
    void run_path(int c);

    std::string input_;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    std::ptrdiff_t pointer_ = 0;
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

std::expected<void, std::string> UrlParser::run(int c) {
    switch (state_) {
        case State::scheme_start:
            if (ascii_alpha(c)) {
                buffer_ += lower(c);
                state_ = State::scheme;
            } else {
                state_ = State::no_scheme;
                back();
            }
            return {};
        case State::scheme:
            return run_scheme(c);
        case State::no_scheme:
            if (!base_ || (base_->opaque_path_ && c != '#')) return std::unexpected("not an absolute URL");
            if (base_->opaque_path_) {
                url_.scheme_ = base_->scheme_;
                url_.opaque_path_ = true;
                url_.path_ = base_->path_;
                url_.query_ = base_->query_;
                start_fragment();
            } else {
                state_ = base_->scheme_ == "file" ? State::file : State::relative;
                back();
            }
            return {};
        case State::special_relative_or_authority:
        case State::special_authority_slashes:
            if (c == '/' && remaining().starts_with('/')) {
                state_ = State::special_authority_ignore_slashes;
                ++pointer_;
            } else {
                state_ = state_ == State::special_authority_slashes ? State::special_authority_ignore_slashes
                                                                    : State::relative;
                back();
            }
            return {};
        case State::path_or_authority:
            if (c == '/') {
                state_ = State::authority;
            } else {
                state_ = State::path;
                back();
            }
            return {};
        case State::relative:
            url_.scheme_ = base_->scheme_;
            if (c == '/' || (special() && c == '\\')) {
                state_ = State::relative_slash;
                return {};
            }
            copy_authority_of_base();
            url_.segments_ = base_->segments_;
            url_.query_ = base_->query_;
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != END) {
                url_.query_.reset();
                shorten_path();
                state_ = State::path;
                back();
            }
            return {};
        case State::relative_slash:
            if (special() && (c == '/' || c == '\\')) {
                state_ = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state_ = State::authority;
            } else {
                copy_authority_of_base();
                state_ = State::path;
                back();
            }
            return {};
        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state_ = State::authority;
                back();
            }
            return {};
        case State::authority:
            return run_authority(c);
        case State::host:
            return run_host(c);
        case State::port:
            return run_port(c);
        case State::file:
            run_file(c);
            return {};
        case State::file_slash:
            if (c == '/' || c == '\\') {
                state_ = State::file_host;
                return {};
            }
            if (base_ && base_->scheme_ == "file") {
                url_.host_ = base_->host_;
                const auto& base_path = base_->segments_;
                if (!starts_with_windows_drive_letter(from_pointer()) && !base_path.empty() &&
                    is_windows_drive_letter(base_path[0]) && base_path[0][1] == ':')
                    url_.segments_.push_back(base_path[0]);
            }
            state_ = State::path;
            back();
            return {};
        case State::file_host:
            return run_file_host(c);
        case State::path_start:
            if (special()) {
                state_ = State::path;
                if (c != '/' && c != '\\') back();
            } else if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != END) {
                state_ = State::path;
                if (c != '/') back();
            }
            return {};
        case State::path:
            run_path(c);
            return {};
        case State::opaque_path:
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != END) {
                append_encoded(url_.path_, static_cast<unsigned char>(c), PercentEncodeSet::c0_control);
            }
            return {};
        case State::query:
            if (c == '#' || c == END) {
                *url_.query_ += percent_encode(
                    buffer_, special() ? PercentEncodeSet::special_query : PercentEncodeSet::query);
                buffer_.clear();
                if (c == '#') start_fragment();
            } else {
                buffer_ += static_cast<char>(c);
            }
            return {};
        case State::fragment:
            if (c != END)
                append_encoded(*url_.fragment_, static_cast<unsigned char>(c), PercentEncodeSet::fragment);
            return {};
    }
    return {};
}

std::expected<void, std::string> UrlParser::run_scheme(int c) {
    if (ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += lower(c);
        return {};
    }
    if (c != ':') {
        // Not a scheme after all: read the whole input again as a relative reference.
        buffer_.clear();
        state_ = State::no_scheme;
        pointer_ = -1;
        return {};
    }
    url_.scheme_ = std::exchange(buffer_, {});
    if (url_.scheme_ == "file") {
        state_ = State::file;
    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
        state_ = State::special_relative_or_authority;
    } else if (special()) {
        state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
        state_ = State::path_or_authority;
        ++pointer_;
    } else {
        url_.opaque_path_ = true;
        state_ = State::opaque_path;
    }
    return {};
}

std::expected<void, std::string> UrlParser::run_authority(int c) {
    if (c == '@') {
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                           static_cast<unsigned char>(b), PercentEncodeSet::userinfo);
        }
        buffer_.clear();
    } else if (ends_authority(c)) {
        if (at_sign_seen_ && buffer_.empty()) return std::unexpected("credentials without a host");
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::host;
    } else {
        buffer_ += static_cast<char>(c);
    }
    return {};
}

std::expected<void, std::string> UrlParser::run_host(int c) {
    const bool port_follows = c == ':' && !inside_brackets_;
    if (!port_follows && !ends_authority(c)) {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
        return {};
    }
    if (buffer_.empty() && (port_follows || special())) return std::unexpected("missing host");
    auto host = parse_url_host(buffer_, !special());
    if (!host) return std::unexpected(host.error());
    url_.host_ = std::move(*host);
    buffer_.clear();
    if (port_follows) {
        state_ = State::port;
    } else {
        state_ = State::path_start;
        back();
    }
    return {};
}

std::expected<void, std::string> UrlParser::run_port(int c) {
    if (ascii_digit(c)) {
        buffer_ += static_cast<char>(c);
        return {};
    }
    if (!ends_authority(c)) return std::unexpected("invalid port");
    if (!buffer_.empty()) {
        const std::size_t digits = buffer_.find_first_not_of('0');
        const std::string_view significant =
            digits == std::string::npos ? std::string_view("0") : std::string_view(buffer_).substr(digits);
        unsigned value = 0;
        if (significant.size() > 5) return std::unexpected("port out of range");
        std::from_chars(significant.data(), significant.data() + significant.size(), value);
        if (value > 65535) return std::unexpected("port out of range");
        const auto port = static_cast<std::uint16_t>(value);
        url_.port_ = port == default_port(url_.scheme_) ? std::nullopt : std::optional(port);
        buffer_.clear();
    }
    state_ = State::path_start;
    back();
    return {};
}

void UrlParser::run_file(int c) {
    url_.scheme_ = "file";
    url_.host_ = "";
    if (c == '/' || c == '\\') {
        state_ = State::file_slash;
        return;
    }
    if (!base_ || base_->scheme_ != "file") {
        state_ = State::path;
        back();
        return;
    }
    url_.host_ = base_->host_;
    url_.segments_ = base_->segments_;
    url_.query_ = base_->query_;
    if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c != END) {
        url_.query_.reset();
        if (starts_with_windows_drive_letter(from_pointer())) {
            url_.segments_.clear();
        } else {
            shorten_path();
        }
        state_ = State::path;
        back();
    }
}

std::expected<void, std::string> UrlParser::run_file_host(int c) {
    if (!(c == END || c == '/' || c == '\\' || c == '?' || c == '#')) {
        buffer_ += static_cast<char>(c);
        return {};
    }
    back();
    if (is_windows_drive_letter(buffer_)) {
        // The drive letter stays in the buffer: it is the path's first segment.
        state_ = State::path;
        return {};
    }
    if (buffer_.empty()) {
        url_.host_ = "";
    } else {
        auto host = parse_url_host(buffer_, false);
        if (!host) return std::unexpected(host.error());
        url_.host_ = *host == "localhost" ? std::string() : std::move(*host);
        buffer_.clear();
    }
    state_ = State::path_start;
    return {};
}

void UrlParser::run_path(int c) {
    const bool slash = c == '/' || (special() && c == '\\');
    if (!(slash || c == END || c == '?' || c == '#')) {
        append_encoded(buffer_, static_cast<unsigned char>(c), PercentEncodeSet::path);
        return;
    }
    if (is_double_dot(buffer_)) {
        shorten_path();
        if (!slash) url_.segments_.emplace_back();
    } else if (is_single_dot(buffer_)) {
        if (!slash) url_.segments_.emplace_back();
    } else {
        if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(buffer_))
            buffer_[1] = ':';
        url_.segments_.push_back(buffer_);
    }
    buffer_.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
}

std::expected<Url, std::string> parse_web_url(std::string_view text, const Url* base) {
    return UrlParser(text, base).parse();
}

std::string percent_encode(std::string_view text, PercentEncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) append_encoded(out, c, set);
    return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
    const auto hex_value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_as_space && text[i] == '+' ? ' ' : text[i]);
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string web_origin(const Url& url) {
    if (url.host().empty()) return {};
    std::string origin = url.scheme() + "://" + ascii_lower(url.host());
    if (const auto port = url.port()) origin += ":" + std::to_string(*port);
    return origin;
}

}  // namespace zm
