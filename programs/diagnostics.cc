// The programs' messages on their error stream and the guard that turns a failure into one.
#include "programs/diagnostics.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "programs/exit_status.h"

namespace zaptor {

void Diagnostics::error(std::string_view what) const {
  // The line is built whole and written with one fwrite, e.g. "tallyx: out of memory\n", then
  // flushed so it appears at once.
  std::string message(program_);
  message.append(": ").append(what).append("\n");
  std::fwrite(message.data(), 1, message.size(), err_);
  std::fflush(err_);
}

void Diagnostics::error(std::string_view what, int error_number) const {
  // The strerror text is appended first, then passed to the other overload, so the program prefix
  // appears only once.
  std::string message(what);
  message.append(": ").append(std::strerror(error_number));
  error(message);
}

int run_reporting_failures(const Diagnostics& diagnostics, const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    diagnostics.error("out of memory");
  } catch (const std::length_error&) {
    // length_error from container size limits is reported the same as bad_alloc.
    diagnostics.error("out of memory");
  } catch (const std::exception& error) {
    diagnostics.error(error.what());
  }
  // Reached only after a catch; exceptions not derived from std::exception pass through.
  return kExitFailure;
}

}  // namespace zaptor
