// Feeds arbitrary bytes through the map reader as a map file: parsing and
// validation against the map DTD (found through the resource lookup), the
// hostile-map checks, the path check and, for a map that loads, the whole
// grid preparation (rim walls, directions, spawn points, zones, settings).
// The map's settings run at the weakest level, so that the fuzzer cannot
// change the process it runs in. Seeds: the default map (scripts/fuzz).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "eGrid.h"
#include "gArena.h"
#include "gGame.h"
#include "gParser.h"
#include "tAccessLevel.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tException.h"

namespace
{
class QuietConsole : public tConsole
{
protected:
    void DoPrint(tString const &) override {}
    void DoCenterDisplay(tString const &, float, float, float, float) override {}
};

void Setup()
{
    static QuietConsole quiet;
    if (!getenv("VX_FUZZ_VERBOSE"))
        tConsole::RegisterBetterConsole(&quiet);
    tDirectories::SetData(VX_SOURCE_DIR "/data");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (Setup(), true);
    (void)ready;
    if (size > 100000)
        return 0;
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!file)
        return 0;
    tJUST_CONTROLLED_PTR<eGrid> grid(new eGrid);
    {
        gParser parser(&Arena, grid);
        try
        {
            if (parser.LoadAndValidateMapXML("", file, "Anonymous/polygon/regular/square-1.0.1.vxmap.xml"))
            {
                tCurrentAccessLevel weakest(tAccessLevel_Program, true);
                Arena.PrepareGrid(grid, &parser);
            }
        }
        catch (tException const &)
        {
            // a misplaced map: refused as it should be
        }
        fclose(file);
    }
    Arena.RemoveAllSpawn();
    grid->Clear();
    return 0;
}
