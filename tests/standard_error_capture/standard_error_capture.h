// What a test's own process writes on standard error, caught at its descriptor, where every
// writer ends up: fprintf(stderr), std::cerr and a library's own write(2) alike.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

// Standard error goes to a file of its own while this lives; text() puts it back and gives what
// was written meanwhile.
class StandardErrorCapture {
public:
    StandardErrorCapture()
        : m_file(temporaryFile()) {
        if (!m_file) {
            std::fprintf(stderr, "cannot open a file for standard error\n");
            std::abort();
        }
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~StandardErrorCapture() {
        restore();
        std::fclose(m_file);
    }
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    std::string text() {
        restore();
        std::string written;
        std::rewind(m_file);
        char chunk[4096];
        for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;)
            written.append(chunk, read);
        return written;
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }

    // Removed once closed. Windows' own tmpfile makes its file in the root of the drive, where
    // a user who is not an administrator may not write: the user's folder for temporary files
    // instead.
    static std::FILE *temporaryFile() {
#ifdef _WIN32
        wchar_t folder[MAX_PATH + 1];
        wchar_t path[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"err", 0, path) == 0)
            return nullptr;
        return _wfopen(path, L"w+bD");
#else
        return std::tmpfile();
#endif
    }

    std::FILE *m_file;
    int m_saved = -1;
};

// What start writes on standard error while it runs.
template <typename Function> std::string standardErrorOf(Function &&start) {
    StandardErrorCapture capture;
    start();
    return capture.text();
}
