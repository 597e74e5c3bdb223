// plink: the command-line SSH/Telnet client that each session runs as a child
// process. Standard output carries the remote session's bytes and our own
// prompts (each one write, with its "NOTIFY USERNAME:"/"NOTIFY PASSWORD:"
// marker); standard error carries only marked lines ("ERROR:", "FATAL ERROR:",
// "COMMAND NOTIFY:") and the host-key question; standard input carries the
// user's bytes, the prompt answers as lines, the host-key answer as one byte
// and the in-band size command "$$set_term_size(C,R);".
#include "console.h"
#include "options.h"
#include "ssh_client.h"
#include "telnet_client.h"

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    // A reader that goes away must end us through a failed write, not a signal
    // that leaves no trace.
    std::signal(SIGPIPE, SIG_IGN);

    plink::Console console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args(argv + 1, argv + argc);
    plink::Options options;
    std::string error;
    if (!plink::parseOptions(args, options, error)) {
        console.fatal(error);
        return 1;
    }
    if (options.protocol == plink::Protocol::Telnet)
        return plink::runTelnet(options, console);
    return plink::runSsh(options, console);
}
