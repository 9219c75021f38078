#pragma once

#include "port/outcome.h"

namespace tarvik::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNothingFound = 1;   // the work ran but found nothing or could not mount
inline constexpr int kExitUsage = 2;          // bad arguments, or DISK or a file cannot be opened
inline constexpr int kExitIncomplete = 3;     // the work ran but something is incomplete
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C, after printing what was done

// The exit status an engine outcome ends the program with.
constexpr int exit_code_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return kExitSuccess;
    case Outcome::Unsupported:
    case Outcome::NotFound:
      return kExitNothingFound;
    case Outcome::Stopped:
      return kExitInterrupted;
    case Outcome::Damaged:
    case Outcome::IoFailed:
    case Outcome::OutOfMemory:
      return kExitIncomplete;
  }
  return kExitIncomplete;
}

// The status of a command made of steps: the first step's failure wins; an interruption outweighs
// an incomplete result, which outweighs success.
constexpr int combined_exit_code(int first, int second) {
  constexpr auto rank = [](int code) {
    return code == kExitSuccess       ? 0
           : code == kExitIncomplete  ? 1
           : code == kExitInterrupted ? 2
                                      : 3;
  };
  return rank(second) > rank(first) ? second : first;
}

}  // namespace tarvik::cli
