// The status polling of the play device against the camsim program on a pseudo-terminal:
// how often the polling thread asks, and the processor time the program spends on it
// (user and system time of this process, by getrusage), for a playing camcorder, for a
// line where nobody answers, and for a camcorder whose answers all come 300 ms late.
//
//   poll_bench [--seconds 10]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_table.h"
#include "camsim_link.h"
#include "capture/varn_vtr.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  bool play;  // the tape plays while it is polled
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--seconds") seconds = std::stod(argv[i + 1]);
  const fs::path dir = fs::temp_directory_path() / ("poll-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const Case cases[] = {
      {"a playing camcorder", {}, true},
      {"nobody answers", {"--device", "3:deck"}, false},
      {"answers 300 ms late", {"--fault", "late,times=0,value=300"}, true},
  };
  std::printf("status polling of ID 6 for %.0f s, camsim on a pseudo-terminal at 9600 baud\n", seconds);
  std::printf("%-22s %9s %12s %12s\n", "case", "polls/s", "CPU ms/s", "CPU us/poll");
  for (const Case& c : cases) {
    std::vector<std::string> args{"--log", (dir / "log").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    bench::CamsimLink link;
    if (!link.Start("poll_bench", args)) return 1;
    capture::CVarnIO& io = *link.io;
    capture::VarnVtr vtr(io);
    vtr.SetDevice(6);
    if (c.play) vtr.Command(capture::kTransportPlay, false);
    const double cpu0 = cpuSeconds();
    vtr.StartPolling();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    vtr.StopPolling();
    const double cpu = cpuSeconds() - cpu0;
    link.Stop();
    std::stringstream log;
    log << std::ifstream(dir / "log").rdbuf();
    const int polls = count(log.str(), "varn 6 084E20");
    std::printf("%-22s %9.1f %12.2f %12.1f\n", c.name, polls / seconds, 1000 * cpu / seconds,
                polls ? 1e6 * cpu / polls : 0.0);
    bench::row(std::string("status polling, ") + c.name + ": CPU ms a second", 1000 * cpu / seconds, 0,
               "the link's polling thread against camsim on a pseudo-terminal", "");
  }
  fs::remove_all(dir);
  return 0;
}
