/*
 * Each setter overwrites one field of a single pending update under the mutex, so reports made
 * between two takes keep only the newest value per field, and per label for values.
 */
#include "ui/progress_bridge.h"

#include <utility>

namespace tarvik {

void ProgressBridge::set_progress(int percent) {
  const std::lock_guard lock(mutex_);
  pending_.percent = percent;
}

void ProgressBridge::set_status(std::string_view text) {
  const std::lock_guard lock(mutex_);
  pending_.status = std::string(text);
}

void ProgressBridge::set_value(InfoValue label, std::string_view text) {
  const std::lock_guard lock(mutex_);
  pending_.values[label] = std::string(text);
}

void ProgressBridge::set_instruction(std::string_view text) {
  const std::lock_guard lock(mutex_);
  pending_.instruction = std::string(text);
}

ProgressUpdate ProgressBridge::take() {
  const std::lock_guard lock(mutex_);
  // Swapping in a fresh update means the next take sees only reports made after this one.
  return std::exchange(pending_, ProgressUpdate{});
}

}  // namespace tarvik
