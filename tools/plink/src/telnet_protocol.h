#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plink {

// The client side of Telnet (RFC 854/855) with the options a terminal needs:
// ECHO and SGA from the server, NAWS (window size) and TTYPE ("XTERM") from
// us; every other option is refused. Pure: bytes in, bytes out, so it is
// tested without a socket.
class TelnetProtocol {
public:
    enum Byte : uint8_t {
        SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
    };
    enum Option : uint8_t { OptEcho = 1, OptSga = 3, OptTtype = 24, OptNaws = 31 };

    TelnetProtocol(int columns, int rows) : _columns(columns), _rows(rows) {}

    // What we say first: our offers and requests.
    std::string start();
    // Handles bytes from the server: session data goes to `data`, answers to
    // the server to `reply`.
    void receive(std::string_view in, std::string &data, std::string &reply);
    // The user's bytes as they go on the wire (IAC doubled, NVT line ends).
    std::string send(std::string_view in);
    // A new window size; returns what to tell the server (empty unless NAWS is on).
    std::string resize(int columns, int rows);

    bool nawsEnabled() const { return _us[OptNaws]; }

private:
    std::string nawsMessage() const;
    void onCommand(uint8_t cmd, uint8_t opt, std::string &reply);
    void onSubnegotiation(std::string &reply);

    enum class State { Data, Iac, Command, Sub, SubIac } _state = State::Data;
    uint8_t _cmd = 0;
    std::string _sub;
    bool _us[256] = {};      // options we have enabled
    bool _him[256] = {};     // options the server has enabled
    bool _askedUs[256] = {};  // WILL sent, answer pending
    bool _askedHim[256] = {}; // DO sent, answer pending
    bool _remoteCr = false;
    bool _localCr = false;
    int _columns;
    int _rows;
};

}  // namespace plink
