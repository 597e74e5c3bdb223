// Loads libannalor.so by path, starts its logger (and with it the watcher
// thread), unloads it, and reports whether the thread ended before the library
// went. Run from a copy placed in <tree>/bin beside <tree>/conf, so that the
// log-control files are found through this executable's folder.
//   unload_probe <path of libannalor.so>

#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>

namespace {

int threadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::puts("usage: unload_probe <libannalor.so>");
        return 2;
    }
    const int before = threadCount();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("dlopen failed: %s\n", dlerror());
        return 3;
    }
    using GetInstance = void* (*)();
    auto getInstance = reinterpret_cast<GetInstance>(dlsym(library, "_ZN7ILogger11GetInstanceEv"));
    if (getInstance == nullptr || getInstance() == nullptr) {
        std::puts("no logger");
        return 4;
    }
    const int running = threadCount();
    if (dlclose(library) != 0) {
        std::printf("dlclose failed: %s\n", dlerror());
        return 5;
    }
    const bool unloaded = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) == nullptr;
    const int after = threadCount();
    std::printf("threads before=%d running=%d after=%d unloaded=%d\n", before, running, after, unloaded ? 1 : 0);
    std::fflush(stdout);
    // Relative counts: a sanitizer runtime may add a thread of its own with the first one.
    return running > before && after == running - 1 && unloaded ? 0 : 1;
}
