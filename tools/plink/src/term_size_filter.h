#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plink {

// Removes the session client's in-band resize command "$$set_term_size(C,R);"
// from the standard-input byte stream. The command may arrive split across
// reads, so a possible beginning is held back until it either completes or
// turns out to be ordinary input, which is then released unchanged.
class TermSizeFilter {
public:
    using SizeHandler = std::function<void(int columns, int rows)>;

    // The most bytes feed() holds back: the longest command it accepts.
    static constexpr size_t kMaxHeld = 32;

    explicit TermSizeFilter(SizeHandler onSize) : _onSize(std::move(onSize)) {}

    // Appends the user's bytes (commands removed) to out.
    void feed(std::string_view in, std::string &out);

    // Bytes held back as a possible command start; released on end of input
    // or when no more input follows in time.
    std::string flush();
    bool holding() const { return !_held.empty(); }

private:
    enum class Match { No, Partial, Complete };
    Match check(int &columns, int &rows) const;

    SizeHandler _onSize;
    std::string _held;
};

}  // namespace plink
