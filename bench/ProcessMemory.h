#pragma once

#include <fstream>
#include <string>

// Memory figures of a process as the kernel keeps them in /proc, for the benchmarks' counters.
namespace benchmem {

// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"); -1 when it cannot be read.
inline long StatusKiB(const std::string& field, const std::string& pid = "self")
{
    std::ifstream status("/proc/" + pid + "/status");
    const std::string prefix = field + ':';
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// The largest resident set since the start or the last ResetPeak().
inline long PeakKiB(const std::string& pid = "self") { return StatusKiB("VmHWM", pid); }

inline long ResidentKiB() { return StatusKiB("VmRSS"); }

// Starts the kernel's high-water mark of this process afresh, so the next peak is one job's own.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace benchmem
