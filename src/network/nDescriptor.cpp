/*
 * Maps message ids to their descriptors and runs the handler for each received message.
 * Descriptors enter the table from their constructors, so by the time HandleMessage looks a type
 * up, the static ones are in place. Dispatch checks the sender and the length first, then calls
 * the handler, which may give up by throwing through nReadError; the exceptions are caught here
 * and do not reach the caller. The callback classes keep their own anchors and share no state with
 * the table.
 */
#include "nDescriptor.h"

#include <cstdlib>

#include "nConnection.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "tConsole.h"
#include "tLocale.h"

namespace
{
// A function-local static, because descriptors are static objects in several source files whose
// construction order is not fixed: the first one built creates the anchor, whichever file it is
// in. sn_Descriptors follows the same pattern.
nDescriptor *&sn_DescriptorAnchor()
{
    static nDescriptor *anchor = nullptr;
    return anchor;
}

nDescriptor **sn_Descriptors()
{
    static nDescriptor *descriptors[nDescriptor::MAXDESCRIPTORS] = {};
    return descriptors;
}
} // namespace

int nCurrentSenderID::currentSenderID_ = 0;

nDescriptor::nDescriptor(unsigned short id, Handler handler, const char *name, bool acceptWithoutConnection,
                         int minDataLen)
    : tListItem<nDescriptor>(sn_DescriptorAnchor()), id_(id), handler_(handler), name_(name),
      acceptWithoutConnection_(acceptWithoutConnection), minDataLen_(minDataLen)
{
    // The range test comes first, so the table is not indexed past its end: 399 is the last id
    // that fits.
    if (id >= MAXDESCRIPTORS || sn_Descriptors()[id])
    {
        con << "Descriptor " << static_cast<int>(id) << " already used!\n";
        std::exit(-1);
    }
    sn_Descriptors()[id] = this;
}

// the table slot stays set: descriptors live for the whole run
nDescriptor::~nDescriptor() = default;

nDescriptor *nDescriptor::Find(unsigned short id)
{
    if (id >= MAXDESCRIPTORS)
        return nullptr;
    return sn_Descriptors()[id];
}

bool nDescriptor::AcceptedWithoutConnection(unsigned short id)
{
    nDescriptor *d = Find(id);
    return d && d->acceptWithoutConnection_;
}

void nDescriptor::HandleMessage(nMessage &message)
{
    // Lives until the function returns, so GetID() still names this sender in the catch blocks,
    // and the previous id comes back on every early return. Nested dispatches therefore unwind
    // correctly.
    nCurrentSenderID sender(message.SenderID());

    nDescriptor *descriptor = Find(message.Descriptor());
    if (!descriptor)
        return;
    if (message.SenderID() > 32 && !descriptor->acceptWithoutConnection_)
        return;
    if (!descriptor->handler_)
        return;
    if (message.DataLen() < descriptor->minDataLen_)
    {
        sn_ReportShortMessage(message.SenderID());
        return;
    }

    try
    {
        descriptor->handler_(message);
    }
    catch (nIgnore &)
    {
    }
    catch (nKillHim &)
    {
        // a sender without a connection has not shown that it owns its
        // address: its broken message is dropped without a word
        if (message.SenderID() > MAXCLIENTS)
            return;
        con << tOutput("$network_error");
        sn_DisconnectUser(message.SenderID(), tOutput("$network_kill_error"));
    }
}

// ------------------------------------------------------------ callbacks

tCallbackOr *nCallbackAcceptPackedWithoutConnection::s_anchor = nullptr;
unsigned short nCallbackAcceptPackedWithoutConnection::descriptorID_ = 0;

nCallbackAcceptPackedWithoutConnection::nCallbackAcceptPackedWithoutConnection(bool (*function)())
    : tCallbackOr(s_anchor, function)
{
}

bool nCallbackAcceptPackedWithoutConnection::Accept(const nMessage &message)
{
    // The callbacks take no arguments, so the type under test is stored before they run and they
    // read it through DescriptorID().
    descriptorID_ = message.Descriptor();
    return tCallbackOr::Exec(s_anchor);
}

tCallback *nCallbackReceivedComplete::s_anchor = nullptr;

nCallbackReceivedComplete::nCallbackReceivedComplete(void (*function)()) : tCallback(s_anchor, function)
{
}

void nCallbackReceivedComplete::ReceivedComplete()
{
    tCallback::Exec(s_anchor);
}

// ------------------------------------------------------------ helpers

void nReadError(bool kill)
{
    if (kill)
        throw nKillHim();
    throw nIgnore();
}

int sn_ReportFailure(nMessage &message, const char *text)
{
    // The result is -1 in both cases, so a caller cannot tell from it whether the sender was
    // disconnected.
    if (!sn_TurtleMode())
        sn_DisconnectUser(message.SenderID(), tOutput(text));
    return -1;
}

// ------------------------------------------------------------ own types

static void (*sn_requestInfoHandler)(nMessage &) = nullptr;

void RequestInfoHandler(void (*handler)(nMessage &))
{
    sn_requestInfoHandler = handler;
}

static void req_info_handler(nMessage &message)
{
    if (sn_requestInfoHandler)
        sn_requestInfoHandler(message);
    if (message.SenderID() == 33)
        sn_DisconnectUser(33, tOutput("$network_kill_logout"));
}

static nDescriptor sn_reqInfoDescriptor(2, &req_info_handler, "req_info", false);

// "login_ignore" has no handler: a client that logs in again from a slot it
// already holds is told so, and nothing more happens
static nDescriptor sn_loginIgnoreDescriptor(4, nullptr, "login_ignore", false);
