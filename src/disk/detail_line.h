#pragma once

#include <string>

namespace tarvik {

// One caption and its value in a details panel.
struct DetailLine {
  std::string caption;
  std::string value;
};

}  // namespace tarvik
