// 100 MiB from a remote shell through plink to a reader, against OpenSSH's
// ssh to the same server writing to /dev/null. Both ask for a terminal (ssh
// with -tt), so both streams pass the same pty on the server. The target is
// at least 80% of ssh's rate.
#include "peers.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace plinktest;

// Times a bulk download of zero bytes over a loopback SSH connection, once with plink and once
// with ssh. Both benchmarks share the server that server() starts on first use, and are skipped
// when it is not available. The plink run logs in and proves its shell works with the clock
// stopped, then times the transfer alone; an ssh pass covers the whole command, login included.
constexpr size_t kBytes = 100u * 1024 * 1024;

Sshd &server()
{
    static Sshd sshd;
    return sshd;
}

void BM_PlinkThroughput(benchmark::State &state)
{
    Sshd &sshd = server();
    if (!sshd.ok()) {
        state.SkipWithError(("no sshd: " + sshd.why).c_str());
        return;
    }
    TempDir data;
    for (auto _ : state) {
        state.PauseTiming();
        PlinkRun p(data.path, {"-ssh", "-load", "non-launchable-session", "127.0.0.1", "-l", sshd.user, "-P",
                               std::to_string(sshd.port), "-i", sshd.clientKey});
        // Either the host key question or some output ends the wait, since a key that is already
        // known brings no question.
        if (!p.waitFor([&] { return p.err.find("Store key in cache?") != std::string::npos || !p.out.empty(); },
                       10s)) {
            state.SkipWithError("no login");
            return;
        }
        if (p.err.find("Store key in cache?") != std::string::npos)
            p.write("y");
        // The terminal echoes the typed text with $((6*7)) in it; READY-42 appears only once the
        // shell has evaluated it, so a match proves the shell is running.
        p.write("echo READY-$((6*7))\r");
        if (!p.waitForOut("READY-42", 10s)) {
            state.SkipWithError("no shell");
            return;
        }
        p.keepOutput = false;
        // Login text and the READY line must not count towards the transfer.
        p.outBytes = 0;
        state.ResumeTiming();
        // exec replaces the shell with head, so the session ends with the last byte and plink
        // exits without a further command.
        p.write("exec head -c " + std::to_string(kBytes) + " /dev/zero\r");
        const auto code = p.waitExit(120s);
        state.PauseTiming();
        // The echoed command line is counted too, so the total may exceed kBytes.
        if (!code || p.outBytes < kBytes) {
            state.SkipWithError("transfer incomplete");
            return;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_OpenSshThroughput(benchmark::State &state)
{
    Sshd &sshd = server();
    if (!sshd.ok()) {
        state.SkipWithError(("no sshd: " + sshd.why).c_str());
        return;
    }
    const std::string command = "/usr/bin/ssh -tt -q -o BatchMode=yes -o StrictHostKeyChecking=no"
                                " -o UserKnownHostsFile=/dev/null -o GlobalKnownHostsFile=/dev/null -i "
                                + sshd.clientKey + " -p " + std::to_string(sshd.port) + " " + sshd.user
                                + "@127.0.0.1 head -c " + std::to_string(kBytes) + " /dev/zero > /dev/null";
    for (auto _ : state) {
        if (runQuiet({"/bin/sh", "-c", command}, 120s) != 0) {
            state.SkipWithError("ssh failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// The work happens in child processes, so the rate is taken from wall time, not from this
// process's CPU time.
BENCHMARK(BM_PlinkThroughput)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSshThroughput)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
