// The libtsm side of the whole-process comparison with termweave-dump: reads
// standard input the same way (large blocks, handed over in chunks of the
// size asked for) into an emulator of the same size and scroll-back, and
// prints where the cursor ended.
#include "dump_io.h"

#include <libtsm.h>

#include <cstdio>
#include <string>

namespace {

void ignoreReplies(struct tsm_vte *, const char *, size_t, void *) {}

} // namespace

int main(int argc, char **argv)
{
    int chunk = 4096;
    int cols = 80;
    int rows = 25;
    int maxLines = 4096;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        int *target = arg == "-c" ? &chunk : arg == "-l" ? &maxLines : nullptr;
        const bool known = i + 1 < argc
            && (arg == "-s" ? termweave::parseScreenSize(argv[i + 1], cols, rows)
                            : target && termweave::parsePositive(argv[i + 1], *target));
        if (!known) {
            std::fputs("usage: tsm-dump [-c CHUNK] [-s COLSxROWS] [-l MAXLINES] < input\n", stderr);
            return 2;
        }
    }
    struct tsm_screen *screen = nullptr;
    struct tsm_vte *vte = nullptr;
    if (tsm_screen_new(&screen, nullptr, nullptr) < 0)
        return 1;
    tsm_screen_resize(screen, static_cast<unsigned>(cols), static_cast<unsigned>(rows));
    tsm_screen_set_max_sb(screen, static_cast<unsigned>(maxLines));
    if (tsm_vte_new(&vte, screen, &ignoreReplies, nullptr, nullptr, nullptr) < 0)
        return 1;
    const bool ok = termweave::feedInput(0, static_cast<size_t>(chunk),
                                         [&](std::string_view piece) { tsm_vte_input(vte, piece.data(), piece.size()); });
    std::printf("cursor row %u column %u\n", tsm_screen_get_cursor_y(screen), tsm_screen_get_cursor_x(screen));
    tsm_vte_unref(vte);
    tsm_screen_unref(screen);
    return ok ? 0 : 1;
}
