// Instrument simulator for trying Meridan's instrument channels: one or more LCR meters or insulation-resistance
// meters, each on its own pseudo-terminal, echoing every command line and answering from a small script.
//
//   instsim [--delay MS] [--split N] [--silent] [--wrong-echo] [--script FILE] [lcr|ir ...]
//
// Without meter kinds it starts the six of Meridan's channels in order: lcr lcr lcr ir lcr lcr. For each meter
// it prints "PTY <path>"; point a "COMn" value of the registry key HKLM "Software\OPNVXr\SerialPorts" at that
// path (AUX1..AUX6 use COM3..COM8 unless their registry values say otherwise). The options set every meter.
// Commands on standard input (and lines of the script file), one a line; N is a meter's number from 1, or "*"
// for all of them:
//   answer N COMMAND [ANSWER...]   the answer to a command line, e.g. "answer 1 FREQ? 120"; none removes it
//   delay N MS                     wait before each reply
//   split N PIECES                 write each reply in pieces, 30 ms apart
//   silent N on|off                take commands and never answer
//   echo N right|wrong             echo commands as received, or with the first character changed
//   log N                          prints the command lines received since the last "log", one "N: line" each
//   quit
// At the end of standard input the simulator serves on until it is stopped by a signal. SIGTERM, SIGINT and SIGHUP
// end it in order, whether its standard input is still open or not.
#include "tools/kit/instrument_simulator.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <cstring>
#include <utility>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

using tarvo::fixtures::InstrumentSimulator;

namespace {

struct Meters {
    std::vector<std::unique_ptr<InstrumentSimulator>> list;
    std::vector<std::size_t> logged;

    // The meters a command names: one by number, or all for "*".
    std::vector<std::size_t> Select(const std::string& which) const
    {
        std::vector<std::size_t> selected;
        if (which == "*") {
            for (std::size_t i = 0; i < list.size(); ++i)
                selected.push_back(i);
            return selected;
        }
        try {
            const std::size_t n = std::stoul(which);
            if (n >= 1 && n <= list.size())
                selected.push_back(n - 1);
        } catch (const std::exception&) {
        }
        return selected;
    }
};

// Runs one command line; false for "quit".
bool RunCommand(Meters& meters, const std::string& line, std::ostream& out)
{
    std::istringstream in(line);
    std::string verb, which;
    if (!(in >> verb) || verb.starts_with('#'))
        return true;
    if (verb == "quit")
        return false;
    in >> which;
    const auto selected = meters.Select(which);
    if (selected.empty()) {
        out << "error: no meter \"" << which << "\"" << std::endl;
        return true;
    }
    std::string rest;
    std::getline(in >> std::ws, rest);
    for (const std::size_t i : selected) {
        InstrumentSimulator& meter = *meters.list[i];
        if (verb == "answer") {
            std::istringstream args(rest);
            std::string command, answer;
            args >> command;
            std::getline(args >> std::ws, answer);
            meter.SetAnswer(command, answer);
        } else if (verb == "delay") {
            meter.SetDelayMs(std::atoi(rest.c_str()));
        } else if (verb == "split") {
            meter.SetSplit(std::atoi(rest.c_str()));
        } else if (verb == "silent") {
            meter.SetSilent(rest == "on");
        } else if (verb == "echo") {
            meter.SetWrongEcho(rest == "wrong");
        } else if (verb == "log") {
            const auto lines = meter.Received();
            for (std::size_t k = meters.logged[i]; k < lines.size(); ++k)
                out << i + 1 << ": " << lines[k] << "\n";
            meters.logged[i] = lines.size();
        } else {
            out << "error: unknown command \"" << verb << "\"" << std::endl;
            return true;
        }
    }
    out << "ok" << std::endl;
    return true;
}

// The stop signals, kept from every thread (those of the meters too) and read from a descriptor by the main loop,
// so that a signal is seen at once wherever the loop waits.
int BlockStopSignals()
{
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stop, s);
    if (pthread_sigmask(SIG_BLOCK, &stop, nullptr) != 0)
        return -1;
    const int fd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (fd < 0) {
        // Then the signals end the program as they would without this.
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        std::cerr << "instsim: no signal descriptor; a stop signal ends the program at once\n";
    }
    return fd;
}

// Runs the command lines of standard input until "quit" or a stop signal; after the end of the input it waits for
// a signal alone.
void Serve(Meters& meters, int stopSignals)
{
    std::string pending;
    bool inputOpen = true;
    for (;;) {
        pollfd watched[2] = {{stopSignals, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::cerr << "instsim: " << std::strerror(errno) << "\n";
            return;
        }
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            inputOpen = false;
            if (!pending.empty() && !RunCommand(meters, std::exchange(pending, {}), std::cout))
                return;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!RunCommand(meters, line, std::cout))
                return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int stopSignals = BlockStopSignals();
    int delay = 0, split = 1;
    bool silent = false, wrongEcho = false;
    std::string script;
    std::vector<InstrumentSimulator::Kind> kinds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--delay") {
            delay = std::atoi(value().c_str());
        } else if (arg == "--split") {
            split = std::atoi(value().c_str());
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--wrong-echo") {
            wrongEcho = true;
        } else if (arg == "--script") {
            script = value();
        } else if (arg == "lcr") {
            kinds.push_back(InstrumentSimulator::Kind::Lcr);
        } else if (arg == "ir") {
            kinds.push_back(InstrumentSimulator::Kind::Insulation);
        } else {
            std::cerr << "usage: instsim [--delay MS] [--split N] [--silent] [--wrong-echo] [--script FILE] "
                         "[lcr|ir ...]\n";
            return 2;
        }
    }
    if (kinds.empty()) {
        using K = InstrumentSimulator::Kind;
        kinds = {K::Lcr, K::Lcr, K::Lcr, K::Insulation, K::Lcr, K::Lcr};
    }

    Meters meters;
    for (const auto kind : kinds) {
        auto meter = std::make_unique<InstrumentSimulator>(kind);
        meter->SetDelayMs(delay);
        meter->SetSplit(split);
        meter->SetSilent(silent);
        meter->SetWrongEcho(wrongEcho);
        std::string error;
        if (!meter->Start(&error)) {
            std::cerr << "instsim: " << error << "\n";
            return 1;
        }
        meters.list.push_back(std::move(meter));
        meters.logged.push_back(0);
    }
    if (!script.empty()) {
        std::ifstream file(script);
        if (!file) {
            std::cerr << "instsim: cannot read " << script << "\n";
            return 1;
        }
        std::ostringstream ignored;
        for (std::string line; std::getline(file, line);)
            RunCommand(meters, line, ignored);
    }
    for (const auto& meter : meters.list)
        std::cout << "PTY " << meter->DevicePath() << std::endl;

    Serve(meters, stopSignals);
    return 0;
}
