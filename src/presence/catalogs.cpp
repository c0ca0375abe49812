#include "presence/catalogs.hpp"

#include <algorithm>

namespace zm::presence {
namespace {

constexpr CatalogRow GAMES[] = {
    {"minecraft.exe", "Minecraft"},
    {"minecraftlauncher.exe", "Minecraft"},
    {"valorant.exe", "VALORANT"},
    {"valorant-win64-shipping.exe", "VALORANT"},
    {"league of legends.exe", "League of Legends"},
    {"cs2.exe", "Counter-Strike 2"},
    {"dota2.exe", "Dota 2"},
    {"fortniteclient-win64-shipping.exe", "Fortnite"},
    {"r5apex.exe", "Apex Legends"},
    {"overwatch.exe", "Overwatch 2"},
    {"rocketleague.exe", "Rocket League"},
    {"genshinimpact.exe", "Genshin Impact"},
    {"starrail.exe", "Honkai: Star Rail"},
    {"zenlesszonezero.exe", "Zenless Zone Zero"},
    {"eldenring.exe", "Elden Ring"},
    {"baldursgate3.exe", "Baldur's Gate 3"},
    {"bg3.exe", "Baldur's Gate 3"},
    {"bg3_dx11.exe", "Baldur's Gate 3"},
    {"cyberpunk2077.exe", "Cyberpunk 2077"},
    {"stardew valley.exe", "Stardew Valley"},
    {"stardewvalley.exe", "Stardew Valley"},
    {"terraria.exe", "Terraria"},
    {"hollow_knight.exe", "Hollow Knight"},
    {"silksong.exe", "Hollow Knight: Silksong"},
    {"hades.exe", "Hades"},
    {"hades2.exe", "Hades II"},
    {"helldivers2.exe", "Helldivers 2"},
    {"marvelrivals-win64-shipping.exe", "Marvel Rivals"},
    {"marvel-win64-shipping.exe", "Marvel Rivals"},
    {"robloxplayerbeta.exe", "Roblox"},
    {"pathofexile.exe", "Path of Exile"},
    {"pathofexilex64.exe", "Path of Exile"},
    {"pathofexile2.exe", "Path of Exile 2"},
    {"pathofexile2steam.exe", "Path of Exile 2"},
    {"wow.exe", "World of Warcraft"},
    {"wowclassic.exe", "World of Warcraft Classic"},
    {"ffxiv_dx11.exe", "Final Fantasy XIV"},
    {"destiny2.exe", "Destiny 2"},
    {"deadlock.exe", "Deadlock"},
    {"project8.exe", "Deadlock"},
    {"palworld-win64-shipping.exe", "Palworld"},
    {"lethal company.exe", "Lethal Company"},
    {"among us.exe", "Among Us"},
    {"factorio.exe", "Factorio"},
    {"rimworldwin64.exe", "RimWorld"},
    {"satisfactory-win64-shipping.exe", "Satisfactory"},
    {"factorygame-win64-shipping.exe", "Satisfactory"},
    {"factorygamesteam-win64-shipping.exe", "Satisfactory"},
    {"balatro.exe", "Balatro"},
    {"celeste.exe", "Celeste"},
    {"slaythespire.exe", "Slay the Spire"},
    {"osu!.exe", "osu!"},
    {"phasmophobia.exe", "Phasmophobia"},
    {"rustclient.exe", "Rust"},
    {"gta5.exe", "Grand Theft Auto V"},
    {"gtav.exe", "Grand Theft Auto V"},
    {"gta5_enhanced.exe", "Grand Theft Auto V"},
    {"rdr2.exe", "Red Dead Redemption 2"},
    {"witcher3.exe", "The Witcher 3"},
    {"monsterhunterwilds.exe", "Monster Hunter Wilds"},
    {"monsterhunterworld.exe", "Monster Hunter: World"},
    {"warframe.x64.exe", "Warframe"},
    {"escapefromtarkov.exe", "Escape from Tarkov"},
    {"vrchat.exe", "VRChat"},
    {"peak.exe", "PEAK"},
    {"repo.exe", "R.E.P.O."},
    {"dolphin.exe", "Dolphin"},
    {"pcsx2-qt.exe", "PCSX2"},
    {"cemu.exe", "Cemu"},
    {"ryujinx.exe", "Ryujinx"},
    {"retroarch.exe", "RetroArch"},
};

constexpr CatalogRow APPS[] = {
    {"code.exe", "Visual Studio Code"},
    {"code - insiders.exe", "VS Code Insiders"},
    {"cursor.exe", "Cursor"},
    {"windsurf.exe", "Windsurf"},
    {"antigravity.exe", "Antigravity"},
    {"devenv.exe", "Visual Studio"},
    {"idea64.exe", "IntelliJ IDEA"},
    {"pycharm64.exe", "PyCharm"},
    {"webstorm64.exe", "WebStorm"},
    {"rustrover64.exe", "RustRover"},
    {"clion64.exe", "CLion"},
    {"goland64.exe", "GoLand"},
    {"rider64.exe", "Rider"},
    {"zed.exe", "Zed"},
    {"sublime_text.exe", "Sublime Text"},
    {"neovide.exe", "Neovide"},
    {"studio64.exe", "Android Studio"},
    {"androidstudio64.exe", "Android Studio"},
    {"blender.exe", "Blender"},
    {"photoshop.exe", "Adobe Photoshop"},
    {"illustrator.exe", "Adobe Illustrator"},
    {"adobe premiere pro.exe", "Premiere Pro"},
    {"afterfx.exe", "After Effects"},
    {"resolve.exe", "DaVinci Resolve"},
    {"obs64.exe", "OBS Studio"},
    {"obs32.exe", "OBS Studio"},
    {"unity.exe", "Unity"},
    {"unrealeditor.exe", "Unreal Editor"},
    {"ue4editor.exe", "Unreal Editor"},
    {"godot.exe", "Godot Engine"},
    {"godot_v4.exe", "Godot Engine"},
    {"figma.exe", "Figma"},
    {"gimp.exe", "GIMP"},
    {"krita.exe", "Krita"},
    {"clipstudiopaint.exe", "Clip Studio Paint"},
    {"aseprite.exe", "Aseprite"},
    {"fl64.exe", "FL Studio"},
    {"fl.exe", "FL Studio"},
    {"reaper.exe", "REAPER"},
    {"audacity.exe", "Audacity"},
    {"notion.exe", "Notion"},
    {"obsidian.exe", "Obsidian"},
    {"windowsterminal.exe", "Windows Terminal"},
    {"wt.exe", "Windows Terminal"},
};

constexpr CatalogRow MEDIA_PLAYERS[] = {
    {"spotify.exe", "Spotify"},
    {"applemusic.exe", "Apple Music"},
    {"tidal.exe", "Tidal"},
    {"vlc.exe", "VLC"},
    {"mpv.exe", "mpv"},
    {"foobar2000.exe", "foobar2000"},
    {"musicbee.exe", "MusicBee"},
    {"potplayermini64.exe", "PotPlayer"},
    {"potplayer.exe", "PotPlayer"},
    {"mpc-hc64.exe", "Media Player Classic"},
    {"mpc-be64.exe", "Media Player Classic"},
    {"itunes.exe", "iTunes"},
    {"plex.exe", "Plex"},
    {"plexamp.exe", "Plexamp"},
};

constexpr CatalogRow BROWSERS[] = {
    {"chrome.exe", "Chrome"},   {"msedge.exe", "Edge"}, {"firefox.exe", "Firefox"},
    {"brave.exe", "Brave"},     {"opera.exe", "Opera"}, {"opera_gx.exe", "Opera GX"},
    {"vivaldi.exe", "Vivaldi"}, {"arc.exe", "Arc"},     {"zen.exe", "Zen Browser"},
};

// This program appears under its Windows name and, on Linux, under its executable's name with
// ".exe" appended, as the desktop probe reports every program.
constexpr std::string_view IGNORED[] = {
    "",
    "zolmar.exe",
    "zolmar-desktop.exe",
    "explorer.exe",
    "lockapp.exe",
    "logonui.exe",
    "consent.exe",
    "searchhost.exe",
    "searchui.exe",
    "shellexperiencehost.exe",
    "startmenuexperiencehost.exe",
    "applicationframehost.exe",
    "textinputhost.exe",
    "nvidia overlay.exe",
    "rtss.exe",
    "taskmgr.exe",
    "dwm.exe",
    "idle",
    "system",
};

// "chromium" is the open build's player id on Linux session buses; it does not hold "chrome".
constexpr std::string_view BROWSER_APP_ID_NEEDLES[] = {
    "chrome", "chromium", "msedge", "edge", "firefox", "308046b0af4a39cb", "brave", "opera", "vivaldi",
};

constexpr std::string_view EDITORS[] = {
    "code.exe", "code - insiders.exe", "cursor.exe", "windsurf.exe", "antigravity.exe",
};

}  // namespace

std::span<const CatalogRow> game_catalog() {
    return GAMES;
}
std::span<const CatalogRow> app_catalog() {
    return APPS;
}
std::span<const CatalogRow> media_player_catalog() {
    return MEDIA_PLAYERS;
}
std::span<const CatalogRow> browser_catalog() {
    return BROWSERS;
}

std::optional<std::string_view> catalog_name(std::span<const CatalogRow> catalog, std::string_view exe) {
    const auto row = std::ranges::find(catalog, exe, &CatalogRow::exe);
    if (row == catalog.end()) return std::nullopt;
    return row->name;
}

bool is_ignored_exe(std::string_view exe) {
    return std::ranges::find(IGNORED, exe) != std::end(IGNORED);
}

std::span<const std::string_view> browser_app_id_needles() {
    return BROWSER_APP_ID_NEEDLES;
}

bool is_editor_exe(std::string_view exe) {
    return std::ranges::find(EDITORS, exe) != std::end(EDITORS);
}

}  // namespace zm::presence
