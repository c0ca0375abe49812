#pragma once

#include <string>
#include <string_view>

namespace zm::remote_screen {

// Names a viewer offers for the files it sends are made safe to save: never a folder part, a
// hidden or device name, a character file systems refuse, a name longer than they take, or
// invisible characters that make one name read as another.

// Each control character (U+0000..U+001F, U+007F..U+009F) and each of " * / : < > ? \ | becomes
// "_". The text must be valid UTF-8.
std::string sanitize_download_name(std::string_view name);

// The name a transfer is saved under: the last path part without format characters
// (utf8::is_format), filtered, without dots or white space at either end (blanks in front of a
// dot never shield it), a device name prefixed with "_", the extension kept to 24 characters and
// the whole to 120 characters and 255 bytes (a character is never cut in two); "file.bin" when
// nothing is left. Invalid UTF-8 is replaced first. These rules hold for the name as cut too,
// so a saved name given again is saved unchanged.
std::string final_download_name(std::string_view offered);

}  // namespace zm::remote_screen
