#pragma once

#include <string>
#include <string_view>

namespace tarvik::cli {

// A message as the terminal shows it: line breaks as "\n", each line without its surrounding
// blanks, no empty lines at either end.
std::string trim_message_text(std::string_view text);

// Text from the disk made safe to print: valid UTF-8 stays, every other byte becomes \xHH.
std::string display_text(std::string_view bytes);

}  // namespace tarvik::cli
