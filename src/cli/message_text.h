#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik::cli {

// A message as the terminal shows it: line breaks as "\n", each line without its surrounding
// blanks, no empty lines at either end.
std::string trim_message_text(std::string_view text);

// Text from the disk made safe to put in a JSON string: valid UTF-8 stays, every other byte
// becomes \xHH.
std::string display_text(std::string_view bytes);

// The length of the valid UTF-8 sequence that starts at bytes[at] (1 to 4), or 0 when none does.
std::size_t utf8_length_at(std::string_view bytes, std::size_t at);

// Whether shell_quoted gives bytes back unchanged, found by a quick look that may say no for
// some names that need no quotes (it accepts only letters, digits and -_./,+:@%).
bool plainly_shell_safe(std::string_view bytes);

// A name or path as `ls --quoting-style=shell-escape` shows it in a UTF-8 locale: as it is when
// the shell would read it back unchanged, else in single quotes ("it's" in double quotes), with
// control bytes, characters that are not printable and bytes that are not UTF-8 in $'...'
// segments: 'a'$'\n''b', 'a'$'\033''x', 'bad'$'\377'. A terminal never gets a control byte, a
// forged line or an escape sequence, and no two names look alike.
std::string shell_quoted(std::string_view bytes);

// Text for a column of a table (volume labels, names in drive information): as it is when it is
// printable UTF-8 holding no quote or backslash, so "Linux Partition 1 ( data ) " reads as the
// wizard shows it; otherwise shell_quoted.
std::string table_text(std::string_view bytes);

// The bytes a path stands for when written as shell_quoted writes it, or typed plainly: '...',
// "..." and $'...' (with \n, \t, \033, \xHH, \u00E9 and the other escapes of bash) are decoded, a
// backslash outside quotes takes the next character literally, anything else is itself. Nothing
// when a quote is not closed or an escape is cut short.
std::optional<std::string> parse_shell_quoted(std::string_view text);

}  // namespace tarvik::cli
