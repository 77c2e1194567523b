// An ALSA sequencer with no other client, for hosts that refuse to start their engine without one
// on machines with no sound devices (qtractor). Loaded with LD_PRELOAD, it answers the opening of
// /dev/snd/seq with a socket of its own and the sequencer's ioctl calls on it as the kernel would
// for a sequencer where only this client exists: ports and queues are made, there are no other
// clients or ports to list, and no event ever arrives. Events written to it are dropped.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <sound/asequencer.h>

// Each opening is a client of its own, as with the kernel's sequencer.
enum { most_clients = 16, first_client = 128 };
static struct { int fd, other_end, next_port; } clients[most_clients];
static int clients_used;

static int client_of (int fd)
{
    for (int i = 0; fd >= 0 && i < clients_used; ++i)
        if (clients[i].fd == fd)
            return i;
    return -1;
}

static int is_sequencer (const char* path)
{
    return path != NULL && strcmp (path, "/dev/snd/seq") == 0;
}

static int open_sequencer (int flags)
{
    int slot = -1;
    for (int i = 0; i < clients_used && slot < 0; ++i)
        if (clients[i].fd < 0)
            slot = i;
    if (slot < 0 && clients_used == most_clients)
    {
        errno = EBUSY;
        return -1;
    }
    int pair[2];
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    if ((flags & O_NONBLOCK) != 0)
        fcntl (pair[0], F_SETFL, O_NONBLOCK);
    if (slot < 0)
        slot = clients_used++;
    clients[slot].fd = pair[0];
    clients[slot].other_end = pair[1];
    clients[slot].next_port = 0;
    return pair[0];
}

#define FORWARD_OPEN(name, ...)                                                   \
    typedef int (*real_t) (__VA_ARGS__);                                          \
    static real_t real;                                                           \
    if (real == NULL)                                                             \
        real = (real_t) dlsym (RTLD_NEXT, name);

int open (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = (mode_t) va_arg (args, int);
    va_end (args);
    if (is_sequencer (path))
        return open_sequencer (flags);
    FORWARD_OPEN ("open", const char*, int, ...)
    return real (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = (mode_t) va_arg (args, int);
    va_end (args);
    if (is_sequencer (path))
        return open_sequencer (flags);
    FORWARD_OPEN ("open64", const char*, int, ...)
    return real (path, flags, mode);
}

int __open_2 (const char* path, int flags)
{
    if (is_sequencer (path))
        return open_sequencer (flags);
    FORWARD_OPEN ("__open_2", const char*, int)
    return real (path, flags);
}

int __open64_2 (const char* path, int flags)
{
    if (is_sequencer (path))
        return open_sequencer (flags);
    FORWARD_OPEN ("__open64_2", const char*, int)
    return real (path, flags);
}

int close (int fd)
{
    FORWARD_OPEN ("close", int)
    const int client = client_of (fd);
    if (client >= 0)
    {
        real (clients[client].other_end);
        clients[client].fd = clients[client].other_end = -1;
    }
    return real (fd);
}

ssize_t write (int fd, const void* data, size_t size)
{
    if (client_of (fd) >= 0)
        return (ssize_t) size;
    typedef ssize_t (*real_t) (int, const void*, size_t);
    static real_t real;
    if (real == NULL)
        real = (real_t) dlsym (RTLD_NEXT, "write");
    return real (fd, data, size);
}

int ioctl (int fd, unsigned long request, ...)
{
    va_list args;
    va_start (args, request);
    void* arg = va_arg (args, void*);
    va_end (args);

    const int client = client_of (fd);
    if (client < 0)
    {
        typedef int (*real_t) (int, unsigned long, ...);
        static real_t real;
        if (real == NULL)
            real = (real_t) dlsym (RTLD_NEXT, "ioctl");
        return real (fd, request, arg);
    }

    switch (request)
    {
        case SNDRV_SEQ_IOCTL_PVERSION:
            *(int*) arg = SNDRV_PROTOCOL_VERSION (1, 0, 2);
            return 0;
        case SNDRV_SEQ_IOCTL_CLIENT_ID:
            *(int*) arg = first_client + client;
            return 0;
        case SNDRV_SEQ_IOCTL_SYSTEM_INFO:
        {
            struct snd_seq_system_info* info = arg;
            memset (info, 0, sizeof *info);
            info->queues = 32;
            info->clients = 192;
            info->ports = 254;
            info->channels = 256;
            info->cur_clients = 1;
            return 0;
        }
        case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO:
        {
            struct snd_seq_client_info* info = arg;
            if (info->client != first_client + client)
            {
                errno = ENOENT;
                return -1;
            }
            info->type = USER_CLIENT;
            info->num_ports = clients[client].next_port;
            return 0;
        }
        case SNDRV_SEQ_IOCTL_CREATE_PORT:
        {
            struct snd_seq_port_info* info = arg;
            info->addr.client = (unsigned char) (first_client + client);
            if ((info->flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) == 0)
                info->addr.port = (unsigned char) clients[client].next_port;
            clients[client].next_port = info->addr.port + 1;
            return 0;
        }
        case SNDRV_SEQ_IOCTL_CREATE_QUEUE:
        {
            struct snd_seq_queue_info* info = arg;
            info->queue = 0;
            info->owner = first_client + client;
            return 0;
        }
        // Nobody else is there to list or to connect to.
        case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT:
        case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT:
        case SNDRV_SEQ_IOCTL_QUERY_SUBS:
        case SNDRV_SEQ_IOCTL_GET_SUBSCRIPTION:
        case SNDRV_SEQ_IOCTL_GET_NAMED_QUEUE:
            errno = ENOENT;
            return -1;
        default:
            // Settings (client, ports, queues, pools, tempo, timers) are taken as given.
            return 0;
    }
}
