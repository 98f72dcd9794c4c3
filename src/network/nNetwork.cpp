#include "nNetwork.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

#include "tConfiguration.h"
#include "tConsole.h"
#include "tException.h"
#include "tLocale.h"

static nNetState sn_netState = nSTANDALONE;

nNetState sn_GetNetState()
{
    return sn_netState;
}

void sn_SetNetStateRaw(nNetState state)
{
    sn_netState = state;
}

int sn_myNetID = 0;

nAddress peers[34];
nAddress lastPeers[34];

double netTime = 0;

tString sn_serverIp("ANY");
static tConfItem<tString> sn_serverIpConf("SERVER_IP", sn_serverIp);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedNetworkConf{&sn_serverIpConf};

tString sn_bigBrotherString;

// bound to their settings by the game settings
int sn_serverPort = 4534;
tString sn_serverName("Unnamed Server");
int sn_maxRateOut = 16;
int sn_maxRateIn = 32;
int pingCharity = 100;

// The "Bound socket" lines name the control socket's port too, which the
// system chooses and which comes first: this line names the port (or ports:
// an address word such as "ANY:1" moves its own) that clients connect to.
static void sn_ReportGamePorts(nSocketListener const &listener)
{
    std::vector<int> ports;
    for (nSocket const &socket : listener)
    {
        int const bound = socket.GetAddress().GetPort();
        if (std::find(ports.begin(), ports.end(), bound) == ports.end())
            ports.push_back(bound);
    }
    tString text;
    for (int bound : ports)
    {
        if (!text.Empty())
            text << ", ";
        text << bound;
    }
    con << tOutput("$network_game_port", text);
}

bool sn_Listen(unsigned int &port, const tString &ipList)
{
    unsigned int original = port;
    nSocketListener &listener = sn_BasicNetworkSystem.AccessListener();
    listener.SetIpList(ipList);

    bool reportedFailure = false;
    try
    {
        while (port < static_cast<unsigned int>(sn_serverPort) + 100)
        {
            listener.SetPort(port);
            if (listener.Listen(true))
            {
                sn_ReportGamePorts(listener);
                return true;
            }

            if (!reportedFailure)
            {
                // the first failure may be a socket that is only just being
                // released: try the same port once more after a short pause
                reportedFailure = true;
                con << tString("sn_SetNetState: Unable to open accept socket on desired port ") << port
                    << ", Trying next ports...\n";
                usleep(100000);
                continue;
            }
            ++port;
        }
        con << tString("sn_SetNetState: Giving up setting up listening sockets for IP list ") << st_ColorCodesShown(ipList) << ".\n";
    }
    catch (tException &e)
    {
        con << tString("sn_SetNetState: can't setup listening sockets. Reason given:\n") << e.GetName() << ": "
            << e.GetDescription() << "\n";
    }
    port = original;
    return false;
}
