/*
 * Runs one interactive SSH shell over libssh and joins it to a console. The run goes in a fixed
 * order: connect the socket, set the session options, do the key exchange, check the host key, log
 * in, open a channel with a terminal and shell, then pump data until one side ends. Remote output
 * reaches the console through channel callbacks, while typed input is taken from the console and
 * written to the channel. The callbacks only set flags, and the pump loop reads them to decide
 * when to stop and with which exit code.
 */
#include "ssh_client.h"

#include "key_loader.h"
#include "net.h"
#include "wipe.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>

namespace plink {

namespace {

// Modern algorithms first, in the order OpenSSH's client prefers them (the
// cheapest strong exchange first); the old ones stay available because
// routers and switches in the field often offer nothing newer.
constexpr const char *kKeyExchange =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256,"
    "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
// Used twice in configure: for the host keys the server may present and for the signature types a
// user key may log in with.
constexpr const char *kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,"
    "rsa-sha2-256,ssh-rsa";
constexpr const char *kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,"
    "aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc,3des-cbc";
constexpr const char *kMacs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,"
    "hmac-sha1-etm@openssh.com,hmac-sha1";

// Counts whole login rounds, so one keyboard-interactive exchange with several prompts uses up one
// try.
constexpr int kPasswordTries = 3;
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
// After the remote side's end-of-file, how long to wait for its exit status.
constexpr auto kExitStatusGrace = std::chrono::seconds(2);

// unique_ptr skips the deleter for a null pointer, so this sees real sessions only. The disconnect
// has to come before the free, which makes the handle invalid.
struct SessionDeleter {
    void operator()(ssh_session s) const
    {
        ssh_disconnect(s);
        ssh_free(s);
    }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;

struct KeyDeleter {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

// State of a single run. The flags are never reset, so an object serves for one call of run().
// Options and console are held by reference and must outlive it.
class SshRun {
public:
    SshRun(const Options &options, Console &console) : _opt(options), _con(console) {}
    int run();

private:
    bool configure(int fd);
    bool verifyHostKey();
    bool authenticate();
    void showIssueBanner();
    bool tryKey(bool &done);
    int tryKeyboardInteractive();
    bool openShell();
    int pump();
    // The connection ended: a normal end when the remote side had finished
    // the session first, else a dropped connection.
    int remoteGone()
    {
        if (_haveExitStatus || _remoteClosed || _remoteEof)
            return _exitStatus;
        return fail("Remote side unexpectedly closed network connection");
    }
    // Lets a caller show the message and return exit code 1 in one statement.
    int fail(const std::string &text)
    {
        _con.fatal(text);
        return 1;
    }
    // libssh keeps just the latest error of a session, so read it straight after the call that
    // failed.
    std::string sshError() const { return ssh_get_error(_session.get()); }

    // libssh takes plain C function pointers, so the callbacks are static and get their object
    // back through userdata.
    static void onExitStatus(ssh_session, ssh_channel, int status, void *userdata)
    {
        auto *self = static_cast<SshRun *>(userdata);
        self->_exitStatus = status;
        self->_haveExitStatus = true;
    }
    // Remote data is written out as libssh decodes it: reading it back from
    // the channel buffer loses what arrives together with the channel close.
    static int onData(ssh_session, ssh_channel, void *data, uint32_t len, int, void *userdata)
    {
        static_cast<SshRun *>(userdata)->_con.writeOutput(std::string_view(static_cast<const char *>(data), len));
        // Returning the full length tells libssh that all bytes were consumed, so none stay behind
        // in the channel buffer.
        return static_cast<int>(len);
    }
    static void onEof(ssh_session, ssh_channel, void *userdata) { static_cast<SshRun *>(userdata)->_remoteEof = true; }
    static void onClose(ssh_session, ssh_channel, void *userdata)
    {
        static_cast<SshRun *>(userdata)->_remoteClosed = true;
    }
    static int onStdin(socket_t fd, int revents, void *userdata);
    void forwardInput();

