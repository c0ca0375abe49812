#include "update/installer.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "update/zip_reader.hpp"
#include "update_fixture.hpp"

namespace zm::update {
namespace {

// A ZIP archive of the given entries, each stored or deflated.
std::string zip_of(const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
    std::string archive;
    std::string directory;
    const auto u16 = [](std::string& out, std::uint32_t value) {
        out += char(value & 0xFF);
        out += char((value >> 8) & 0xFF);
    };
    const auto u32 = [&](std::string& out, std::uint32_t value) {
        u16(out, value & 0xFFFF);
        u16(out, value >> 16);
    };
    for (const auto& [name, content, deflated] : entries) {
        std::string data = content;
        if (deflated) {
            z_stream stream{};
            deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            data.resize(deflateBound(&stream, content.size()));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
            stream.avail_in = static_cast<uInt>(content.size());
            stream.next_out = reinterpret_cast<Bytef*>(data.data());
            stream.avail_out = static_cast<uInt>(data.size());
            deflate(&stream, Z_FINISH);
            data.resize(stream.total_out);
            deflateEnd(&stream);
        }
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
        const auto offset = static_cast<std::uint32_t>(archive.size());
        u32(archive, 0x04034b50);
        u16(archive, 20), u16(archive, 0), u16(archive, deflated ? 8 : 0), u32(archive, 0);
        u32(archive, crc), u32(archive, data.size()), u32(archive, content.size());
        u16(archive, name.size()), u16(archive, 0);
        archive += name + data;
        u32(directory, 0x02014b50);
        u16(directory, 20), u16(directory, 20), u16(directory, 0), u16(directory, deflated ? 8 : 0),
            u32(directory, 0);
        u32(directory, crc), u32(directory, data.size()), u32(directory, content.size());
        u16(directory, name.size()), u16(directory, 0), u16(directory, 0), u16(directory, 0),
            u16(directory, 0);
        u32(directory, 0), u32(directory, offset);
        directory += name;
    }
    const auto directory_at = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    u32(archive, 0x06054b50);
    u16(archive, 0), u16(archive, 0), u16(archive, entries.size()), u16(archive, entries.size());
    u32(archive, directory.size()), u32(archive, directory_at), u16(archive, 0);
    return archive;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return as_bytes(text);
}

TEST(Installer, TheInstallerIsTakenFromThePackagesContent) {
    const std::string elf = std::string(
                                "\x7f"
                                "ELF\x02\x01\x01",
                                7) +
                            std::string(64, '\0');
    const std::string script = "#!/bin/sh\necho hi\n";
    struct Case {
        const char* name;
        std::string package;
        std::string installer;  // empty: refused with `error`
        std::string error;
    };
    const std::vector<Case> cases{
        {"ELF program", elf, elf, ""},
        {"script", script, script, ""},
        {"ZIP, first .run or .sh entry, deflated",
         zip_of({{"README.txt", "read me", false}, {"setup.SH", script, true}, {"other.run", elf, false}}),
         script, ""},
        {"ZIP, stored", zip_of({{"dir/zolmar.run", elf, false}}), elf, ""},
        {"ZIP without an installer", zip_of({{"zolmar.exe", "MZ", false}}), "",
         "the update archive holds no \".run\" or \".sh\" installer"},
        {"Windows program", "MZ\x90", "", "invalid updater binary format"},
        {"text", "hello", "", "invalid updater binary format"},
        {"empty", "", "", "invalid updater binary format"},
        {"damaged ZIP", "PK\x03\x04" + std::string(40, 'x'), "", "the archive has no directory"},
        {"truncated ZIP", "PK\x03\x04", "", "the archive is truncated"},
    };
    for (const auto& c : cases) {
        const auto installer = linux_installer(bytes(c.package), 1 << 20);
        if (!c.installer.empty()) {
            ASSERT_TRUE(installer) << c.name << ": " << installer.error();
            EXPECT_EQ(std::string(installer->bytes.begin(), installer->bytes.end()), c.installer) << c.name;
            EXPECT_EQ(installer->kind, InstallerKind::program) << c.name;
        } else {
            ASSERT_FALSE(installer) << c.name;
            EXPECT_EQ(installer.error(), c.error) << c.name;
        }
    }
}

TEST(Installer, ArchiveEntriesAreCheckedBeforeUse) {
    std::string archive = zip_of({{"a.sh", "#!/bin/sh\n", false}});
    archive[30 + 4] ^= 1;  // one byte of the entry's content
    EXPECT_EQ(linux_installer(bytes(archive), 1 << 20).error(),
              "the archive entry \"a.sh\" fails its checksum");
    EXPECT_EQ(linux_installer(bytes(zip_of({{"a.sh", std::string(100, '#'), true}})), 99).error(),
              "the archive entry \"a.sh\" is too large");
}

TEST(Installer, WindowsPackagesAreNsisOrMsi) {
    const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest";
    struct Case {
        std::string package;
        std::optional<InstallerKind> kind;
    };
    const std::vector<Case> cases{
        {"MZ\x90\x00", InstallerKind::nsis},
        {msi, InstallerKind::msi},
        {zip_of({{"notes.txt", "x", false}, {"Zolmar_1.11.0_x64.msi", msi, true}}), InstallerKind::msi},
        {zip_of({{"Zolmar-setup.EXE", "MZ", false}}), InstallerKind::nsis},
        {"#!/bin/sh", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto installer = windows_installer(bytes(c.package), 1 << 20);
        EXPECT_EQ(installer ? std::optional(installer->kind) : std::nullopt, c.kind);
    }
}

TEST(Installer, CommandLinesCarryTheModeTheUpdateSwitchesAndTheProgramsArguments) {
    const std::vector<std::string> args{"--hidden", "two words", "say \"hi\"", R"(C:\a dir\)"};
    EXPECT_EQ(linux_installer_argv("/tmp/z/zolmar-installer", InstallMode::passive, {"--hidden", "a b"}),
              (std::vector<std::string>{"/tmp/z/zolmar-installer", "/P", "/UPDATE", "/R", "/ARGS", "--hidden",
                                        "a b"}));
    const std::string program_args = R"(--hidden "two words" "say \"hi\"" "C:\a dir\\")";
    struct Case {
        InstallMode mode;
        std::string nsis;
        std::string msi_switch;
    };
    const Case cases[] = {
        {InstallMode::passive, "/P /UPDATE /R /ARGS " + program_args, "/passive"},
        {InstallMode::quiet, "/S /UPDATE /R /ARGS " + program_args, "/quiet"},
        {InstallMode::basic_ui, "/UPDATE /ARGS " + program_args, "/qb+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nsis_parameters(c.mode, args), c.nsis);
        EXPECT_EQ(msiexec_command_line("S", "p.msi", c.mode, {}),
                  R"(S\msiexec.exe /i p.msi )" + c.msi_switch +
                      R"( /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
    }
    // The package path is quoted, the installer arguments come before the launch settings, and
    // the program's arguments sit in one quoted property value with their quotes doubled.
    EXPECT_EQ(
        msiexec_command_line(R"(C:\Windows\System32)", R"(C:\Users\A B\AppData\Local\Temp\z.msi)",
                             InstallMode::passive, args, {"/l*v", "log.txt"}),
        R"(C:\Windows\System32\msiexec.exe /i "C:\Users\A B\AppData\Local\Temp\z.msi" /passive /promptrestart )"
        R"(/l*v log.txt AUTOLAUNCHAPP=True LAUNCHAPPARGS="--hidden ""two words"" ""say \""hi\"""" ""C:\a dir\\""")");
}

TEST(Installer, WindowsQuotingGivesEachArgumentBackUnchanged) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},        {"", R"("")"},
        {"a b", R"("a b")"},       {R"(a"b)", R"("a\"b")"},
        {R"(a\b)", R"(a\b)"},      {R"(a\"b)", R"("a\\\"b")"},
        {R"(a b\)", R"("a b\\")"}, {"tab\there", "\"tab\there\""},
    };
    for (const auto& [raw, quoted] : cases) EXPECT_EQ(quote_windows_argument(raw), quoted) << raw;
}

TEST(Installer, TheInstallerFileIsNewPrivateAndRunnable) {
    const auto parent = testing::make_temp_dir("zm_installer");
    const std::string content = "#!/bin/sh\n";
    const auto path = write_private_installer(parent, "zolmar-installer", bytes(content));
    ASSERT_TRUE(path) << path.error();
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(path->c_str(), &file), 0);
    ASSERT_EQ(::stat(path->parent_path().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(path->parent_path().parent_path(), parent);
    // A second install never reuses the first one's folder or file.
    const auto second = write_private_installer(parent, "zolmar-installer", bytes(content));
    ASSERT_TRUE(second);
    EXPECT_NE(second->parent_path(), path->parent_path());
    EXPECT_FALSE(write_private_installer(parent / "missing", "x", bytes(content)));
    std::filesystem::remove_all(parent);
}

}  // namespace
}  // namespace zm::update
