#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// This process's memory as Linux counts it, for the benchmarks that print what a step cost.
namespace ProcessMemory
{
    // A field of /proc/self/status in bytes ("VmRSS:" resident, "VmHWM:" peak resident); -1 when
    // the system does not say.
    inline juce::int64 status (const char* field)
    {
        std::ifstream in ("/proc/self/status");
        std::string line;
        while (std::getline (in, line))
            if (line.rfind (field, 0) == 0)
                return std::atoll (line.c_str() + std::strlen (field)) * 1024;
        return -1;
    }

    // Starts the peak resident figure over from what is resident now.
    inline void resetPeak() { std::ofstream ("/proc/self/clear_refs") << "5"; }
}
