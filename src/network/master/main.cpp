// A stand-in master server: it collects the announcements of game servers,
// polls them, and hands its list out to browsers. It keeps its list in
// "serverlist.srv" in the var directory; the masters it relays new servers
// to, and takes relayed servers from, are listed in "master.srv" in the
// configuration directory.
//
//     velmorix-master [--port N] [--vardir DIR] [--configdir DIR] ...
//
// Commands are read from standard input ("QUIT" ends it); the port
// defaults to 4533.

#include <cstdlib>
#include <iostream>
#include <istream>
#include <ostream>

#include "nNetwork.h"
#include "nServerInfo.h"
#include "nSocket.h"
#include "rConsoleInput.h"
#include "tCommandLine.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tException.h"
#include "tLocale.h"
#include "tSysTime.h"
#include "tToDo.h"
#include "tVersion.h"

namespace
{
int s_port = 4533;
bool s_quit = false;

class MasterCommandLineAnalyzer : public tCommandLineAnalyzer
{
public:
    bool DoAnalyze(tCommandLineParser &parser, int pass) override
    {
        if (pass != 0)
            return false;
        tString port;
        if (!parser.GetOption(port, "--port"))
            return false;
        int value = std::atoi(port.c_str());
        if (value <= 0 || value > 65535)
            quitWithMessage("--port needs a port number from 1 to 65535.\n");
        s_port = value;
        return true;
    }
    void DoHelp(std::ostream &s) override { s << "--port N                : the UDP port of the master (4533)\n"; }
};
MasterCommandLineAnalyzer s_analyzer;

void Quit(std::istream &)
{
    s_quit = true;
}
tConfItemFunc s_quitConf("QUIT", &Quit);

const char *const s_listFile = "serverlist.srv";
} // namespace

int main(int argc, char **argv)
{
    // before anything is opened: a socket must never take the number of
    // standard input (it would be read as the console) or of the outputs
    if (!st_FillStandardDescriptors())
        return 1;
    st_IgnoreSigPipe();
    try
    {
        tCommandLineData commandLine{tString(VX_VERSION)};
        if (!commandLine.Analyse(argc, argv))
            return 0;
        sr_SayUnopenedInputs();
        if (!sr_ConsoleReachable())
            return 1;
        if (!tLocale::Load("languages.txt"))
        {
            // without the texts nothing can be said in a language: plain words
            std::cerr << "Error: the language files are missing: no language/languages.txt naming the English texts in "
                      << tDirectories::Data().GetPathLine() << " (--datadir names the folder that holds language/).\n";
            return 1;
        }

        sn_serverPort = s_port;
        sn_SetNetState(nSERVER);
        // the list holds what datagrams named: no name of it is looked up
        nServerInfo::LookUpNames(false);
        nServerInfo::Load(tDirectories::Var(), s_listFile);
        // the other masters ("master.srv" in the configuration directory):
        // they learn of each server this one acknowledges, and the servers
        // they tell this one about are taken
        nServerInfo::GetMasters();
        con << "Master server listening on port " << sn_serverPort << ".\n";

        while (!s_quit)
        {
            sn_BasicNetworkSystem.Select(0.05f);
            tAdvanceFrame();
            sr_Read_stdin();
            st_DoToDo();
            nServerInfo::RunMaster();
        }

        nServerInfo::DeleteAll(true);
        sn_SetNetState(nSTANDALONE);
        tLocale::Clear();
        return 0;
    }
    catch (tCommandLineQuit const &quit)
    {
        return quit.Status();
    }
    catch (tException const &e)
    {
        con << e.GetName() << ": " << e.GetDescription() << "\n";
        return 1;
    }
}
