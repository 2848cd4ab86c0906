// What the link's benchmarks share: the camsim program on a pseudo-terminal and the
// program's link open on it, on the real device and clock as in the program.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "camsim_process.h"
#include "capture/posix_serial_port.h"
#include "capture/varn.h"

namespace bench {

struct CamsimLink {
  captest::CamsimProcess sim;
  capture::PosixSerialPort port;
  std::unique_ptr<capture::CVarnIO> io;

  // Starts camsim with `args` and opens the link on it for the control protocol; false
  // (with the reason on stderr, after `who`) when either fails.
  bool Start(const char* who, const std::vector<std::string>& args) {
    std::string why;
    if (!sim.Start(args, &why)) {
      std::fprintf(stderr, "%s: %s\n", who, why.c_str());
      return false;
    }
    const std::string device = sim.device();
    io = std::make_unique<capture::CVarnIO>(port, platform::SystemClock::instance(),
                                            [device](int) { return device; });
    if (!io->Open(1) || !io->SetupVarn()) {
      std::fprintf(stderr, "%s: cannot open %s\n", who, device.c_str());
      return false;
    }
    return true;
  }
  // Closes the link and ends camsim (which then writes its log).
  void Stop() {
    if (io) io->Close();
    sim.Stop();
  }
};

}  // namespace bench