    const Options &_opt;
    Console &_con;
    SessionPtr _session;
    // Null until openShell and again after the pump ends; the size handler relies on that to know
    // whether there is a terminal to resize.
    ssh_channel _channel = nullptr;
    ssh_channel_callbacks_struct _channelCallbacks{};
    std::string _user;
    std::string _knownHosts;
    int _columns = kDefaultColumns;
    int _rows = kDefaultRows;
    // Stays 0 when the server never sends a status, so such a session counts as a success.
    int _exitStatus = 0;
    bool _haveExitStatus = false;
    // Set wherever a console read fails. It separates a quiet end with exit code 0 from a failure
    // that has already been reported.
    bool _inputEnded = false;
    bool _remoteEof = false;
    bool _remoteClosed = false;
    // Recorded by forwardInput, which may run inside a libssh callback, and acted on by the next
    // turn of the pump loop.
    bool _writeFailed = false;
};

bool SshRun::configure(int fd)
{
    ssh_session s = _session.get();
    const int port = _opt.effectivePort();
    // Turns off libssh's automatic reading of the ssh config files, so settings there cannot
    // change the options chosen here.
    const int off = 0;
    // Slow gear may take long over its banner and key exchange: libssh's own
    // limit must not end an attempt that the session still waits for.
    const long timeout = _opt.connectTimeout;
    socket_t sock = fd;
    // The same file is set as user and as global known-hosts list, so the system-wide list is not
    // consulted.
    _knownHosts = userDataDir() + "/ssh_known_hosts";
    // The chain stops at the first option that fails, so the error text shown below belongs to
    // that option. Host and port are needed although the socket is already connected, because the
    // known-hosts lookup goes by them.
    const bool ok = ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_HOST, _opt.host.c_str()) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_PORT, &port) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_FD, &sock) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, _knownHosts.c_str()) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, _knownHosts.c_str()) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, kHostKeys) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, kHostKeys) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, kMacs) == SSH_OK
        && ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, kMacs) == SSH_OK;
    if (!ok)
        _con.fatal("Unable to set up the SSH session: " + sshError());
    return ok;
}

// Returns true when the connection may go on. On false either a message has been shown or
// _inputEnded is set, and run() picks the exit code from that.
bool SshRun::verifyHostKey()
{
    ssh_session s = _session.get();
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(s, &raw) != SSH_OK) {
        _con.fatal("Unable to read the server's host key: " + sshError());
        return false;
    }
    // Takes ownership at once, so every return below frees the key.
    KeyPtr key(raw);
    unsigned char *hash = nullptr;
    size_t hashLen = 0;
    // Stays empty if hashing fails. It is only shown to the user; the comparison with the stored
    // key is done by libssh.
    std::string fingerprint;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) == SSH_OK) {
        char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
        if (text) {
            fingerprint = text;
            ssh_string_free_char(text);
        }
        ssh_clean_pubkey_hash(&hash);
    }
    const std::string type = ssh_key_type_to_char(ssh_key_type(key.get()));

    switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    // The host is on file, but with a key of another type, for example a stored ssh-ed25519 key
    // when the server now presents an RSA one.
    case SSH_KNOWN_HOSTS_OTHER:
        // A different key for a host we know may be an attacker in the middle:
        // refuse without asking, so nothing can answer the question for the user.
        _con.fatal("WARNING - POTENTIAL SECURITY BREACH! The host key of " + _opt.host + " port "
                   + std::to_string(_opt.effectivePort()) + " does not match the cached key (server's "
                   + type + " key " + fingerprint + "). Connection refused.");
        return false;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    // The known-hosts file does not exist yet, as on a first connection. It is treated like an
    // unknown host, and storing the key creates the file.
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        _con.fatal("Unable to check the host key against " + _knownHosts + ": " + sshError());
        return false;
    }

    // One write, so the client sees the question and the warning together; the
    // answer is one byte without a line end.
    _con.writeError("The server's host key is not cached. You have no guarantee\n"
                    "that the server is the computer you think it is.\n"
                    "The server's " + type + " key fingerprint is:\n  " + type + " " + fingerprint + "\n"
                    "If you trust this host, enter \"y\" to add the key to the cache\n"
                    "and carry on connecting. To carry on connecting just once, without\n"
                    "adding the key to the cache, enter \"n\". Anything else abandons\n"
                    "the connection.\n"
                    "Store key in cache? (y/n) ");
    char answer = 0;
    if (!_con.readByte(answer)) {
        _inputEnded = true;
        return false;
    }
    if (answer == 'y' || answer == 'Y') {
        // A failed store is reported but does not end the connection: the user has accepted the
        // key, and the question will simply come up again next time.
        if (ssh_session_update_known_hosts(s) != SSH_OK) {
            _con.error("Unable to store the host key in " + _knownHosts + ": " + sshError());
        } else {
            ::chmod(_knownHosts.c_str(), 0600);
        }
        return true;
    }
    // "n" also connects, just without storing. Any other byte, a line end included, abandons the
    // connection.
    if (answer == 'n' || answer == 'N')
        return true;
    _con.fatal("Connection abandoned.");
    return false;
}

