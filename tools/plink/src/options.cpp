#include "options.h"

#include <charconv>
#include <cstdlib>

namespace plink {

namespace {

bool parseNumber(const std::string &text, int min, int max, int &value)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= min && value <= max;
}

}  // namespace

bool parseOptions(const std::vector<std::string> &args, Options &out, std::string &error)
{
    out = Options{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto value = [&](std::string &dest) {
            if (i + 1 >= args.size()) {
                error = "option \"" + a + "\" requires an argument";
                return false;
            }
            dest = args[++i];
            return true;
        };
        auto number = [&](int min, int max, std::optional<int> &dest) {
            std::string text;
            if (!value(text))
                return false;
            int v = 0;
            if (!parseNumber(text, min, max, v)) {
                error = "invalid value \"" + text + "\" for option \"" + a + "\"";
                return false;
            }
            dest = v;
            return true;
        };

        if (a == "-ssh") {
            out.protocol = Protocol::Ssh;
        } else if (a == "-telnet") {
            out.protocol = Protocol::Telnet;
        } else if (a == "-load") {
            if (!value(out.sessionName))
                return false;
        } else if (a == "-l") {
            if (!value(out.user))
                return false;
        } else if (a == "-P") {
            if (!number(1, 65535, out.port))
                return false;
        } else if (a == "-i") {
            if (!value(out.keyFile))
                return false;
        } else if (a == "-W") {
            if (!number(1, 9999, out.columns))
                return false;
        } else if (a == "-H") {
            if (!number(1, 9999, out.rows))
                return false;
        } else if (a == "-prefer-known-hostkeys") {
            out.preferKnownHostkeys = true;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option \"" + a + "\"";
            return false;
        } else if (out.host.empty()) {
            out.host = a;
        } else {
            error = "unexpected argument \"" + a + "\"";
            return false;
        }
    }
    if (out.host.empty()) {
        error = "no host name given";
        return false;
    }
    if (const char *limit = std::getenv("PALLASTRO_CONNECT_TIMEOUT")) {
        int seconds = 0;
        if (parseNumber(limit, 1, 24 * 3600, seconds))
            out.connectTimeout = seconds;
    }
    return true;
}

}  // namespace plink
