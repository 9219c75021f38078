#pragma once

#include "port/progress.h"

namespace tarvik::cli {

// While it lives, Ctrl-C asks the running operation to stop, as the wizard's Stop does; a second
// Ctrl-C ends the program.
class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(StopFlag& flag);
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  // True once Ctrl-C was pressed while this one lived.
  bool interrupted() const;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  void (*previous_)(int);
};

}  // namespace tarvik::cli