// The return value says whether login may continue, and done says whether it is complete. A key
// the server turns down gives true with done false, so authenticate moves on to the password
// methods.
bool SshRun::tryKey(bool &done)
{
    done = false;
    std::string error;
    KeyPtr key(loadPrivateKey(_opt.keyFile, _con, error));
    if (!key) {
        // A missing key without an error text is taken as the end of input while loading, so no
        // message is shown.
        if (error.empty()) {
            _inputEnded = true;
            return false;
        }
        _con.fatal(error);
        return false;
    }
    const int rc = ssh_userauth_publickey(_session.get(), _user.c_str(), key.get());
    if (rc == SSH_AUTH_ERROR) {
        _con.fatal("Authentication failed: " + sshError());
        return false;
    }
    done = rc == SSH_AUTH_SUCCESS;
    return true;
}

// Returns SSH_AUTH_SUCCESS, SSH_AUTH_DENIED, SSH_AUTH_ERROR, or SSH_AUTH_AGAIN
// when standard input ended.
int SshRun::tryKeyboardInteractive()
{
    ssh_session s = _session.get();
    int rc = ssh_userauth_kbdint(s, _user.c_str(), nullptr);
    // SSH_AUTH_INFO means the server has sent a round of prompts. Once the answers are set, the
    // next call sends them and may bring another round.
    while (rc == SSH_AUTH_INFO) {
        const int n = ssh_userauth_kbdint_getnprompts(s);
        // Name and instruction go in front of the first prompt of a round only. With the name
        // "Login" and two prompts, the first shows "Login", a line end and its own text, the
        // second just its own text.
        std::string header;
        for (const char *part : {ssh_userauth_kbdint_getname(s), ssh_userauth_kbdint_getinstruction(s)}) {
            if (part && *part)
                header += std::string(part) + "\r\n";
        }
        for (int i = 0; i < n; ++i) {
            char echo = 0;
            const char *text = ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
            std::string answer;
            _con.prompt(echo ? "NOTIFY USERNAME:" : "NOTIFY PASSWORD:", header + (text ? text : ""));
            header.clear();
            if (!_con.readLine(answer))
                return SSH_AUTH_AGAIN;
            // Without echo the user's Enter is not shown either, so the line end is written here.
            if (!echo)
                _con.writeOutput("\r\n");
            ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answer.c_str());
            wipe(answer);
        }
        rc = ssh_userauth_kbdint(s, _user.c_str(), nullptr);
    }
    return rc;
}

// The server's pre-login banner (often a legal notice that must be seen)
// goes to the terminal before any prompt, with line ends a terminal needs.
void SshRun::showIssueBanner()
{
    char *banner = ssh_get_issue_banner(_session.get());
    if (!banner)
        return;
    std::string text;
    // Puts a carriage return before a bare line feed and leaves existing pairs alone: "a\nb"
    // becomes "a\r\nb", while "a\r\nb" stays as it is. The missing end of the last line is added
    // further down.
    for (const char *c = banner; *c; ++c) {
        if (*c == '\n' && (text.empty() || text.back() != '\r'))
            text += '\r';
        text += *c;
    }
    ssh_string_free_char(banner);
    if (text.empty())
        return;
    if (text.back() != '\n')
        text += "\r\n";
    _con.writeOutput(text);
}

