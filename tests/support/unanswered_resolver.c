/* Preloaded into a server by end-to-end tests: a lookup of a host name that
   VX_UNANSWERED_HOST names never returns, as behind a name service that
   never answers (and whatever flags the caller gives); a lookup of one that
   VX_LOOPBACK_HOST names finds 127.0.0.1, as a name service that knows it
   would, and one of VX_MISSING_HOST finds that the name has no address;
   every other lookup goes to the system's own. gethostbyname, which the
   system answers from the same name service, never returns for those of
   VX_UNANSWERED_HOST either. Each variable holds
   names separated by blanks; an entry that starts with a dot stands for
   every name that ends with it (".slow": "one.slow", "two.slow" ...). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*vx_lookup)(const char *, const char *, const struct addrinfo *, struct addrinfo **);

/* whether the list in the variable named holds node */
static int listed(const char *variable, const char *node)
{
    const char *list = getenv(variable);
    size_t length = strlen(node);
    while (list && *list)
    {
        size_t skip = strspn(list, " ");
        list += skip;
        size_t entry = strcspn(list, " ");
        if (entry > 0 && list[0] == '.' && length > entry && memcmp(node + length - entry, list, entry) == 0)
            return 1;
        if (entry > 0 && entry == length && memcmp(node, list, entry) == 0)
            return 1;
        list += entry;
    }
    return 0;
}

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    if (node && listed("VX_UNANSWERED_HOST", node))
        for (;;)
            pause();
    if (node && listed("VX_MISSING_HOST", node))
        return EAI_NONAME;
    vx_lookup next = (vx_lookup)dlsym(RTLD_NEXT, "getaddrinfo");
    if (!next)
        return EAI_FAIL;
    if (node && listed("VX_LOOPBACK_HOST", node))
        node = "127.0.0.1";
    return next(node, service, hints, res);
}

struct hostent *gethostbyname(const char *name)
{
    if (name && listed("VX_UNANSWERED_HOST", name))
        for (;;)
            pause();
    struct hostent *(*next)(const char *) = (struct hostent * (*)(const char *)) dlsym(RTLD_NEXT, "gethostbyname");
    return next ? next(name) : NULL;
}
