// Preloaded into a process a test starts: when the process creates its first thread, its environment
// as it is at that moment is written to "<ZENTROVA_TEST_FIRST_THREAD_RECORDS>/<pid>" (NUL-separated
// entries), then the thread is created as asked. Its children inherit the preload and record their
// own, each under its own pid.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int recorded;

static void record(void) {
    const char* folder = getenv("ZENTROVA_TEST_FIRST_THREAD_RECORDS");
    if (folder == NULL)
        return;
    char path[4096];
    if (snprintf(path, sizeof(path), "%s/%ld", folder, (long)getpid()) >= (int)sizeof(path))
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    for (char** entry = environ; entry != NULL && *entry != NULL; ++entry)
        if (write(fd, *entry, strlen(*entry) + 1) < 0)
            break;
    close(fd);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    if (atomic_exchange(&recorded, 1) == 0)
        record();
    static CreateFunction next;
    if (next == NULL)
        next = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
    return next(thread, attributes, start, argument);
}
