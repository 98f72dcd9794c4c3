#ifndef VX_RMODEL_H
#define VX_RMODEL_H

// Display lists and 3D models. The server draws nothing: display lists
// record and replay nothing, and models hold no geometry. The model cache
// still remembers which files exist, so that a missing model file is looked
// for only once.

#include <map>
#include <string>

#include "rScreen.h"
#include "tLinkedList.h"

// "USE_DISPLAYLISTS"
extern rDisplayListUsage sr_useDisplayLists;

class rDisplayList : public tListItem<rDisplayList>
{
public:
    rDisplayList();
    ~rDisplayList() override;

    // whether a recorded list was replayed instead of drawing directly
    virtual bool OnCall() { return false; }

    bool IsRecording() const { return false; }
    void Clear(int = 0) {}
    void Cancel() {}
    static void ClearAll() {}
};

// A display list that is rebuilt when "ALPHA_BLEND" changes.
class rDisplayListAlphaSensitive : public rDisplayList
{
public:
    rDisplayListAlphaSensitive();
    bool OnCall() override;

    bool AlphaBlend() const { return lastAlphaBlend_; }

private:
    bool lastAlphaBlend_;
};

// Fills a display list while it exists.
class rDisplayListFiller
{
public:
    explicit rDisplayListFiller(rDisplayList &) {}
    ~rDisplayListFiller() {}
    void Start() {}
    void Stop() {}
};

class rModel : public rDisplayList
{
public:
    explicit rModel(char const *fileName);

    // the model read from that file in the data directories, or null when
    // it does not open; a file is tried once, later calls answer from the
    // cache
    static rModel *GetModel(char const *fileName);
    // deletes every cached model
    static void ClearCache();

    void Load(std::istream &) {}

private:
    std::string fileName_;
};

#endif
