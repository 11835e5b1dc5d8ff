// Controller simulator for the demo and the tests: a Modbus RTU slave on a pseudo-terminal.
//
//   plcsim [--station N] [--animate]
//
// It prints "PTY <path>" once the terminal is ready; point a "COMn" value of the registry key
// HKLM "Software\OPNVXr\SerialPorts" at that path. Commands on standard input, one a line:
//   set hr|ir|coil|di ADDRESS VALUE [VALUE...]   sets consecutive entries, answers "ok"
//   get hr|ir|coil|di ADDRESS [COUNT]            answers "<table> ADDRESS v1 v2 ..."
//   requests                                     answers "requests N" (requests answered so far)
//   watch hr|ir|coil|di ADDRESS                  counts the reads that cover that entry from now on, "ok"
//   reads                                        answers "reads N" (reads of the watched entry counted)
//   quit
// With --animate, holding register 0 counts up every 100 ms, holding register 1 holds the seconds since the
// start and coil 0 toggles every second; the demo project's process runs too (tools/kit/demo_project.h):
// the machine state steps every 4 s, temperature and pressure swing, the alarm coils of overheat, low pressure
// and an open door come and go, the record trigger bit toggles every 10 s, and a batch name is set at the start.
// At the end of standard input the simulator serves on until it is stopped by a signal.
#include "tools/kit/demo_project.h"
#include "tools/kit/plc_simulator.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using tarvo::fixtures::PlcSimulator;

namespace {

namespace demo = tarvo::fixtures::demo;
using Table = PlcSimulator::Table;

// A text into consecutive holding registers, two bytes a word, first byte low.
void SetText(PlcSimulator& sim, int address, const std::string& text, int bytes)
{
    const auto at = [&](int k) {
        return k < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)]) : 0;
    };
    for (int i = 0; i < bytes; i += 2)
        sim.Set(Table::HoldingRegisters, address + i / 2, static_cast<std::uint16_t>(at(i) | at(i + 1) << 8));
}

// The demo process at tenths of a second since the start.
void AnimateProcess(PlcSimulator& sim, int tenths)
{
    const demo::ProcessState p = demo::ProcessAt(tenths);
    sim.Set(Table::HoldingRegisters, demo::kTemperatureWord, p.temperature);
    sim.Set(Table::HoldingRegisters, demo::kPressureWord, p.pressure);
    sim.Set(Table::HoldingRegisters, demo::kMachineStateWord, p.machineState);
    sim.Set(Table::Coils, demo::kFirstAlarmCoil + demo::kOverheatAlarm - 1, p.overheat);
    sim.Set(Table::Coils, demo::kFirstAlarmCoil + demo::kLowPressureAlarm - 1, p.lowPressure);
    sim.Set(Table::Coils, demo::kFirstAlarmCoil + demo::kDoorAlarm - 1, p.doorOpen);
    const std::uint16_t trigger = sim.Get(Table::HoldingRegisters, demo::kTriggerWord);
    sim.Set(Table::HoldingRegisters, demo::kTriggerWord,
            static_cast<std::uint16_t>((trigger & ~1u) | (p.trigger ? 1u : 0u)));
}

void Animate(PlcSimulator& sim, const std::atomic<bool>& stop)
{
    std::uint16_t counter = 0;
    int tenths = 0;
    SetText(sim, demo::kBatchWord, "BATCH-0815", demo::kBatchBytes);
    AnimateProcess(sim, tenths);
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim.Set(Table::HoldingRegisters, 0, ++counter);
        if (++tenths % 10 == 0) {
            sim.Set(Table::HoldingRegisters, 1, static_cast<std::uint16_t>(tenths / 10));
            sim.Set(Table::Coils, demo::kHeartbeatCoil, (tenths / 10) % 2);
        }
        AnimateProcess(sim, tenths);
    }
}

std::string Command(PlcSimulator& sim, const std::string& line)
{
    std::istringstream in(line);
    std::string verb, tableName;
    in >> verb;
    if (verb == "requests")
        return "requests " + std::to_string(sim.Requests());
    if (verb == "reads")
        return "reads " + std::to_string(sim.WatchedReads());
    PlcSimulator::Table table{};
    long address = -1;
    if (!(in >> tableName) || !tarvo::fixtures::ParseSimulatorTable(tableName, table) || !(in >> address) ||
        address < 0 || address > 65535)
        return "error: expected set|get|watch hr|ir|coil|di ADDRESS ...";
    if (verb == "watch") {
        sim.WatchReads(table, static_cast<int>(address));
        return "ok";
    }
    if (verb == "set") {
        long value = 0;
        int n = 0;
        for (; in >> value; ++n) {
            if (value < 0 || value > 65535 || address + n > 65535)
                return "error: value or address out of range";
            sim.Set(table, static_cast<int>(address + n), static_cast<std::uint16_t>(value));
        }
        return n > 0 ? "ok" : "error: no value";
    }
    if (verb == "get") {
        long count = 1;
        in >> count;
        if (count < 1 || address + count > 65536)
            return "error: count out of range";
        std::string out = tableName + " " + std::to_string(address);
        for (long i = 0; i < count; ++i)
            out.append(1, ' ').append(std::to_string(sim.Get(table, static_cast<int>(address + i))));
        return out;
    }
    return "error: unknown command " + verb;
}

} // namespace

int main(int argc, char** argv)
{
    int station = 100;
    bool animate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--station" && i + 1 < argc) {
            station = std::atoi(argv[++i]);
        } else if (arg == "--animate") {
            animate = true;
        } else {
            std::cerr << "usage: plcsim [--station N] [--animate]\n";
            return 2;
        }
    }
    PlcSimulator sim(station);
    std::string error;
    if (!sim.Start(&error)) {
        std::cerr << "plcsim: " << error << "\n";
        return 1;
    }
    std::cout << "PTY " << sim.DevicePath() << std::endl;

    std::atomic<bool> stop{false};
    std::thread animator;
    if (animate)
        animator = std::thread([&] { Animate(sim, stop); });

    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line)) {
        if (line == "quit")
            quit = true;
        else if (!line.empty())
            std::cout << Command(sim, line) << std::endl;
    }
    while (!quit)
        ::pause(); // serve on until a signal ends the program
    stop = true;
    if (animator.joinable())
        animator.join();
    return 0;
}
