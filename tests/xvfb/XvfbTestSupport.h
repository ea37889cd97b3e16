// Helpers shared by the real-window tests.
#pragma once
#include <array>
#include <cstdio>
#include <string>

namespace xvfbtest {

// Runs a shell command and returns its standard output without the trailing
// line ends ("" when it could not be started).
inline std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p))
            out += buf.data();
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace xvfbtest
