// The watch-dog listener thread and the peer check.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseIpAddr.h"
#include "KVTBaseWatchDog.h"

int KVTBaseWatchDogIsRun = 0;

namespace {

constexpr int kBacklog = 3;
constexpr pthread_t kNoThread = static_cast<pthread_t>(-1);

// Orders a start against the listener's end, so that a listener that has
// ended is never reported as running and a new one can start after it.
pthread_mutex_t watchdogLock = PTHREAD_MUTEX_INITIALIZER;
pthread_t watchdog_pid = kNoThread;  // the listener thread, kNoThread while none

bool IsRunning()
{
    return __atomic_load_n(&KVTBaseWatchDogIsRun, __ATOMIC_ACQUIRE) != 0;
}

void SetRunning(int running)
{
    __atomic_store_n(&KVTBaseWatchDogIsRun, running, __ATOMIC_RELEASE);
}

int ThreadNumber()
{
    return static_cast<int>(pthread_self());
}

// The listener's end: it detaches itself and lets a new one start.
void MarkEnded()
{
    pthread_detach(pthread_self());
    pthread_mutex_lock(&watchdogLock);
    watchdog_pid = kNoThread;
    SetRunning(0);
    pthread_mutex_unlock(&watchdogLock);
}

// Failures of accept that a peer or a signal causes; the listener goes on.
bool Transient(int error)
{
    return error == EINTR || error == ECONNABORTED || error == EPROTO;
}

} // namespace

int KVTBaseWatchDogDoServer(pthread_t *tid, int *port) noexcept
{
    pthread_mutex_lock(&watchdogLock);
    if (IsRunning()) {
        const pthread_t running = watchdog_pid;
        pthread_mutex_unlock(&watchdogLock);
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_WARNING, "KVTBaseWatchDogDoServer(): Aleady running Thread\n");
        if (tid != nullptr) {
            *tid = running;
        }
        return 0;
    }
    // Set before the thread exists, so that its end always clears it after.
    SetRunning(1);
    pthread_t thread = kNoThread;
    const int rc = pthread_create(&thread, nullptr, KVTBaseWatchDogPthreadHandle, port);
    watchdog_pid = rc == 0 ? thread : kNoThread;
    if (rc != 0) {
        SetRunning(0);
    }
    pthread_mutex_unlock(&watchdogLock);
    if (tid != nullptr) {
        *tid = rc == 0 ? thread : kNoThread;
    }
    if (rc != 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR,
                           "KVTBaseWatchDogDoServer(): failed spawning KVTBaseWatchDogPthreadHandle thread(%s)\n",
                           strerror(rc));
        return -1;
    }
    return 0;
}

void *KVTBaseWatchDogPthreadHandle(void *arg) noexcept
{
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "KVTBaseWatchDogPthreadHandle(): Thread[%d] is running ...\n",
                       ThreadNumber());
    const int fd = KVTBaseIpAddrTcpListen(static_cast<int *>(arg), kBacklog);
    if (fd < 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "KVTBaseWatchDogPthreadHandle(): Can't listen\n");
        MarkEnded();
        return nullptr;
    }
    for (;;) {
        struct sockaddr_in peer {};
        socklen_t length = sizeof peer;
        const int client = accept(fd, reinterpret_cast<struct sockaddr *>(&peer), &length);
        if (client < 0) {
            if (Transient(errno)) {
                continue;
            }
            break;
        }
        char dotted[16];
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "KVTBaseWatchDogPthreadHandle(): Accept client [%s]\n",
                           KVTBaseIpAddrNtoA(dotted, peer.sin_addr.s_addr));
        KVTBaseIpAddrSocketClose(client);
    }
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "KVTBaseWatchDogPthreadHandle(): Can't accept TCP socket\n");
    // Closed before the end is marked, so a new listener can take the port.
    KVTBaseIpAddrSocketClose(fd);
    const int number = ThreadNumber();
    MarkEnded();
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "KVTBaseWatchDogPthreadHandle(): Thread[%d] is killed ...\n",
                       number);
    return nullptr;
}

int KVTBaseWatchDogCheckServer(const char *address, int port) noexcept
{
    if (IsRunning()) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO,
                           "KVTBaseWatchDogCheckServer(): Aleady running self watchdog server");
        return 1;
    }
    const char *shown = address != nullptr ? address : "(null)";
    const int fd = KVTBaseIpAddrTcpConnect(address, port);
    if (fd < 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "KVTBaseWatchDogCheckServer(): Dead server [%s/%d]", shown,
                           port);
        return -1;
    }
    KVTBaseIpAddrSocketClose(fd);
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "KVTBaseWatchDogCheckServer(): Alive server [%s/%d]", address,
                       port);
    return 0;
}