bool SshRun::authenticate()
{
    ssh_session s = _session.get();
    _user = _opt.user;
    if (_user.empty()) {
        _con.prompt("NOTIFY USERNAME:", "login as: ");
        if (!_con.readLine(_user)) {
            _inputEnded = true;
            return false;
        }
    }

    // Besides allowing a login without credentials, this request must come first because libssh
    // knows the server's list of methods only after it.
    int rc = ssh_userauth_none(s, _user.c_str());
    // The server answers the first request with its banner, if it has one.
    showIssueBanner();
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    if (rc == SSH_AUTH_ERROR) {
        _con.fatal("Authentication failed: " + sshError());
        return false;
    }
    const int methods = ssh_userauth_list(s, _user.c_str());

    // If the server does not offer public key login, the key file is not even loaded, so no pass
    // phrase is asked for in vain.
    if (!_opt.keyFile.empty() && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
        bool done = false;
        if (!tryKey(done))
            return false;
        if (done)
            return true;
    }

    std::string prefix;
    // Keyboard-interactive wins when the server offers both methods. Three denied passwords give
    // three prompts, the second and third opening with "Access denied", and then the fatal
    // message. SSH_AUTH_ERROR ends the loop at once, since it is a failure of the exchange and not
    // a wrong answer.
    for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
        if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
            rc = tryKeyboardInteractive();
            if (rc == SSH_AUTH_AGAIN) {
                _inputEnded = true;
                return false;
            }
        } else if (methods & SSH_AUTH_METHOD_PASSWORD) {
            std::string password;
            _con.prompt("NOTIFY PASSWORD:", prefix + _user + "@" + _opt.host + "'s password: ");
            if (!_con.readLine(password)) {
                _inputEnded = true;
                return false;
            }
            _con.writeOutput("\r\n");
            rc = ssh_userauth_password(s, _user.c_str(), password.c_str());
            wipe(password);
        } else {
            _con.fatal("No supported authentication methods available");
            return false;
        }
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        if (rc == SSH_AUTH_ERROR) {
            _con.fatal("Authentication failed: " + sshError());
            return false;
        }
        prefix = "Access denied\r\n";
    }
    _con.fatal("Authentication failed: too many wrong answers");
    return false;
}

bool SshRun::openShell()
{
    _channel = ssh_channel_new(_session.get());
    if (!_channel || ssh_channel_open_session(_channel) != SSH_OK) {
        _con.fatal("Unable to open a session channel: " + sshError());
        return false;
    }
    // The callbacks must be in place before the shell is requested, or early output would miss
    // onData. libssh keeps a pointer to the structure and not a copy, which is why it is a member.
    _channelCallbacks.userdata = this;
    _channelCallbacks.channel_exit_status_function = &SshRun::onExitStatus;
    _channelCallbacks.channel_data_function = &SshRun::onData;
    _channelCallbacks.channel_eof_function = &SshRun::onEof;
    _channelCallbacks.channel_close_function = &SshRun::onClose;
    // Fills in the structure's size, which libssh checks before it uses an entry, so it has to
    // precede the registration.
    ssh_callbacks_init(&_channelCallbacks);
    ssh_set_channel_callbacks(_channel, &_channelCallbacks);

    if (ssh_channel_request_pty_size(_channel, "xterm", _columns, _rows) != SSH_OK) {
        _con.fatal("Server refused to allocate a terminal: " + sshError());
        return false;
    }
    if (ssh_channel_request_shell(_channel) != SSH_OK) {
        _con.fatal("Server refused to start a shell: " + sshError());
        return false;
    }
    return true;
}

int SshRun::onStdin(socket_t, int, void *userdata)
{
    auto *self = static_cast<SshRun *>(userdata);
    // A false result is taken as the end of input. What is still pending is forwarded first; pump
    // closes the channel only on its next turn.
    if (!self->_con.fill(0))
        self->_inputEnded = true;
    self->forwardInput();
    return 0;
}

