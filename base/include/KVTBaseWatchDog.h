/*
 * The watch-dog listener: a background thread that accepts TCP connections on
 * a port and closes them at once, so that two peers can each learn whether
 * the other is alive by connecting to it. It is the library's only thread.
 */
#ifndef KVT_BASE_WATCH_DOG_H
#define KVT_BASE_WATCH_DOG_H

#include <pthread.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* 1 while this process's listener thread runs, else 0. */
KVT_BASE_API extern int KVTBaseWatchDogIsRun;

/* Starts the listener on *port (the system's choice for 0; the bound port is
 * written back into *port, which must stay valid while the listener runs).
 * Returns 0 with its thread id in *tid, also when one already runs; -1 when
 * the thread cannot be started (*tid is then (pthread_t)-1). */
KVT_BASE_API int KVTBaseWatchDogDoServer(pthread_t *tid, int *port) KVT_BASE_NOEXCEPT;

/* Tests whether a peer's listener accepts a connection at the dotted address
 * and port. Returns 0 when it does, -1 when not; 1 without a test when this
 * process runs its own listener. */
KVT_BASE_API int KVTBaseWatchDogCheckServer(const char *address, int port) KVT_BASE_NOEXCEPT;

/* The listener thread's body; arg is the port pointer given to
 * KVTBaseWatchDogDoServer. It ends, returning null, only when it cannot
 * listen or accept. */
KVT_BASE_API void *KVTBaseWatchDogPthreadHandle(void *arg) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
