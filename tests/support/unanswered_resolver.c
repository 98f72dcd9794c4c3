/* Preloaded into a server by end-to-end tests: a lookup of the host name
   that VX_UNANSWERED_HOST names never returns, as behind a name service that
   never answers (and whatever flags the caller gives); every other lookup
   goes to the system's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*vx_lookup)(const char *, const char *, const struct addrinfo *, struct addrinfo **);

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    const char *unanswered = getenv("VX_UNANSWERED_HOST");
    if (node && unanswered && *unanswered && strcmp(node, unanswered) == 0)
        for (;;)
            pause();
    vx_lookup next = (vx_lookup)dlsym(RTLD_NEXT, "getaddrinfo");
    if (!next)
        return EAI_FAIL;
    return next(node, service, hints, res);
}
