#pragma once

#include <vector>

namespace numora::test {

// A listening socket on 127.0.0.1 that never accepts and whose accept queue
// is full: a further connect hangs as it does towards a host that drops
// packets, without any traffic leaving this machine.
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    // False when the queue could not be filled (the port is then useless).
    bool saturated() const { return FSaturated; }
    int port() const { return FPort; }

private:
    int FListener = -1;
    int FPort = 0;
    bool FSaturated = false;
    std::vector<int> FClients;
};

} // namespace numora::test
