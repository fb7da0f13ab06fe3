// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded (LD_PRELOAD) into marquell-cli by the killed-save test. The process stops itself with
// SIGSTOP at one chosen step of writing a file in the folder MARQUELL_STOP_UNDER, so that the test
// can kill it exactly there instead of at a random moment. MARQUELL_STOP_AT names the step:
//   write:N   before the N-th write to a file in the folder
//   link      before the written file first gets a name in the folder
//   rename    before a file in the folder is renamed over another
//   renamed   after that rename
// Before it stops, the process writes "stopped at STEP" and a line break to stderr, so that the
// test learns of it from its output. Every call goes on to the C library's own function.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool IsUnderFolder(const char* path) {
    static const char* const folder = getenv("MARQUELL_STOP_UNDER");
    if (folder == nullptr || path == nullptr) {
        return false;
    }
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && path[length] == '/';
}

bool WritesUnderFolder(int fd) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) {
        return false;
    }
    path[length] = '\0';
    return IsUnderFolder(path);
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction RealWrite() {
    static const auto next = Next<WriteFunction>("write");
    return next;
}

void StopAt(const char* step) {
    static const char* const chosen = getenv("MARQUELL_STOP_AT");
    if (chosen != nullptr && strcmp(chosen, step) == 0) {
        char line[64];
        const int length = snprintf(line, sizeof line, "stopped at %s\n", step);
        if (RealWrite()(STDERR_FILENO, line, static_cast<size_t>(length)) == length) {
            raise(SIGSTOP);
        }
    }
}

int writesSeen = 0;
bool linkSeen = false;

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (fd > STDERR_FILENO && WritesUnderFolder(fd)) {
        char step[32];
        snprintf(step, sizeof step, "write:%d", ++writesSeen);
        StopAt(step);
    }
    return RealWrite()(fd, buffer, count);
}

extern "C" int linkat(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
                      int flags) {
    static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (!linkSeen && IsUnderFolder(newPath)) {
        linkSeen = true;
        StopAt("link");
    }
    return next(oldDirectory, oldPath, newDirectory, newPath, flags);
}

extern "C" int rename(const char* oldPath, const char* newPath) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    const bool underFolder = IsUnderFolder(oldPath);
    if (underFolder) {
        StopAt("rename");
    }
    const int result = next(oldPath, newPath);
    if (underFolder) {
        StopAt("renamed");
    }
    return result;
}
