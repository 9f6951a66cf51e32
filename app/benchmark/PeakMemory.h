#pragma once

// The peak resident memory of this process, measured export by export: the kernel's high-water
// mark (VmHWM) is set back to the present resident size before a piece of work, and read after it.

#include <fstream>
#include <string>

// Sets the process's peak resident size back to its present resident size.
inline void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident size since the start or the last ResetPeakMemory, in MB; negative when the
// system does not tell.
inline double PeakResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024.0;
    return -1;
}
