#include "presence/classify.hpp"

#include <algorithm>
#include <vector>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "presence/catalogs.hpp"
#include "presence/text.hpp"

namespace zm::presence {
namespace {

constexpr std::string_view EXE_SUFFIX = ".exe";
// Unreal Engine's packaged games carry these endings.
constexpr std::string_view SHIPPING_SUFFIXES[] = {"-win64-shipping.exe", "-win32-shipping.exe"};

std::string_view without_exe(std::string_view name) {
    if (name.ends_with(EXE_SUFFIX)) name.remove_suffix(EXE_SUFFIX.size());
    return name;
}

bool is_shipping_build(std::string_view exe) {
    return std::ranges::any_of(SHIPPING_SUFFIXES, [&](std::string_view s) { return exe.ends_with(s); });
}

// Installers, runtimes and the operating system name themselves rather than the program. The
// system's own files write their name with trade marks between the words, which the match
// looks through.
bool is_useful_product_name(std::string_view product) {
    if (product.empty()) return false;
    const std::string lower = ascii_lower(product);
    std::string unmarked = lower;
    for (const std::string_view mark : {"\u00AE", "\u2122"})
        for (auto at = unmarked.find(mark); at != std::string::npos; at = unmarked.find(mark))
            unmarked.erase(at, mark.size());
    return unmarked.find("windows operating system") == std::string::npos && lower != "electron" &&
           lower != "bootstrap" && !lower.ends_with(EXE_SUFFIX);
}

// "my_cool-game-win64-shipping.exe" reads as "My cool game".
std::string name_from_exe(std::string_view exe) {
    std::string_view stem = exe;
    for (const std::string_view suffix : {SHIPPING_SUFFIXES[0], SHIPPING_SUFFIXES[1], EXE_SUFFIX}) {
        if (stem.ends_with(suffix)) {
            stem.remove_suffix(suffix.size());
            break;
        }
    }
    std::string spaced(stem);
    std::ranges::replace(spaced, '_', ' ');
    std::ranges::replace(spaced, '-', ' ');
    const std::string cleaned = clean_text(spaced, LABEL_MAX);
    if (cleaned.empty()) return cleaned;
    const auto first = utf8::clip(cleaned, 1);
    return to_upper_full(first) + cleaned.substr(first.size());
}

struct PrefixRule {
    std::string_view prefix;
    std::string_view name;
};
constexpr PrefixRule PREFIX_RULES[] = {
    {"godot", "Godot Engine"},
    {"gimp-", "GIMP"},
    {"ableton live", "Ableton Live"},
};

}  // namespace

AppClassification classify_app(const ProgramFacts& program, std::span<const CustomAppRule> rules) {
    const std::string exe = normalize_exe(program.exe);

    // Only the first rule for the exe counts; an unusable one falls through to the catalogs.
    if (const auto rule = std::ranges::find(rules, exe, &CustomAppRule::exe); rule != rules.end()) {
        const auto kind = normalize_kind(rule->kind);
        std::string name = clean_text(rule->label, LABEL_MAX);
        if (kind && !name.empty()) return {std::string(*kind), std::move(name), true};
    }
    if (const auto name = catalog_name(game_catalog(), exe)) return {"game", std::string(*name), true};
    if (exe == "javaw.exe" && ascii_lower(program.title).find("minecraft") != std::string::npos)
        return {"game", "Minecraft", true};
    if (const auto name = catalog_name(app_catalog(), exe)) return {"app", std::string(*name), true};
    if (exe.ends_with(EXE_SUFFIX)) {
        for (const auto& rule : PREFIX_RULES)
            if (exe.starts_with(rule.prefix)) return {"app", std::string(rule.name), true};
    }
    if (const auto name = catalog_name(media_player_catalog(), exe))
        return {"media", std::string(*name), true};
    if (const auto name = lookup_browser(exe)) return {"app", std::string(*name), false};

    std::string kind = is_shipping_build(exe) ? "game" : "app";
    std::string product = clean_text(program.product_name, LABEL_MAX);
    if (is_useful_product_name(product)) return {std::move(kind), std::move(product), false};
    return {std::move(kind), name_from_exe(exe), false};
}

std::optional<std::string_view> lookup_browser(std::string_view exe) {
    return catalog_name(browser_catalog(), exe);
}

bool is_browser_app_id(std::string_view app_id) {
    return std::ranges::any_of(browser_app_id_needles(), [&](std::string_view needle) {
        return app_id.find(needle) != std::string_view::npos;
    });
}

bool exe_in_list(std::span<const std::string> list, std::string_view name) {
    const std::string exe = normalize_exe(name);
    if (exe.empty()) return false;
    const std::string_view base = without_exe(exe);
    return std::ranges::any_of(
        list, [&](const std::string& entry) { return entry == exe || without_exe(entry) == base; });
}

std::string editor_project_from_title(std::string_view exe, std::string_view title) {
    if (!is_editor_exe(exe)) return {};
    // Editors put an em dash between the parts when the file name itself may hold a hyphen.
    const std::string_view separator = title.find(" \u2014 ") != std::string_view::npos ? " \u2014 " : " - ";
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto at = title.find(separator, start);
        pieces.push_back(
            title.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    if (pieces.size() < 3) return {};
    const std::string_view piece = pieces[pieces.size() - 2];
    // A folder opened without a workspace shows its path, which is nobody's business.
    if (piece.find(":\\") != std::string_view::npos || piece.find_first_of("/\\") != std::string_view::npos)
        return {};
    return clean_text(piece, IDENTIFIER_MAX);
}

std::string read_product_name(const std::string& image_path, BoundedCache<std::string>& cache,
                              const ProductNameReader& reader) {
    return cache.get_or_compute(ascii_lower(image_path),
                                [&] { return clean_text(reader(image_path), LABEL_MAX); });
}

}  // namespace zm::presence