void SshRun::forwardInput()
{
    const std::string data = _con.takePending();
    if (!data.empty()
        && ssh_channel_write(_channel, data.data(), static_cast<uint32_t>(data.size())) == SSH_ERROR)
        _writeFailed = true;
}

// Returns the exit code of the session. The order of the checks matters: a finished remote side
// comes before a failed write or ended input, so a status of 3 that arrived with the close is
// returned as 3 even if our input ended at the same moment.
int SshRun::pump()
{
    ssh_session s = _session.get();
    // The event owns copies of its fd and session entries: take them out on
    // every way out, or they leak.
    struct Event {
        ssh_event ev = ssh_event_new();
        ssh_session session;
        socket_t input;
        Event(ssh_session s, socket_t in, ssh_event_callback cb, void *user) : session(s), input(in)
        {
            ssh_event_add_session(ev, session);
            ssh_event_add_fd(ev, input, POLLIN, cb, user);
        }
        ~Event()
        {
            ssh_event_remove_fd(ev, input);
            ssh_event_remove_session(ev, session);
            ssh_event_free(ev);
        }
    } event(s, _con.inputFd(), &SshRun::onStdin, this);
    // Empty until the loop first sees the remote end-of-file without an exit status; the grace
    // period counts from there.
    std::optional<std::chrono::steady_clock::time_point> eofSince;

    // Typed ahead while we were still logging in.
    forwardInput();
    for (;;) {
        if (_remoteClosed || (_remoteEof && _haveExitStatus))
            return _exitStatus;
        if (_writeFailed)
            return remoteGone();
        if (_inputEnded) {
            // Our owner has gone: end the session now rather than wait.
            ssh_channel_send_eof(_channel);
            ssh_channel_close(_channel);
            return 0;
        }
        if (_remoteEof) {
            // Some servers never close a finished channel: wait a little for
            // the exit status, then go.
            const auto now = std::chrono::steady_clock::now();
            if (!eofSince)
                eofSince = now;
            else if (now - *eofSince > kExitStatusGrace)
                return _exitStatus;
        }
        // Sleeps until the network or our owner has something, or held input
        // falls due: an idle session costs nothing.
        const int rc = ssh_event_dopoll(event.ev, _con.waitLimit(_remoteEof ? 50 : -1));
        if (rc == SSH_ERROR || !ssh_is_connected(s))
            return remoteGone();
        if (_con.releaseHeld())
            forwardInput();
    }
}

int SshRun::run()
{
    _columns = _opt.columns.value_or(kDefaultColumns);
    _rows = _opt.rows.value_or(kDefaultRows);
    // Installed before the login because the size may change while prompts are open. Without a
    // channel the new size is only stored, and openShell then requests the terminal with it.
    _con.setSizeHandler([this](int columns, int rows) {
        _columns = columns;
        _rows = rows;
        if (_channel && ssh_channel_is_open(_channel))
            ssh_channel_change_pty_size(_channel, columns, rows);
    });

    std::string error;
    const int fd = connectTcp(_opt.host, _opt.effectivePort(), error);
    if (fd < 0)
        return fail(error);

    _session.reset(ssh_new());
    if (!_session)
        return fail("Out of memory");
    if (!configure(fd))
        return 1;
    if (ssh_connect(_session.get()) != SSH_OK)
        return fail("Connection failed: " + sshError());
    // The called method has already shown any failure, so only the exit code is chosen here: 0 if
    // our input ended, otherwise 1.
    if (!verifyHostKey())
        return _inputEnded ? 0 : 1;
    if (!authenticate())
        return _inputEnded ? 0 : 1;
    if (!openShell())
        return 1;
    const int code = pump();
    // The channel belongs to the session, so it is freed while the session still exists. Clearing
    // the pointer keeps the size handler from using it afterwards.
    if (_channel) {
        ssh_channel_free(_channel);
        _channel = nullptr;
    }
    return code;
}

}  // namespace

int runSsh(const Options &options, Console &console)
{
    SshRun run(options, console);
    return run.run();
}

}  // namespace plink
