#pragma once

#include <annalor/logger.h>

#include <mutex>
#include <string>
#include <vector>

namespace vaultmere_test {

// Collects the messages that reach Annalor's logger under the module of the
// machine-bound secret. One sink is registered for the whole test program
// (the logger owns it); each capture starts from an empty list.
class LogCapture {
public:
    LogCapture() { sink().clear(); }
    void clear() { sink().clear(); }
    std::vector<std::string> messages() const { return sink().messages(); }

private:
    class Sink : public ILoggerImpl {
    public:
        void log(const std::string&, const std::string& module, const char*, int, ELogLevel level,
                 const std::string& message) override
        {
            std::lock_guard lock(_mutex);
            if (module == "VML-SSV" && level == 3) _messages.push_back(message);
        }
        void close() override {}
        void clear()
        {
            std::lock_guard lock(_mutex);
            _messages.clear();
        }
        std::vector<std::string> messages()
        {
            std::lock_guard lock(_mutex);
            return _messages;
        }

    private:
        std::mutex _mutex;
        std::vector<std::string> _messages;
    };

    static Sink& sink()
    {
        static Sink* registered = [] {
            auto* s = new Sink;
            ILogger::GetInstance()->AddLogger(s);
            return s;
        }();
        return *registered;
    }
};

}  // namespace vaultmere_test
