#include "shell/gtk/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace zm::shell::gtk {
namespace {

TEST(DesktopEntry, ExecQuotesOnlyWhatTheRulesReserve) {
    struct Case {
        std::vector<std::string> argv;
        std::string field_code;
        std::string expected;
    };
    const Case cases[] = {
        {{"/opt/zolmar/zolmar-desktop", "--hidden"}, "", "/opt/zolmar/zolmar-desktop --hidden"},
        {{"/opt/zolmar/zolmar-desktop"}, "%u", "/opt/zolmar/zolmar-desktop %u"},
        {{"/home/a b/zolmar"}, "%u", R"("/home/a b/zolmar" %u)"},
        // Inside quotes ", `, $ and \ take a backslash; the string-value escape then doubles
        // every backslash, so one literal backslash ends up as four.
        {{"/x/it's$HOME`\"\\"}, "", R"("/x/it's\\$HOME\\`\\"\\\\")"},
        {{"/x/100%"}, "", "/x/100%%"},
        {{"/x/a;b", ""}, "", R"("/x/a;b" "")"},
        {{"/x/tab\there"}, "", R"("/x/tab\there")"},
    };
    for (const auto& c : cases) EXPECT_EQ(exec_value(c.argv, c.field_code), c.expected) << c.argv.front();
}

TEST(DesktopEntry, AutostartHonoursTheUsersSwitchOff) {
    const struct {
        std::string text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=z --hidden\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n", true},
        // Keys of other groups and localized keys do not count.
        {"[Desktop Entry]\nExec=z\n[Desktop Action x]\nHidden=true\n", true},
        {"[Desktop Entry]\nHidden[de]=true\n", true},
        {"# comment\n  [Desktop Entry]  \n Hidden = true \n", false},
        {"Hidden=false\n", false},  // no entry group at all
    };
    for (const auto& c : cases) EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled) << c.text;
}

TEST(DesktopEntry, EntryTextCarriesExecAndSchemes) {
    EXPECT_EQ(desktop_entry_text({.name = "Zolmar",
                                  .exec = "/p/z %u",
                                  .mime_types = {"x-scheme-handler/zolmar"},
                                  .no_display = true}),
              "[Desktop Entry]\nType=Application\nName=Zolmar\nExec=/p/z %u\nTerminal=false\nNoDisplay=true\n"
              "MimeType=x-scheme-handler/zolmar;\n");
}

TEST(DesktopEntry, DefaultHandlerIsSetWithoutLosingOtherLines) {
    const std::string mime = "x-scheme-handler/zolmar", id = "z.desktop";
    const struct {
        std::string before, after;
    } cases[] = {
        {"", "[Default Applications]\nx-scheme-handler/zolmar=z.desktop\n"},
        {"[Added Associations]\ntext/plain=ed.desktop;\n",
         "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default "
         "Applications]\nx-scheme-handler/zolmar=z.desktop\n"},
        {"[Default Applications]\nx-scheme-handler/zolmar=old.desktop\ntext/html=b.desktop\n",
         "[Default Applications]\nx-scheme-handler/zolmar=z.desktop\ntext/html=b.desktop\n"},
        {"[Default Applications]\ntext/html=b.desktop\n\n[Removed "
         "Associations]\nx-scheme-handler/zolmar=z.desktop\n",
         "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/zolmar=z.desktop\n\n[Removed "
         "Associations]\n"
         "x-scheme-handler/zolmar=z.desktop\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_default_handler(c.before, mime, id), c.after) << c.before;
    // Setting it again changes nothing.
    const auto once = with_default_handler(cases[1].before, mime, id);
    EXPECT_EQ(with_default_handler(once, mime, id), once);
}

}  // namespace
}  // namespace zm::shell::gtk
