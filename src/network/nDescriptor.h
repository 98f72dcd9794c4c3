#ifndef VX_NDESCRIPTOR_H
#define VX_NDESCRIPTOR_H

// The registry of message types. Each type has a fixed id below 400, a
// handler, a name for diagnostics and a flag telling whether it is accepted
// from a sender that holds no client slot. Types register themselves from
// static objects; a clash of ids ends the process at start-up.
//
// Ids registered by the network core: 1 "ack", 2 "req_info", 4
// "login_ignore", 10 "version", 60 "transfer config". The login code
// registers 3, 5, 6, 7, 11; console messages 8 and 9; replicated objects
// 20 to 28.

#include "tCallback.h"
#include "tLinkedList.h"

class nMessage;

class nDescriptor : public tListItem<nDescriptor>
{
public:
    typedef void (*Handler)(nMessage &message);

    enum
    {
        MAXDESCRIPTORS = 400
    };

    // Takes the table slot of id; a taken slot or an id of 400 or more prints
    // "Descriptor <id> already used!" and ends the process with status -1.
    nDescriptor(unsigned short id, Handler handler, const char *name, bool acceptWithoutConnection = false,
                int minDataLen = 0);
    ~nDescriptor() override;

    unsigned short ID() const { return id_; }
    const char *GetName() const { return name_; }
    bool AcceptWithoutConnection() const { return acceptWithoutConnection_; }

    // The data words every message of the type must hold because its
    // handler reads them before it does anything else: a shorter message is
    // dropped and reported without running the handler, which would only
    // read past the end and give up. 0 checks nothing.
    int MinDataLen() const { return minDataLen_; }

    // Dispatches one message to the handler of its type. nIgnore from the
    // handler drops it; nKillHim disconnects the sender.
    static void HandleMessage(nMessage &message);

    // the descriptor registered under id, or null
    static nDescriptor *Find(unsigned short id);
    // whether the type is accepted from a sender without a slot
    static bool AcceptedWithoutConnection(unsigned short id);

private:
    unsigned short id_;
    Handler handler_;
    const char *name_;
    bool acceptWithoutConnection_;
    int minDataLen_;
};

// The peer id of the message whose handler is running (0 outside handlers).
// An object of this class sets it for its scope and restores it after.
class nCurrentSenderID
{
public:
    nCurrentSenderID() : previous_(currentSenderID_) {}
    explicit nCurrentSenderID(int sender) : previous_(currentSenderID_) { currentSenderID_ = sender; }
    ~nCurrentSenderID() { currentSenderID_ = previous_; }

    void SetID(int sender) { currentSenderID_ = sender; }
    static int GetID() { return currentSenderID_; }

private:
    nCurrentSenderID(const nCurrentSenderID &) = delete;
    nCurrentSenderID &operator=(const nCurrentSenderID &) = delete;

    int previous_;
    static int currentSenderID_;
};

// Asked, on a client that has not completed its login, whether a message
// type is accepted; DescriptorID() tells the type under test.
class nCallbackAcceptPackedWithoutConnection : public tCallbackOr
{
public:
    explicit nCallbackAcceptPackedWithoutConnection(bool (*function)());
    static bool Accept(const nMessage &message);
    static unsigned short DescriptorID() { return descriptorID_; }

private:
    static tCallbackOr *s_anchor;
    static unsigned short descriptorID_;
};

// Run each time the receive loop has dispatched all queued messages.
class nCallbackReceivedComplete : public tCallback
{
public:
    explicit nCallbackReceivedComplete(void (*function)());
    static void ReceivedComplete();

private:
    static tCallback *s_anchor;
};

// The way handlers give up on a message: nKillHim when kill, else nIgnore.
[[noreturn]] void nReadError(bool kill = true);

// Installs the extra handler of "req_info" (nothing installs one here).
void RequestInfoHandler(void (*handler)(nMessage &));

// Disconnects the message's sender with the language text, except while turtle
// mode is active; returns -1.
int sn_ReportFailure(nMessage &message, const char *text);

#endif
