#include "ext2/directory_entries.h"

namespace tarvik {

bool is_dot_or_dot_dot(std::string_view name) {
  return name == "." || name == "..";
}

}  // namespace tarvik
