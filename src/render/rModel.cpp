/*
 * Holds the display list setting and a cache of models that owns them by file name. GetModel looks
 * in the cache first and opens the file only for a name not yet there, storing the outcome either
 * way.
 */
#include "rModel.h"

#include <fstream>
#include <memory>

#include "rDisplay.h"
#include "rScreenMode.h"
#include "tConfiguration.h"
#include "tDirectories.h"

rDisplayListUsage sr_useDisplayLists = rDISPLAY_LIST_NONE;
static tConfItem<rDisplayListUsage> s_useDisplayLists("USE_DISPLAYLISTS", sr_useDisplayLists);

rDisplayList::rDisplayList() {}

rDisplayList::~rDisplayList() = default;

static rCallbackBeforeScreenModeChange s_clearDisplayLists(&rDisplayList::ClearAll);

rDisplayListAlphaSensitive::rDisplayListAlphaSensitive() : lastAlphaBlend_(sr_alphaBlend) {}

bool rDisplayListAlphaSensitive::OnCall()
{
    lastAlphaBlend_ = sr_alphaBlend;
    return false;
}

rModel::rModel(char const *fileName) : fileName_(fileName ? fileName : "") {}

namespace
{
// by file name; an entry without a model marks a file that did not open
std::map<std::string, std::unique_ptr<rModel>> &sr_modelCache()
{
    static std::map<std::string, std::unique_ptr<rModel>> cache;
    return cache;
}
} // namespace

rModel *rModel::GetModel(char const *fileName)
{
    std::string name(fileName ? fileName : "");
    auto &cache = sr_modelCache();
    auto found = cache.find(name);
    if (found != cache.end())
        return found->second.get();

    std::unique_ptr<rModel> model;
    std::ifstream in;
    if (tDirectories::Data().Open(in, name.c_str()))
    {
        model.reset(new rModel(name.c_str()));
        model->Load(in);
    }
    // The plain pointer is taken before the move, which leaves model empty. For a file that did
    // not open it is null, and the null entry answers later calls.
    rModel *result = model.get();
    cache[name] = std::move(model);
    return result;
}

// Pointers handed out by GetModel dangle after this.
void rModel::ClearCache()
{
    sr_modelCache().clear();
}
