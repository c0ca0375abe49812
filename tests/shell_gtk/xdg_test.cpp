#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/files.hpp"
#include "shell/gtk/xdg_facilities.hpp"
#include "shell/gtk/xdg_paths.hpp"
#include "temp_folder.hpp"

namespace zm::shell::gtk {
namespace {

namespace fs = std::filesystem;

TEST(XdgPaths, RelativeValuesCountAsUnset) {
    const struct {
        std::map<std::string, std::string> env;
        std::optional<std::string> data_dir, local_data_dir;
    } cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.config/id", "/home/u/.local/share/id"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, "/c/id", "/d/id"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", ""}},
         "/home/u/.config/id",
         "/home/u/.local/share/id"},
        {{{"XDG_CONFIG_HOME", "/c"}}, "/c/id", std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto env = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional(it->second);
        };
        const auto paths = application_paths(xdg_dirs(env), "id");
        EXPECT_EQ(paths.data_dir ? std::optional(paths.data_dir->string()) : std::nullopt, c.data_dir);
        EXPECT_EQ(paths.local_data_dir ? std::optional(paths.local_data_dir->string()) : std::nullopt,
                  c.local_data_dir);
    }
}

class XdgFacilities : public TempFolderTest {
protected:
    std::string read(const fs::path& path) { return files::read_all(path).value_or("<missing>"); }
};

TEST_F(XdgFacilities, TheLocalDataFolderIsPrivateNewOrOld) {
    const fs::path fresh = root_ / "share" / "id";
    const fs::path old = root_ / "old";
    fs::create_directories(old);
    fs::permissions(old, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    for (const fs::path& folder : {fresh, old}) {
        ASSERT_TRUE(make_private_folder(folder)) << folder;
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    std::ofstream(root_ / "file") << "x";
    EXPECT_FALSE(make_private_folder(root_ / "file" / "id"));
}

TEST_F(XdgFacilities, AutostartEntryStartsHiddenAndRespectsTheUser) {
    XdgAutostart autostart(root_ / "config", "app.id", "Zolmar", "/opt/z z/zolmar-desktop");
    const auto entry = root_ / "config" / "autostart" / "app.id.desktop";
    EXPECT_EQ(autostart.is_enabled(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_NE(read(entry).find("\nExec=\"/opt/z z/zolmar-desktop\" --hidden\n"), std::string::npos);
    EXPECT_EQ(autostart.is_enabled(), true);

    (void)files::write_atomic(entry, read(entry) + "X-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(autostart.is_enabled(), false);
    ASSERT_TRUE(autostart.enable());  // switching on again undoes the switch-off
    EXPECT_EQ(autostart.is_enabled(), true);
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(autostart.disable());  // nothing to remove is no failure

    XdgAutostart unresolved(std::nullopt, "app.id", "Zolmar", "/z");
    EXPECT_FALSE(unresolved.is_enabled());
    EXPECT_FALSE(unresolved.enable());
}

TEST_F(XdgFacilities, SchemeIsRegisteredAndLinksAreRecognised) {
    fs::create_directories(root_ / "config");
    (void)files::write_atomic(root_ / "config" / "mimeapps.list",
                              "[Default Applications]\ntext/html=b.desktop\n");
    XdgDeepLinks links(root_ / "config", root_ / "data", "app.id", "Zolmar", "/opt/zolmar-desktop",
                       {"zolmar"},
                       {"/opt/zolmar-desktop", "--hidden", "ZOLMAR://open?to=/m", "https://x", "zolmar:act"});
    ASSERT_TRUE(links.register_schemes({"zolmar"}));
    const auto entry = read(root_ / "data" / "applications" / "app.id.desktop");
    EXPECT_NE(entry.find("\nExec=/opt/zolmar-desktop %u\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/zolmar;\n"), std::string::npos);
    EXPECT_EQ(read(root_ / "config" / "mimeapps.list"),
              "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/zolmar=app.id.desktop\n");

    EXPECT_EQ(links.start_urls(), (std::vector<std::string>{"ZOLMAR://open?to=/m", "zolmar:act"}));

    std::vector<std::vector<std::string>> raised;
    links.on_new_url([&](const std::vector<std::string>& urls) { raised.push_back(urls); });
    links.second_launch({"/p", "zolmar://open?to=/x"});
    links.second_launch({"/p"});
    links.second_launch({"/p", "zolmar://a", "zolmar://b"});
    links.second_launch({"/p", "https://zolmar.app"});
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], std::vector<std::string>{"zolmar://open?to=/x"});
}

}  // namespace
}  // namespace zm::shell::gtk
