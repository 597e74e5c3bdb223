/*
 * Translates between a terminal's bytes and the Telnet wire form in both directions, and tracks
 * which options are on at each end. start() makes the opening offers and requests and marks them
 * as pending. receive() then walks a state machine byte by byte, handing option commands to
 * onCommand() and finished subnegotiations to onSubnegotiation(), which append their answers to
 * the reply. Parser state and both CR flags live in the object, so a sequence may be cut anywhere
 * between calls. Nothing is sent from here: the caller must put the returned strings on the wire
 * in order.
 */
#include "telnet_protocol.h"

namespace plink {

namespace {

// Subnegotiation data we accept; anything longer is a broken peer.
constexpr size_t kMaxSub = 512;
constexpr uint8_t kTtypeIs = 0;
constexpr uint8_t kTtypeSend = 1;

void command(std::string &out, uint8_t cmd, uint8_t opt)
{
    out.push_back(static_cast<char>(TelnetProtocol::IAC));
    out.push_back(static_cast<char>(cmd));
    out.push_back(static_cast<char>(opt));
}

// A data byte of 255 would read as the start of a command, so it goes out twice.
void putEscaped(std::string &out, uint8_t b)
{
    out.push_back(static_cast<char>(b));
    if (b == TelnetProtocol::IAC)
        out.push_back(static_cast<char>(b));
}

// Support is judged per direction: NAWS and TTYPE may be on only at our end, ECHO only at the
// server's, SGA at either.
bool weSupport(uint8_t opt)
{
    return opt == TelnetProtocol::OptNaws || opt == TelnetProtocol::OptTtype || opt == TelnetProtocol::OptSga;
}

bool heMay(uint8_t opt)
{
    return opt == TelnetProtocol::OptEcho || opt == TelnetProtocol::OptSga;
}

}  // namespace

std::string TelnetProtocol::start()
{
    std::string out;
    // The pending mark makes a later DO count as the answer to this WILL, so onCommand() does not
    // send WILL a second time.
    for (uint8_t opt : {OptNaws, OptTtype}) {
        _askedUs[opt] = true;
        command(out, WILL, opt);
    }
    for (uint8_t opt : {OptSga, OptEcho}) {
        _askedHim[opt] = true;
        command(out, DO, opt);
    }
    return out;
}

std::string TelnetProtocol::nawsMessage() const
{
    std::string out;
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SB));
    out.push_back(static_cast<char>(OptNaws));
    for (int v : {_columns, _rows}) {
        // Each size is a 16-bit field, high byte first, so values are clamped to 0..65535. 80x24
        // gives the bytes 0 80 0 24; a width of 255 gives 0 255 255, because the size bytes need
        // the IAC doubling too.
        const unsigned u = static_cast<unsigned>(v < 0 ? 0 : v > 0xffff ? 0xffff : v);
        putEscaped(out, static_cast<uint8_t>(u >> 8));
        putEscaped(out, static_cast<uint8_t>(u & 0xff));
    }
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SE));
    return out;
}

std::string TelnetProtocol::resize(int columns, int rows)
{
    _columns = columns;
    _rows = rows;
    // Until the server has agreed to NAWS the size is only stored; the DO that turns it on then
    // sends the latest one.
    return _us[OptNaws] ? nawsMessage() : std::string();
}

void TelnetProtocol::onCommand(uint8_t cmd, uint8_t opt, std::string &reply)
{
    // Answer only changes of state, so that two sides never loop.
    switch (cmd) {
    case DO:
        if (weSupport(opt)) {
            const bool wasOn = _us[opt];
            _us[opt] = true;
            if (!_askedUs[opt] && !wasOn)
                command(reply, WILL, opt);
            _askedUs[opt] = false;
            // Agreement alone tells the server no size, so the first report follows at once, after
            // the WILL if one was due. A repeated DO gets the size again but no second WILL.
            if (opt == OptNaws)
                reply += nawsMessage();
        } else {
            command(reply, WONT, opt);
        }
        break;
    case DONT:
        // A DONT that answers our pending offer is a plain refusal and needs no reply; one that
        // turns off an active option is confirmed with WONT. If the option was already off,
        // nothing happens.
        if (_us[opt] || _askedUs[opt]) {
            if (!_askedUs[opt])
                command(reply, WONT, opt);
            _us[opt] = false;
            _askedUs[opt] = false;
        }
        break;
    case WILL:
        // Mirror image of DO: silent when it answers our request, confirmed with DO when the
        // server offers by itself.
        if (heMay(opt)) {
            const bool wasOn = _him[opt];
            _him[opt] = true;
            if (!_askedHim[opt] && !wasOn)
                command(reply, DO, opt);
            _askedHim[opt] = false;
        } else {
            command(reply, DONT, opt);
        }
        break;
    case WONT:
        if (_him[opt] || _askedHim[opt]) {
            if (!_askedHim[opt])
                command(reply, DONT, opt);
            _him[opt] = false;
            _askedHim[opt] = false;
        }
        break;
    default:
        break;
    }
}

