// The ladder-log output step.

#include "eLadderLog.h"

#include <fstream>

#include "nNetwork.h"
#include "rScripts.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tString.h"

// Builds each event line once and hands the same text first to the scripts and then to the log
// file. The file is opened for appending anew for every line, and the encoding line takes the same
// path, so it obeys the same conditions as any event.
bool se_ladderlogDecorateTS = false;
static tSettingItem<bool> se_ladderlogDecorateTSConf("LADDERLOG_DECORATE_TIMESTAMP", se_ladderlogDecorateTS);

void se_SaveToLadderLog(tOutput const &line)
{
    if (sn_GetNetState() == nCLIENT || tRecorder::IsPlayingBack())
        return;

    std::ofstream o;
    if (!tDirectories::Var().Open(o, "ladderlog.txt", std::ios::app))
        return;

    tString text;
    if (se_ladderlogDecorateTS)
        text += st_GetCurrentTime("%Y/%m/%d-%H:%M:%S ");
    text += tString(line);
    text += "\n";

    sr_InputForScripts(text.c_str());
    o << text;
}

void se_WriteLadderLogEncoding()
{
    // Both are static because the setting is created only once and stays tied to this variable
    // after the call returns.
    static bool enabled = true;
    static tSettingItem<bool> *writeEncoding = nullptr;
    if (!writeEncoding)
        writeEncoding = new tSettingItem<bool>("LADDERLOG_WRITE_ENCODING", enabled);
    if (!enabled)
        return;
    tString line("ENCODING ");
    line += st_internalEncoding;
    se_SaveToLadderLog(tOutput(line));
}
