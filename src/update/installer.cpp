#include "update/installer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/url.hpp"
#include "update/zip_reader.hpp"

namespace zm::update {
namespace {

constexpr std::string_view INVALID_FORMAT = "invalid updater binary format";
constexpr std::string_view ELF_MAGIC = "\177ELF";
constexpr std::string_view COMPOUND_FILE = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

bool starts_with(std::span<const std::uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), data.begin(),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

bool has_extension(std::string_view name, std::string_view extension) {
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && ascii_lower(name.substr(dot + 1)) == extension;
}

// The first entry of a ZIP package with either extension; a package that is no ZIP at all is
// of no kind the updater knows.
std::expected<ZipEntry, std::string> installer_in_zip(std::span<const std::uint8_t> package,
                                                      std::string_view a, std::string_view b,
                                                      std::size_t max_size) {
    if (!looks_like_zip(package)) return std::unexpected(std::string(INVALID_FORMAT));
    auto entry = extract_first_zip_entry(
        package, [&](std::string_view name) { return has_extension(name, a) || has_extension(name, b); },
        max_size);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry)
        return std::unexpected("the update archive holds no \"." + std::string(a) + "\" or \"." +
                               std::string(b) + "\" installer");
    return std::move(**entry);
}

std::string system_text(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<InstallMode> parse_install_mode(std::string_view text) {
    if (text == "passive") return InstallMode::passive;
    if (text == "quiet") return InstallMode::quiet;
    if (text == "basicUi") return InstallMode::basic_ui;
    return std::nullopt;
}

std::expected<Installer, std::string> linux_installer(std::span<const std::uint8_t> package,
                                                      std::size_t max_size) {
    if (starts_with(package, ELF_MAGIC) || starts_with(package, "#!"))
        return Installer{InstallerKind::program, Bytes(package.begin(), package.end())};
    auto entry = installer_in_zip(package, "run", "sh", max_size);
    if (!entry) return std::unexpected(entry.error());
    return Installer{InstallerKind::program, std::move(entry->content)};
}

std::expected<Installer, std::string> windows_installer(std::span<const std::uint8_t> package,
                                                        std::size_t max_size) {
    if (starts_with(package, "MZ"))
        return Installer{InstallerKind::nsis, Bytes(package.begin(), package.end())};
    if (starts_with(package, COMPOUND_FILE))
        return Installer{InstallerKind::msi, Bytes(package.begin(), package.end())};
    auto entry = installer_in_zip(package, "exe", "msi", max_size);
    if (!entry) return std::unexpected(entry.error());
    const auto kind = has_extension(entry->name, "msi") ? InstallerKind::msi : InstallerKind::nsis;
    return Installer{kind, std::move(entry->content)};
}

std::vector<std::string> nsis_arguments(InstallMode mode, const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& installer_args) {
    std::vector<std::string> out;
    if (mode == InstallMode::passive) out.push_back("/P");
    if (mode == InstallMode::quiet) out.push_back("/S");
    out.push_back("/UPDATE");
    if (mode != InstallMode::basic_ui) out.push_back("/R");
    out.push_back("/ARGS");
    out.insert(out.end(), program_args.begin(), program_args.end());
    out.insert(out.end(), installer_args.begin(), installer_args.end());
    return out;
}

std::vector<std::string> linux_installer_argv(const std::filesystem::path& installer, InstallMode mode,
                                              const std::vector<std::string>& program_args) {
    std::vector<std::string> argv{installer.string()};
    const auto switches = nsis_arguments(mode, program_args);
    argv.insert(argv.end(), switches.begin(), switches.end());
    return argv;
}

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    // Backslashes are literal unless they precede a quote, where each must be doubled.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

namespace {

std::string join_quoted(const std::vector<std::string>& arguments) {
    std::string out;
    for (const auto& argument : arguments) {
        if (!out.empty()) out += ' ';
        out += quote_windows_argument(argument);
    }
    return out;
}

}  // namespace

std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& program_args,
                            const std::vector<std::string>& installer_args) {
    return join_quoted(nsis_arguments(mode, program_args, installer_args));
}

std::string msiexec_command_line(std::string_view system_folder, const std::string& package, InstallMode mode,
                                 const std::vector<std::string>& program_args,
                                 const std::vector<std::string>& installer_args) {
    const char* mode_switch = mode == InstallMode::passive ? "/passive"
                              : mode == InstallMode::quiet ? "/quiet"
                                                           : "/qb+";
    std::vector<std::string> arguments{"/i", package, mode_switch, "/promptrestart"};
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    arguments.push_back("AUTOLAUNCHAPP=True");
    // A property value sits in double quotes, and a quote inside it is written twice.
    std::string launch_args;
    for (const char c : join_quoted(program_args))
        launch_args += c == '"' ? std::string("\"\"") : std::string(1, c);
    std::string line =
        quote_windows_argument(std::string(system_folder) + "\\msiexec.exe") + " " + join_quoted(arguments);
    return line + " LAUNCHAPPARGS=\"" + launch_args + "\"";
}

std::expected<std::filesystem::path, std::string> write_private_installer(
    const std::filesystem::path& parent, std::string_view file_name, std::span<const std::uint8_t> bytes) {
    // mkdtemp makes the folder with mode 0700 under a name no one could have prepared.
    std::string folder = (parent / "zolmar-update-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return std::unexpected(system_text("creating the installer folder"));
    const std::filesystem::path path = std::filesystem::path(folder) / file_name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    std::error_code ignored;
    if (fd < 0) {
        const std::string error = system_text("creating the installer file");
        std::filesystem::remove_all(folder, ignored);
        return std::unexpected(error);
    }
    // The process's umask must not take away the owner's right to run it.
    (void)::fchmod(fd, 0700);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string error = system_text("writing the installer file");
            ::close(fd);
            std::filesystem::remove_all(folder, ignored);
            return std::unexpected(error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const std::string error = system_text("writing the installer file");
        std::filesystem::remove_all(folder, ignored);
        return std::unexpected(error);
    }
    return path;
}

}  // namespace zm::update