void TelnetProtocol::onSubnegotiation(std::string &reply)
{
    // The first byte is the option and the second its request. The terminal name is given only
    // after the server has agreed to TTYPE; other subnegotiations are dropped without an answer.
    if (_sub.size() >= 2 && static_cast<uint8_t>(_sub[0]) == OptTtype
        && static_cast<uint8_t>(_sub[1]) == kTtypeSend && _us[OptTtype]) {
        reply.push_back(static_cast<char>(IAC));
        reply.push_back(static_cast<char>(SB));
        reply.push_back(static_cast<char>(OptTtype));
        reply.push_back(static_cast<char>(kTtypeIs));
        reply += "XTERM";
        reply.push_back(static_cast<char>(IAC));
        reply.push_back(static_cast<char>(SE));
    }
    _sub.clear();
}

void TelnetProtocol::receive(std::string_view in, std::string &data, std::string &reply)
{
    for (char ch : in) {
        const auto b = static_cast<uint8_t>(ch);
        switch (_state) {
        case State::Data:
            if (b == IAC) {
                _state = State::Iac;
            } else if (_remoteCr && b == 0) {
                _remoteCr = false;  // NVT: CR NUL is a bare CR
            } else {
                // Remembered across calls, since the NUL that completes a CR may arrive in the
                // next read.
                _remoteCr = b == '\r';
                data.push_back(ch);
            }
            break;
        case State::Iac:
            // Default for two-byte commands; the branches below override it when more bytes belong
            // to the sequence.
            _state = State::Data;
            if (b == IAC) {
                _remoteCr = false;
                data.push_back(ch);
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                _cmd = b;
                _state = State::Command;
            } else if (b == SB) {
                _sub.clear();
                _state = State::Sub;
            }
            break;  // NOP, GA and the rest carry nothing for a terminal
        case State::Command:
            onCommand(_cmd, b, reply);
            _state = State::Data;
            break;
        case State::Sub:
            // Bytes past kMaxSub are dropped, but parsing goes on to IAC SE, so an overlong body
            // never spills into the session data.
            if (b == IAC)
                _state = State::SubIac;
            else if (_sub.size() < kMaxSub)
                _sub.push_back(ch);
            break;
        case State::SubIac:
            if (b == SE) {
                onSubnegotiation(reply);
                _state = State::Data;
            } else {
                // A doubled IAC is one data byte of the body. Another byte here is discarded and
                // the subnegotiation stays open.
                if (b == IAC && _sub.size() < kMaxSub)
                    _sub.push_back(ch);
                _state = State::Sub;
            }
            break;
        }
    }
}

std::string TelnetProtocol::send(std::string_view in)
{
    std::string out;
    for (char ch : in) {
        const auto b = static_cast<uint8_t>(ch);
        if (_localCr && b == '\n') {
            // The CR already went out as CR NUL: this LF belongs to it.
            _localCr = false;
            continue;
        }
        _localCr = false;
        // The length is given because the NUL would otherwise end the literal. "a\r\nb" goes out
        // as a CR NUL b, while an LF without a CR before it becomes CR LF.
        if (b == '\r') {
            // NVT: a bare CR is sent as CR NUL.
            out += std::string("\r\0", 2);
            _localCr = true;
        } else if (b == '\n') {
            out += "\r\n";
        } else {
            putEscaped(out, b);
        }
    }
    return out;
}

}  // namespace plink
