#pragma once

#include <cstdint>
#include <string_view>

namespace tarvik {

// How a long piece of engine work ended. The engine never ends the program: it returns one of
// these, and the front-end decides what to show and how to exit.
enum class Outcome : std::uint8_t {
  Ok,           // done, whole
  Damaged,      // done, but some of what was asked for could not be read or written
  IoFailed,     // the disk or the destination failed so that the work could not go on
  Unsupported,  // the volume uses what cannot be read
  NotFound,     // nothing to work on: no volume found, or it could not be mounted
  Stopped,      // the user stopped it; what was done so far is kept
  OutOfMemory,  // memory ran out; what was done so far is kept, but is not all
};

// The worse of two outcomes, for work made of parts: a stop or a lack of memory outweighs damage,
// damage outweighs success.
constexpr Outcome worse(Outcome a, Outcome b) {
  constexpr auto rank = [](Outcome o) {
    switch (o) {
      case Outcome::Ok:
        return 0;
      case Outcome::Damaged:
        return 1;
      case Outcome::IoFailed:
        return 2;
      case Outcome::Unsupported:
      case Outcome::NotFound:
        return 3;
      case Outcome::Stopped:
        return 4;
      case Outcome::OutOfMemory:
        return 5;
    }
    return 5;
  };
  return rank(a) >= rank(b) ? a : b;
}

// Whether a mount got as far as a scan: everything but NotFound and Unsupported.
constexpr bool is_mounted(Outcome outcome) {
  return outcome != Outcome::NotFound && outcome != Outcome::Unsupported;
}

}  // namespace tarvik
