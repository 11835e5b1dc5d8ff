// free_ports [COUNT]: prints COUNT (default 1) distinct free loopback TCP ports, one a line, for a script that
// gives the servers of its set-up ports of their own.
#include "tools/kit/free_port.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    if (count < 1 || count > 16) {
        std::fprintf(stderr, "usage: free_ports [COUNT 1..16]\n");
        return 2;
    }
    const auto ports = tarvo::fixtures::FreeTcpPorts(count);
    if (static_cast<int>(ports.size()) != count) {
        std::fprintf(stderr, "free_ports: no free port\n");
        return 1;
    }
    for (auto port : ports)
        std::printf("%u\n", unsigned(port));
    return 0;
}
