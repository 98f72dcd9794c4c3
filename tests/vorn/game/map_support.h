#ifndef VX_TESTS_VORN_GAME_MAP_SUPPORT_H
#define VX_TESTS_VORN_GAME_MAP_SUPPORT_H

// What the map tests share: the real data directory (for the map DTD), a
// grid and a parser, maps written into a scratch resource folder and loaded
// from there, and the console captured.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/arena/grid_support.h"
#include "gArena.h"
#include "gGame.h"
#include "gParser.h"
#include "render/periphery_support.h"
#include "tAccessLevel.h"
#include "tDirectories.h"
#include "tools/test_support.h"

// The fixture holds a grid_support.h helper, which each test file has of its
// own (anonymous namespace): so has the fixture.
namespace
{
namespace map_test
{
// A map document around the given Field content, at author "T", category
// "c", name "m", version "1": it belongs at "T/c/m-1.vxmap.xml".
inline std::string MapText(std::string const &field, std::string const &settings = "",
                           std::string const &subset = "", char const *type = "vxmap")
{
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE Resource SYSTEM \"vxmap-0.2.8.dtd\"";
    if (!subset.empty())
        doc += " [" + subset + "]";
    doc += ">\n<Resource type=\"" + std::string(type) +
           "\" name=\"m\" version=\"1\" author=\"T\" category=\"c\">\n<Map>\n";
    if (!settings.empty())
        doc += "<Settings>" + settings + "</Settings>\n";
    doc += "<World><Field>\n" + field + "\n</Field></World>\n</Map>\n</Resource>\n";
    return doc;
}

inline char const *const kMapPath = "T/c/m-1.vxmap.xml";

class MapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data_ = tDirectories::GetData();
        tDirectories::SetData(tString(VX_SOURCE_DIR "/data"));
        Arena.RemoveAllSpawn();
    }
    void TearDown() override
    {
        Arena.RemoveAllSpawn();
        tDirectories::SetData(data_);
    }

    // Loads text as if requested under path; the parser's answer.
    bool Load(std::string const &text, std::string const &path = kMapPath)
    {
        scratch_.Write("map.xml", text);
        FILE *f = fopen((scratch_ / "map.xml").c_str(), "r");
        EXPECT_NE(f, nullptr);
        bool ok = false;
        try
        {
            ok = parser_.LoadAndValidateMapXML("", f, path.c_str());
        }
        catch (...)
        {
            fclose(f);
            throw;
        }
        fclose(f);
        return ok;
    }

    // Loads and builds the map into the grid at size factor 1, its settings
    // running at level.
    void Build(std::string const &text, tAccessLevel level = tAccessLevel_Owner)
    {
        ASSERT_TRUE(Load(text)) << console_.Text();
        grid_->Create();
        grid_->SetWinding(4);
        tCurrentAccessLevel current(level, true);
        parser_.InstantiateMap(1);
    }

    GridHolder grid_;
    gParser parser_{&Arena, grid_.Get()};
    periphery_test::CaptureConsole console_;
    TempDir scratch_{"vx-maps"};
    tString data_;
};
} // namespace map_test
} // namespace

#endif
