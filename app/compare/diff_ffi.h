#pragma once

#include <QByteArray>
#include <QString>

// The call into the line diff library (liblinequill.so) and its answer. The
// call blocks for as long as the comparison takes, so it only ever runs on a
// comparison's worker thread.
class DiffFfi {
public:
    struct Answer {
        bool ok = false;
        QString markers; // one marker row per aligned line pair
        QString error;   // why there are no markers
        // Blocks of changed lines the library aligned by position (too
        // large for its similarity search).
        int pairedInOrder = 0;
    };

    // The library in the assets' native-library folder.
    static QString getDllPath();

    // Opens the library by its path (once per process; it stays loaded),
    // calls its Compare export with two NUL-terminated UTF-8 texts and
    // releases the answer's buffer with free(), as the library allocates it
    // with malloc(). With a cancel flag (an int set atomically by another
    // thread, alive for the call) it calls CompareCancellable, which stops
    // once the flag is set and says whether its limits acted; a library
    // without that export is called through Compare and runs to its end.
    // Never throws.
    static Answer compare(const QByteArray& left, const QByteArray& right, const QString& libraryPath,
                          const int* cancel = nullptr);
};
