#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plink {

enum class Protocol { Ssh, Telnet };

// The command line the session client builds: protocol, "-load" name, host,
// "-l" user, "-P" port, "-i" key file, "-W"/"-H" size, "-prefer-known-hostkeys".
struct Options {
    Protocol protocol = Protocol::Ssh;
    std::string sessionName;  // "-load": accepted; there are no stored sessions
    std::string host;
    std::string user;
    std::optional<int> port;
    std::string keyFile;
    std::optional<int> columns;
    std::optional<int> rows;
    // libssh already puts the host-key types we hold cached keys for first,
    // which is what this asks for; it is accepted and needs nothing more.
    bool preferKnownHostkeys = false;

    // How long connecting may take, in seconds: the session's own connect
    // limit, which the client passes in PALLASTRO_CONNECT_TIMEOUT.
    int connectTimeout = kDefaultConnectTimeout;
    static constexpr int kDefaultConnectTimeout = 60;

    int effectivePort() const { return port.value_or(protocol == Protocol::Ssh ? 22 : 23); }
};

// Parses argv (without the program name). Returns false with a message when
// the line cannot be used.
// The connect limit is read from the environment (a missing or unusable
// value keeps the default).
bool parseOptions(const std::vector<std::string> &args, Options &out, std::string &error);

}  // namespace plink
