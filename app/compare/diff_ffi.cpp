#include "compare/diff_ffi.h"

#include "app.h"
#include "util/file_sys.h"

#include <QFile>
#include <QHash>

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace {

// The exports: two NUL-terminated texts in, a malloc'ed marker text out;
// the second also reads a flag that calls the comparison off.
using CompareFn = bool (*)(const char* lhs, const char* rhs, char** out);
using CompareCancellableFn = bool (*)(const char* lhs, const char* rhs, char** out, const int* cancel,
                                      int* pairedInOrder);

// Loaded libraries by path. A library is opened once and never closed: its
// export may be running on another comparison's worker at any time.
struct LoadedLibraries {
    std::mutex mutex;
    QHash<QString, void*> handles;
};

LoadedLibraries& loaded()
{
    static LoadedLibraries libraries;
    return libraries;
}

void* openLibrary(const QString& path, QString* error)
{
    LoadedLibraries& libraries = loaded();
    const std::lock_guard lock(libraries.mutex);
    if (void* handle = libraries.handles.value(path)) {
        return handle;
    }
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        *error = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("cannot load ") + path;
        return nullptr;
    }
    libraries.handles.insert(path, handle);
    return handle;
}

} // namespace

QString DiffFfi::getDllPath()
{
    return app.fileSys->getDllDir() + QStringLiteral("liblinequill.so");
}

DiffFfi::Answer DiffFfi::compare(const QByteArray& left, const QByteArray& right, const QString& libraryPath,
                                 const int* cancel)
{
    Answer answer;
    void* handle = openLibrary(libraryPath, &answer.error);
    if (!handle) {
        return answer;
    }
    auto* compare = reinterpret_cast<CompareFn>(::dlsym(handle, "Compare"));
    if (!compare) {
        answer.error = QStringLiteral("no Compare in ") + libraryPath;
        return answer;
    }
    auto* cancellable =
        cancel ? reinterpret_cast<CompareCancellableFn>(::dlsym(handle, "CompareCancellable")) : nullptr;
    // QByteArray keeps a NUL after its data, and neither text holds one.
    char* out = nullptr;
    const bool made = cancellable
        ? cancellable(left.constData(), right.constData(), &out, cancel, &answer.pairedInOrder)
        : compare(left.constData(), right.constData(), &out);
    if (!made || !out) {
        answer.error = QStringLiteral("Compare made no result");
        return answer;
    }
    answer.markers = QString::fromUtf8(out);
    std::free(out);
    answer.ok = true;
    return answer;
}
