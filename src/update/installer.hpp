#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.hpp"

namespace zm::update {

// How visible the installer is: "passive" (progress only), "quiet" (nothing), "basicUi".
enum class InstallMode { passive, quiet, basic_ui };

// "passive", "quiet" or "basicUi"; anything else is nullopt.
std::optional<InstallMode> parse_install_mode(std::string_view text);

enum class InstallerKind {
    program,  // run directly: an ELF program or a "#!" script
    nsis,     // a Windows NSIS installer
    msi,      // a Windows Installer package
};

struct Installer {
    InstallerKind kind;
    Bytes bytes;
};

// The installer a Linux package holds: an ELF program or a script as it is, or the first ".run"
// or ".sh" entry of a ZIP archive. Anything else fails with "invalid updater binary format".
std::expected<Installer, std::string> linux_installer(std::span<const std::uint8_t> package,
                                                      std::size_t max_size);

// The installer a Windows package holds: an "MZ" program (NSIS), an MSI compound file, or the
// first ".exe" (NSIS) or ".msi" entry of a ZIP archive.
std::expected<Installer, std::string> windows_installer(std::span<const std::uint8_t> package,
                                                        std::size_t max_size);

// The NSIS switches in their order: the mode switch, "/UPDATE", "/R" (not for the basic
// interface), "/ARGS" and the program's own arguments, then the configured installer arguments.
std::vector<std::string> nsis_arguments(InstallMode mode, const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& installer_args = {});

// The argument vector that starts a Linux installer directly: its path, then the NSIS switches.
std::vector<std::string> linux_installer_argv(const std::filesystem::path& installer, InstallMode mode,
                                              const std::vector<std::string>& program_args);

// One argument quoted so that the Windows command-line parser gives it back unchanged.
std::string quote_windows_argument(std::string_view argument);

// The parameter text handed to the Windows shell with an NSIS installer: the NSIS switches,
// each quoted by the Windows rules, joined by single spaces.
std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& program_args,
                            const std::vector<std::string>& installer_args = {});

// The msiexec command line for an MSI package: "/i", the package, the mode switch,
// "/promptrestart", the installer arguments, "AUTOLAUNCHAPP=True" and "LAUNCHAPPARGS=" with the
// program's arguments in double quotes.
std::string msiexec_command_line(std::string_view system_folder, const std::string& package, InstallMode mode,
                                 const std::vector<std::string>& program_args,
                                 const std::vector<std::string>& installer_args = {});

// Writes the installer to a new file that no one else can have made or can read: a fresh
// private folder under `parent` (mode 0700) and in it a file created exclusively with the given
// mode. Answers the file's path.
std::expected<std::filesystem::path, std::string> write_private_installer(
    const std::filesystem::path& parent, std::string_view file_name, std::span<const std::uint8_t> bytes);

}  // namespace zm::update
