// The map reader: the default map and the DTD against each other, the texts
// of every load failure, hostile maps refused, the path check against the
// Resource attributes, the Alternative version texts, and what each element
// builds.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "eWall.h"
#include "gGameSettings.h"
#include "gWall.h"
#include "map_support.h"
#include "nNetwork.h"
#include "tConfiguration.h"
#include "tResourceManager.h"
#include "tException.h"

using map_test::MapTest;
using map_test::MapText;
using map_test::kMapPath;

namespace
{
std::string ReadFile(std::string const &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string const kDefaultMapPath = "Anonymous/polygon/regular/square-1.0.1.vxmap.xml";

TEST_F(MapTest, DefaultMapValidatesAndBuildsItsSquare)
{
    std::string const text = ReadFile(std::string(VX_SOURCE_DIR "/data/resource/included/") + kDefaultMapPath);
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(Load(text, kDefaultMapPath)) << console_.Text();
    grid_->Create();
    parser_.InstantiateMap(0.5f);
    EXPECT_EQ(Arena.NumSpawnPoints(), 8);
    // spawn points stay in map coordinates
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(0)->Position().x, 255);
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(0)->Position().y, 50);
    // the rim is scaled
    eWallRim::UpdateBounds();
    eRectangle const &box = eWallRim::GetBounds();
    EXPECT_FLOAT_EQ(box.GetPoint(eCoord(0, 0)).x, 0);
    EXPECT_FLOAT_EQ(box.GetPoint(eCoord(1, 1)).x, 250);
    EXPECT_FLOAT_EQ(box.GetPoint(eCoord(1, 1)).y, 250);
    EXPECT_FALSE(console_.Contains("WARNING")) << console_.Text();
}

TEST_F(MapTest, DefaultMapIsWhereItsResourceAttributesSay)
{
    // requested under another name, the same file is misplaced
    std::string const text = ReadFile(std::string(VX_SOURCE_DIR "/data/resource/included/") + kDefaultMapPath);
    EXPECT_THROW(Load(text, "Anonymous/polygon/regular/square-1.0.2.vxmap.xml"), tGenericException);
    EXPECT_FALSE(parser_.HasDocument());
}

std::string Repeated(std::string const &element, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += element;
    return out;
}

// n copies of element, separator between them
std::string Joined(std::string const &element, std::string const &separator, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? separator : "") + element;
    return out;
}

// before + i + after for i = 0 ... n-1, separator between them
std::string Numbered(std::string const &before, std::string const &after, int n, std::string const &separator = "")
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? separator : "") + before + std::to_string(i) + after;
    return out;
}

// elements E0, E1 ... each declared with that many attributes
std::string ElementsWithAttributes(int elements, int attributes)
{
    std::string out;
    for (int i = 0; i < elements; ++i)
    {
        std::string const name = "E" + std::to_string(i);
        out += "<!ELEMENT " + name + " EMPTY>" +
               Numbered("<!ATTLIST " + name + " b", " CDATA \"1\">", attributes);
    }
    return out;
}

struct BrokenMap
{
    char const *what;
    std::string text;
    char const *console;
};

TEST_F(MapTest, BrokenMapsAreRefusedWithTheirText)
{
    std::string const deep = [] {
        std::string open, close;
        for (int i = 0; i < sg_mapMaxDepth + 2; ++i)
        {
            open += "<Alternative version=\"0.2.8.0\">";
            close += "</Alternative>";
        }
        return open + close;
    }();
    BrokenMap const cases[] = {
        {"not well-formed", "<Resource><Map>", "Failed to parse T/c/m-1.vxmap.xml\n"},
        {"blank", "", "Failed to parse T/c/m-1.vxmap.xml\n"},
        {"unknown element", MapText("<Tree x=\"1\"/>"), "Failed to validate.\n"},
        {"missing attribute", MapText("<Spawn x=\"1\"/>"), "Failed to validate.\n"},
        {"no document type", "<?xml version=\"1.0\"?><Resource type=\"vxmap\"/>", "Failed to validate.\n"},
        {"another DTD",
         "<?xml version=\"1.0\"?><!DOCTYPE Resource SYSTEM \"../../etc/passwd\"><Resource type=\"vxmap\"/>",
         "only \"vxmap-0.2.8.dtd\" is read"},
        {"entity expansion",
         MapText("<Spawn x=\"&a;\" y=\"1\"/>", "", "<!ENTITY a \"1\">"), "maps may declare no entities"},
        {"external entity",
         MapText("<Spawn x=\"1\" y=\"1\"/>", "", "<!ENTITY e SYSTEM \"/etc/passwd\">"),
         "maps may declare no entities"},
        {"too many axes", MapText("<Axes number=\"100000\"/>"), "driving directions"},
        {"infinite coordinate", MapText("<Wall><Point x=\"inf\" y=\"0\"/></Wall>"), "is not a number"},
        {"not a number", MapText("<Spawn x=\"nan\" y=\"0\" xdir=\"1\" ydir=\"0\"/>"), "is not a number"},
        {"huge coordinate", MapText("<Wall><Point x=\"1e30\" y=\"0\"/></Wall>"), "is not a number"},
        {"deep nesting", MapText(deep), "deeper than"},
        // the document's own subset may add elements, never change one of
        // the shipped DTD
        {"element of the shipped DTD its own subset declares again",
         MapText("<Tree/>", "", "<!ELEMENT Tree EMPTY><!ELEMENT Field ANY>"), "declares Field again"},
        {"root its own subset admits anything in",
         MapText("<Undeclared/>", "", "<!ELEMENT Resource ANY>"), "declares Resource again"},
        {"attribute default of the shipped DTD changed", MapText("", "", "<!ATTLIST Wall height CDATA \"7\">"),
         "declares Wall's attributes again"},
        {"attribute added to an element of the shipped DTD",
         MapText("", "", "<!ATTLIST Spawn colour CDATA #IMPLIED>"), "declares Spawn's attributes again"},
        {"element of the shipped DTD under a prefix",
         MapText("", "", "<!ELEMENT x:Field ANY>"), "declares Field again"},
        {"parameter entity", MapText("", "", "<!ENTITY % p \"<!ELEMENT Q EMPTY>\">"),
         "maps may declare no entities"},
        {"an element of its own used where the shipped DTD does not admit it",
         MapText("<SpawnX x=\"3\" y=\"3\"/>", "", "<!ELEMENT SpawnX EMPTY>"
                 "<!ATTLIST SpawnX x CDATA #REQUIRED y CDATA #REQUIRED>"),
         "Failed to validate.\n"},
        {"too many zones",
         MapText(Repeated("<Zone effect=\"win\"/>", sg_mapMaxZones + 1)),
         "The map holds more than 1000 zones; it is refused.\n"},
        {"too many spawn points, keyword forms counted",
         MapText(Repeated("<Spawn x=\"1\" y=\"1\" angle=\"0\"/>", sg_mapMaxSpawnPoints) +
                     "<Alternative version=\"0.2.9-\" keyword=\"X\"><SpawnX/></Alternative>",
                 "", "<!ELEMENT SpawnX EMPTY>"),
         "The map holds more than 10000 spawn points; it is refused.\n"},
        // an own document type that would make validation costly
        {"a content model the validator's automaton blows up on",
         MapText("", "", "<!ELEMENT P (" + Joined("a?", ",", 20000) + ")><!ELEMENT a EMPTY>"),
         "The map declares the content of P with more than 64 particles; it is refused.\n"},
        {"a group inside a group", MapText("", "", "<!ELEMENT P ((a,b)*,a)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"),
         "The map declares the content of P with a group inside another; it is refused.\n"},
        {"a sequence inside a choice", MapText("", "", "<!ELEMENT P (a|(a,a))><!ELEMENT a EMPTY>"),
         "with a group inside another"},
        {"a repeated group at the end of a sequence", MapText("", "", "<!ELEMENT P (a,(a,a)*)><!ELEMENT a EMPTY>"),
         "with a group inside another"},
        {"many content models, each within its bound",
         MapText("", "", Numbered("<!ELEMENT P", " (" + Joined("a", ",", 32) + ")>", 17) + "<!ELEMENT a EMPTY>"),
         "The map holds more than 1024 particles in the content models of its own document type; it is "
         "refused.\n"},
        {"many declarations", MapText("", "", ElementsWithAttributes(16, sg_mapMaxElementAttributes)),
         "The map holds more than 256 declarations in its own document type; it is refused.\n"},
        {"many attributes of one element",
         MapText("", "", ElementsWithAttributes(1, sg_mapMaxElementAttributes + 1)),
         "The map declares more than 16 attributes of E0; it is refused.\n"},
        {"many notations", MapText("", "", Numbered("<!NOTATION n", " SYSTEM \"x\">", sg_mapMaxDeclarations + 1)),
         "The map holds more than 256 declarations in its own document type; it is refused.\n"},
        {"a long enumeration",
         MapText("", "", "<!ELEMENT Q EMPTY><!ATTLIST Q e (" + Numbered("v", "", 65, "|") + ") #IMPLIED>"),
         "The map declares the attribute e of Q with more than 64 values; it is refused.\n"},
        {"a long attribute default",
         MapText("", "", "<!ELEMENT SpawnK EMPTY><!ATTLIST SpawnK x CDATA \"" + std::string(257, '1') + "\">"),
         "The map declares the attribute x of SpawnK with a default longer than 256 bytes; it is refused.\n"},
        // the body of a map: counted while it is read
        {"too many elements, those of its own and of Alternatives that do not apply included",
         MapText("<Alternative version=\"9.9.9\">" + Repeated("<a/>", sg_mapMaxElements) + "</Alternative>", "",
                 "<!ELEMENT a EMPTY>"),
         "The map holds more than 100000 elements; it is refused.\n"},
        {"too many attributes written out",
         MapText("<Alternative version=\"9.9.9\">" +
                     Repeated("<Point x=\"1\" y=\"1\" z=\"1\" xmlns:n=\"n\"/>", sg_mapMaxAttributes / 4 + 1) +
                     "</Alternative>"),
         "The map holds more than 200000 attributes; it is refused.\n"},
        {"too many settings",
         MapText("", Repeated("<Setting name=\"TALK_TO_MASTER\" value=\"0\"/>", sg_mapMaxSettings + 1)),
         "The map holds more than 1000 settings; it is refused.\n"},
        {"an ID attribute", MapText("", "", "<!ELEMENT R EMPTY><!ATTLIST R i ID #IMPLIED>"),
         "The map declares the attribute i of R as ID; it is refused.\n"},
        {"an IDREF attribute", MapText("", "", "<!ELEMENT R EMPTY><!ATTLIST R r IDREF #IMPLIED>"),
         "The map declares the attribute r of R as IDREF; it is refused.\n"},
        {"an IDREFS attribute", MapText("", "", "<!ELEMENT R EMPTY><!ATTLIST R r IDREFS #IMPLIED>"),
         "The map declares the attribute r of R as IDREFS; it is refused.\n"},
        {"root other than its document type", "<?xml version=\"1.0\"?><!DOCTYPE Resource SYSTEM "
                                               "\"vxmap-0.2.8.dtd\"><World/>",
         "Failed to validate.\n"},
    };
    for (BrokenMap const &c : cases)
    {
        console_.Clear();
        EXPECT_FALSE(Load(c.text)) << c.what;
        EXPECT_TRUE(console_.Contains(c.console)) << c.what << ": " << console_.Text();
        EXPECT_FALSE(parser_.HasDocument()) << c.what;
    }
}

TEST(MapText, ControlsAndColourCodesAreNeutralised)
{
    struct
    {
        char const *text, *shown;
    } const cases[] = {
        {"plain text", "plain text"},
        {"two\nlines\r\tand a tab", "two lines  and a tab"},
        {"0xff0000red", "#ff0000red"},
        {"0x", "#"},
        {"\x1b[2Jcleared\x7f", "_[2Jcleared_"},
        {"\xc2\x9b" "31m", "_31m"},      // U+009B, the control sequence introducer
        {"Zo\xc3\xab \xc2\xa9", "Zo\xc3\xab \xc2\xa9"}, // letters stay
        {"", ""},
    };
    for (auto const &c : cases)
        EXPECT_EQ(std::string(sg_MapText(c.text).c_str()), c.shown) << c.text;
    EXPECT_EQ(std::string(sg_MapText(nullptr).c_str()), "");

    // a long text is cut, never inside a character, and says how long it was
    std::string const shown(sg_mapMaxShownText, 'x');
    EXPECT_EQ(std::string(sg_MapText(shown.c_str()).c_str()), shown);
    std::string const longer = shown + "y";
    EXPECT_EQ(std::string(sg_MapText(longer.c_str()).c_str()), shown + "... (201 bytes)");
    std::string const straddling = std::string(sg_mapMaxShownText - 1, 'x') + "\xc3\xa9yyy";
    EXPECT_EQ(std::string(sg_MapText(straddling.c_str()).c_str()),
              std::string(sg_mapMaxShownText - 1, 'x') + "... (204 bytes)");
    std::string const control = std::string(sg_mapMaxShownText - 1, 'x') + "\xc2\x9b";
    EXPECT_EQ(std::string(sg_MapText(control.c_str()).c_str()),
              std::string(sg_mapMaxShownText - 1, 'x') + "... (201 bytes)");
}

TEST_F(MapTest, MapTextReachesTheConsoleNeutralised)
{
    struct
    {
        char const *what;
        std::string text;
        char const *shown;
        std::string path;
    } const cases[] = {
        {"a line break in a number", MapText("<Wall><Point x=\"1e30&#10;forged line\" y=\"0\"/></Wall>"),
         "x=\"1e30 forged line\" of Point", kMapPath},
        {"a colour code in a count", MapText("<Axes number=\"0x999giving\"/>"),
         "The map asks for #999giving driving directions", kMapPath},
        {"both in the type", MapText("", "", "", "vx&#13;0xff0000map"), "found vx #ff0000map instead",
         "T/c/m-1.vx\r0xff0000map.xml"},
        {"a library complaint quoting the map", MapText("<Axes normalize=\"&#10;0x123456\"/>"), "#123456",
         kMapPath},
    };
    for (auto const &c : cases)
    {
        console_.Clear();
        if (Load(c.text, c.path))
        {
            grid_->Create();
            parser_.InstantiateMap(1);
        }
        EXPECT_TRUE(console_.Contains(c.shown)) << c.what << ": " << console_.Text();
        EXPECT_EQ(console_.Text().find("0x"), std::string::npos) << c.what << ": " << console_.Text();
        EXPECT_EQ(console_.Text().find("\nforged"), std::string::npos) << c.what;
        EXPECT_EQ(console_.Text().find('\r'), std::string::npos) << c.what;
    }
}

TEST_F(MapTest, LibraryComplaintsAreCut)
{
    std::string field;
    for (int i = 0; i < 200; ++i)
        field += "<Tree/>\n";
    EXPECT_FALSE(Load(MapText(field)));
    std::string const said = console_.Text();
    EXPECT_NE(said.find("further complaints about the map left out"), std::string::npos) << said;
    EXPECT_LT(std::count(said.begin(), said.end(), '\n'), 40) << said;
    EXPECT_TRUE(console_.Contains("Failed to validate.\n"));
}

TEST_F(MapTest, EncodingComplaintsReachTheConsole)
{
    // UTF-16 by its first bytes, then half a surrogate pair
    EXPECT_FALSE(Load(std::string("<\0?\0x\0m\0l\0 \0\0\xd8" "A\0B\0", 16)));
    EXPECT_TRUE(console_.Contains("Failed to parse")) << console_.Text();
    EXPECT_TRUE(console_.Contains("input conversion failed")) << console_.Text();
}

TEST_F(MapTest, NoFileIsReported)
{
    EXPECT_FALSE(parser_.LoadAndValidateMapXML("", nullptr, map_test::kMapPath));
    EXPECT_TRUE(console_.Contains(
        "LoadAndValidateMapXML passed a NULL docfd (we should really trap this somewhere else!)\n"));
}

TEST_F(MapTest, PathMustMatchTheResourceAttributes)
{
    std::string const text = MapText("<Spawn x=\"1\" y=\"1\" xdir=\"1\" ydir=\"0\"/>");
    EXPECT_TRUE(Load(text, "T/c/m-1.vxmap.xml"));
    EXPECT_TRUE(Load(text, "T//c/m-1.vxmap.xml"));
    EXPECT_TRUE(Load(text, "T/c/m-1.vxmap.xml(http://example.invalid/x)"));
    EXPECT_THROW(Load(text, "T/c/m-1.1.vxmap.xml"), tGenericException);
    EXPECT_THROW(Load(text, "T/c/m-1.vxmap.xml.xml"), tGenericException);
}

TEST_F(MapTest, BlankDocumentAndWrongTypeBuildNothing)
{
    parser_.InstantiateMap(1);
    EXPECT_TRUE(console_.Contains("ERROR: Map file is blank\n"));

    ASSERT_TRUE(Load(MapText("<Spawn x=\"1\" y=\"1\" xdir=\"1\" ydir=\"0\"/>", "", "", "vxmapx"),
                     "T/c/m-1.vxmapx.xml"))
        << console_.Text();
    console_.Clear();
    grid_->Create();
    parser_.InstantiateMap(1);
    EXPECT_TRUE(console_.Contains("Type vxmap expected, found vxmapx instead\nformalise this message\n"))
        << console_.Text();
    EXPECT_EQ(Arena.NumSpawnPoints(), 0);
}

TEST(MapVersion, AlternativeVersionTexts)
{
    struct
    {
        char const *version;
        bool matches;
    } const cases[] = {
        {"0.2.8.0", true},      {"0.2.8", false},           {"0.2.8_0", true},
        {"0.2.0-", true},       {"0.2.9-", false},          {"-0.2.9", true},
        {"0.1.0-0.2.7", false}, {"0.1.0-0.2.7, 0.2.8.0", true}, {"0.2.10.0-", true}, // byte-wise
        {"0.2.10.0", false},    {sg_releaseCodeName, true}, {"beacon", false},
        {"beacon-", false},     {"-beacon", true},          {"anvil-zephyr", true},
        {"0.2", false},         {"", false},                {"-", true},
        {"x-", false},          {"-x", true},               {" 0.2.8.0 ", true},
    };
    for (auto const &c : cases)
        EXPECT_EQ(sg_AlternativeVersionMatches(c.version), c.matches) << '"' << c.version << '"';
}

TEST_F(MapTest, AxesSetTheDrivingDirections)
{
    Build(MapText("<Axes number=\"6\"/>"));
    EXPECT_EQ(grid_->WindingNumber(), 6);

    Build(MapText("<Axes number=\"0\"><Axis angle=\"90\"/></Axes>"));
    EXPECT_EQ(grid_->WindingNumber(), 4); // the grid's own default stays

    Build(MapText("<Axes number=\"4\"><Axis xdir=\"0\" ydir=\"1\"/><Axis angle=\"180\"/>"
                  "<Point x=\"0\" y=\"-1\"/></Axes>"));
    EXPECT_EQ(grid_->WindingNumber(), 4);
    EXPECT_NEAR(grid_->GetDirection(0).y, 1, 1e-5);
    EXPECT_NEAR(grid_->GetDirection(1).x, -1, 1e-5);
    EXPECT_NEAR(grid_->GetDirection(2).y, -1, 1e-5);
    EXPECT_NEAR(grid_->GetDirection(3).x, 1, 1e-5); // unfilled: (1, 0)
    EXPECT_FALSE(console_.Contains("Invalid index"));

    Build(MapText("<Axes number=\"4\"><Axis angle=\"0\"/><Axis angle=\"90\"/><Axis angle=\"180\"/>"
                  "<Axis angle=\"270\"/><Axis angle=\"45\"/></Axes>"));
    EXPECT_TRUE(console_.Contains("Invalid index #4\n")) << console_.Text();

    // normalised unless the map says otherwise (the shipped DTD's default)
    Build(MapText("<Axes number=\"2\"><Axis xdir=\"1000000\" ydir=\"0\"/><Axis angle=\"90\" length=\"0.001\"/>"
                  "</Axes>"));
    ASSERT_EQ(grid_->WindingNumber(), 2);
    EXPECT_FLOAT_EQ(grid_->GetDirection(0).x, 1);
    EXPECT_FLOAT_EQ(grid_->GetDirection(1).y, 1);
}

TEST_F(MapTest, DirectionsKeptAsGivenStayWithinTheirLengths)
{
    // Axes with normalize="false" and spawn points keep their lengths, each
    // from 0.1 to 10; a direction of no length is refused either way
    struct
    {
        char const *direction;
        char const *normalize;
        bool usable;
        float length; // of the direction in force
    } const cases[] = {
        {"xdir=\"3\" ydir=\"4\"", "false", true, 5},
        {"angle=\"90\" length=\"10\"", "false", true, 10},
        {"angle=\"90\" length=\"0.1\"", "false", true, 0.1f},
        {"xdir=\"0\" ydir=\"-0.5\"", "false", true, 0.5f},
        {"angle=\"90\" length=\"10.01\"", "false", false, 1},
        {"xdir=\"1000000\" ydir=\"0\"", "false", false, 1},
        {"xdir=\"0.09\" ydir=\"0\"", "false", false, 1},
        {"xdir=\"1e-30\" ydir=\"0\"", "false", false, 1},
        {"xdir=\"0\" ydir=\"0\"", "false", false, 1},
        {"angle=\"180\" length=\"0\"", "true", false, 1},
        {"xdir=\"1000000\" ydir=\"0\"", "true", true, 1},
        {"xdir=\"0.001\" ydir=\"0\"", "true", true, 1},
    };
    for (auto const &c : cases)
    {
        console_.Clear();
        Build(MapText(std::string("<Axes number=\"3\" normalize=\"") + c.normalize + "\"><Axis angle=\"0\"/><Axis " +
                      c.direction + "/><Axis angle=\"180\"/></Axes>"));
        EXPECT_EQ(grid_->WindingNumber(), c.usable ? 3 : 4) << c.direction << " " << c.normalize;
        EXPECT_NEAR(grid_->GetDirection(1).Norm(), c.length, 1e-5) << c.direction << " " << c.normalize;
        EXPECT_EQ(console_.Contains("Driving direction 2 of the map has no usable length"), !c.usable)
            << c.direction << ": " << console_.Text();

        // a spawn point's direction is never normalised
        if (!std::string(c.normalize).compare("false"))
        {
            console_.Clear();
            Arena.RemoveAllSpawn();
            Build(MapText(std::string("<Spawn x=\"7\" y=\"8\" ") + c.direction + "/>"));
            ASSERT_EQ(Arena.NumSpawnPoints(), c.usable ? 1 : 0) << c.direction;
            if (c.usable)
            {
                EXPECT_NEAR(Arena.SpawnPoint(0)->Direction().Norm(), c.length, 1e-5) << c.direction;
            }
            EXPECT_EQ(console_.Contains("The spawn point at (7, 8) of the map has no usable direction"), !c.usable)
                << c.direction << ": " << console_.Text();
        }
    }
}

// the rim walls of the grid with their own heights, in creation order
std::vector<float> RimHeights()
{
    std::vector<float> heights;
    for (int i = 0; i < eWallRim::Count(); ++i)
        if (gWallRim *rim = dynamic_cast<gWallRim *>(eWallRim::Get(i)))
            heights.push_back(rim->Height());
    return heights;
}

TEST_F(MapTest, WallHeightsAndDeprecatedWalls)
{
    Build(MapText("<Wall height=\"0\"><Point x=\"0\" y=\"0\"/><Point x=\"10\" y=\"0\"/></Wall>"));
    ASSERT_FALSE(RimHeights().empty());
    for (float h : RimHeights())
        EXPECT_EQ(h, 10000);
    EXPECT_FALSE(console_.Contains("deprecated"));

    Build(MapText("<ObstacleWall height=\"0\"><Point x=\"0\" y=\"0\"/><Point x=\"10\" y=\"0\"/></ObstacleWall>"));
    ASSERT_FALSE(RimHeights().empty());
    for (float h : RimHeights())
        EXPECT_EQ(h, 0);
    EXPECT_TRUE(console_.Contains("written in a deprecated format"));
}

TEST_F(MapTest, WallPositionsAreSavedAndRestored)
{
    // a T: the stem starts again from the saved middle
    Build(MapText("<Wall><Point x=\"0\" y=\"0\"/><Point x=\"10\" y=\"0\"/><SavePos/><Point x=\"20\" y=\"0\"/>"
                  "<RestorePos/><Point x=\"10\" y=\"10\"/></Wall>"));
    eWallRim::UpdateBounds();
    eRectangle const &box = eWallRim::GetBounds();
    EXPECT_FLOAT_EQ(box.GetPoint(eCoord(1, 1)).x, 20);
    EXPECT_FLOAT_EQ(box.GetPoint(eCoord(1, 1)).y, 10);
    // the texture runs on along every piece: 10 + 10 + 10
    float longest = 0;
    for (int i = 0; i < eWallRim::Count(); ++i)
        if (gWallRim *rim = dynamic_cast<gWallRim *>(eWallRim::Get(i)))
            longest = std::max(longest, rim->EndTextureLength());
    EXPECT_FLOAT_EQ(longest, 30);
}

TEST_F(MapTest, SizeFactorsOutOfReachAreCut)
{
    struct
    {
        float factor, built;
    } const cases[] = {{INFINITY, 1}, {NAN, 1}, {1e30f, 1000}, {2, 2}};
    for (auto const &c : cases)
    {
        ASSERT_TRUE(Load(MapText("<Wall><Point x=\"0\" y=\"0\"/><Point x=\"10\" y=\"10\"/></Wall>")));
        console_.Clear();
        grid_->Create();
        parser_.InstantiateMap(c.factor);
        eWallRim::UpdateBounds();
        EXPECT_FLOAT_EQ(eWallRim::GetBounds().GetPoint(eCoord(1, 1)).x, 10 * c.built) << c.factor;
        EXPECT_EQ(console_.Contains("is out of reach"), c.built != c.factor) << c.factor;
    }
}

TEST_F(MapTest, MapsReachingPastTheArenaAreRefused)
{
    // at size factor 4 every coordinate below a quarter of the arena's
    // bound is held, and nothing beyond it: walls, spawn points, zones
    float const quarter = eGrid::MaxCoordinate / 4;
    auto at = [](float v) { return std::to_string(v); };
    std::string const spawn = "<Spawn x=\"0\" y=\"0\" xdir=\"1\" ydir=\"0\"/>";
    struct
    {
        std::string what, field;
        bool refused;
    } const cases[] = {
        {"walls at the bound", "<Wall><Point x=\"-" + at(quarter) + "\" y=\"0\"/><Point x=\"0\" y=\"" + at(quarter) +
                                   "\"/></Wall>",
         false},
        {"a wall's point past it", "<Wall><Point x=\"0\" y=\"0\"/><Point x=\"1\" y=\"-" + at(quarter + 1) + "\"/></Wall>",
         true},
        {"a wall's start past it", "<Wall><Point x=\"" + at(quarter + 1) + "\" y=\"0\"/><Point x=\"0\" y=\"0\"/></Wall>",
         true},
        {"a rectangle past it", "<Rectangle startx=\"0\" starty=\"0\" endx=\"1\" endy=\"" + at(quarter * 2) + "\"/>",
         true},
        {"a spawn point past it", "<Spawn x=\"" + at(quarter + 1) + "\" y=\"0\" xdir=\"1\" ydir=\"0\"/>", true},
        {"a zone past it", "<Zone effect=\"death\"><ShapeCircle radius=\"1\"><Point x=\"0\" y=\"-" + at(quarter + 1) +
                               "\"/></ShapeCircle></Zone>",
         true},
    };
    for (auto const &c : cases)
    {
        ASSERT_TRUE(Load(MapText(spawn + c.field))) << c.what << console_.Text();
        console_.Clear();
        grid_->Create();
        parser_.InstantiateMap(4);
        EXPECT_EQ(parser_.TooCostly(), c.refused) << c.what << console_.Text();
        EXPECT_EQ(console_.Contains("the most an arena holds; it is refused."), c.refused) << c.what;
    }
}

TEST_F(MapTest, SpawnsAreHandedOnUnscaledInMapOrder)
{
    ASSERT_TRUE(Load(MapText("<Spawn x=\"10\" y=\"20\" angle=\"90\"/><Spawn x=\"30\" y=\"40\" xdir=\"-1\" ydir=\"0\"/>")))
        << console_.Text();
    grid_->Create();
    parser_.InstantiateMap(0.5f);
    ASSERT_EQ(Arena.NumSpawnPoints(), 2);
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(0)->Position().x, 10);
    EXPECT_NEAR(Arena.SpawnPoint(0)->Direction().x, 0, 1e-6);
    EXPECT_NEAR(Arena.SpawnPoint(0)->Direction().y, 1, 1e-6); // length defaults to 1
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(1)->Position().y, 40);
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(1)->Direction().x, -1);
}

// the keyword elements of the map's own subset: a spawn point and a zone
std::string const kKeywordSubset =
    "<!ELEMENT SpawnX (Alternative)*><!ATTLIST SpawnX x CDATA #REQUIRED y CDATA #REQUIRED "
    "xdir CDATA \"0\" ydir CDATA \"1\">"
    "<!ELEMENT SpawnY EMPTY><!ATTLIST SpawnY x CDATA #REQUIRED y CDATA #REQUIRED xdir CDATA \"1\" "
    "ydir CDATA \"0\">";

TEST_F(MapTest, AlternativesWithAndWithoutKeyword)
{
    // under keyword X, Spawn and SpawnX alike are spawn points (SpawnX with
    // the defaults its own declaration gives); SpawnY is not, nor is a
    // SpawnX under an Alternative without that keyword
    Build(MapText("<Alternative version=\"0.2.9-\"><Spawn x=\"1\" y=\"1\" xdir=\"1\" ydir=\"0\"/></Alternative>"
                  "<Alternative version=\"0.2.0-\" keyword=\"X\">"
                  "<Spawn x=\"2\" y=\"2\" xdir=\"1\" ydir=\"0\"/><SpawnX x=\"3\" y=\"3\"/>"
                  "<SpawnY x=\"4\" y=\"4\"/></Alternative>"
                  "<Alternative version=\"0.2.0-\"><SpawnX x=\"5\" y=\"5\"/></Alternative>",
                  "", kKeywordSubset));
    ASSERT_EQ(Arena.NumSpawnPoints(), 2) << console_.Text();
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(0)->Position().x, 2);
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(1)->Position().x, 3);
    EXPECT_FLOAT_EQ(Arena.SpawnPoint(1)->Direction().y, 1);
}

TEST_F(MapTest, AttributeDefaultsComeFromTheShippedDtd)
{
    // the shipped DTD gives a Wall height 4, whatever else the subset adds
    Build(MapText("<Wall><Point x=\"0\" y=\"0\"/><Point x=\"10\" y=\"0\"/></Wall>", "", kKeywordSubset));
    ASSERT_FALSE(RimHeights().empty());
    for (float h : RimHeights())
        EXPECT_EQ(h, 4);
}

TEST_F(MapTest, ZonesAndSpawnPointsUpToTheirBoundsLoad)
{
    EXPECT_TRUE(Load(MapText(Repeated("<Zone effect=\"sing\"/>", sg_mapMaxZones) +
                             Repeated("<Spawn x=\"1\" y=\"1\" angle=\"0\"/>", sg_mapMaxSpawnPoints))))
        << console_.Text();
}

TEST_F(MapTest, ABodyUpToItsBoundsLoads)
{
    // Resource, Map, Settings, World, Field and the Alternative, with their
    // 6 attributes, the settings with 2 each, elements Q of the map's own
    // with 16 attributes each (the last with the rest) up to the bound of
    // attributes, and empty elements up to the bound of elements.
    // Comments, processing instructions and CDATA sections are no elements.
    int const attributes = sg_mapMaxAttributes - 6 - 2 * sg_mapMaxSettings;
    int const full = attributes / 16, rest = attributes % 16;
    int const empty = sg_mapMaxElements - 6 - sg_mapMaxSettings - full - (rest ? 1 : 0);
    ASSERT_GE(empty, 0);
    std::string const all = Numbered(" b", "=\"1\"", 16);
    std::string const body = "<!-- a comment --><?a instruction?><![CDATA[ ]]>" + Repeated("<Q" + all + "/>", full) +
                             (rest ? "<Q" + Numbered(" b", "=\"1\"", rest) + "/>" : "") + Repeated("<a/>", empty);
    std::string const subset = "<!ELEMENT a EMPTY><!ELEMENT Q EMPTY><!ATTLIST Q" +
                               Numbered(" b", " CDATA #IMPLIED", 16) + ">";
    EXPECT_TRUE(Load(MapText("<Alternative version=\"9.9.9\">" + body + "</Alternative>",
                             Repeated("<Setting name=\"TALK_TO_MASTER\" value=\"0\"/>", sg_mapMaxSettings),
                             subset)))
        << console_.Text();
}

TEST_F(MapTest, NumbersAreReadOnTheElementsOfTheMapFormatOnly)
{
    // an element of its own is never built: its attributes, defaults
    // included, are not numbers of the map; a keyword form of a map element
    // is read as that element
    std::string const own = "<!ELEMENT Q EMPTY><!ATTLIST Q x CDATA \"1e30\" height CDATA \"inf\">";
    EXPECT_TRUE(Load(MapText("<Alternative version=\"0.2.0-\"><Q/><Q x=\"nan\"/></Alternative>", "", own)))
        << console_.Text();
    console_.Clear();
    std::string const keyword = "<!ELEMENT SpawnK EMPTY><!ATTLIST SpawnK x CDATA \"1e30\" y CDATA \"1\">";
    EXPECT_FALSE(Load(MapText("<Alternative version=\"0.2.0-\" keyword=\"K\"><SpawnK/></Alternative>", "",
                              keyword)));
    EXPECT_TRUE(console_.Contains("The map's attribute x=\"1e30\" of SpawnK is not a number")) << console_.Text();
}

// A map of exactly size bytes: text padded with comments.
std::string MapOfSize(std::string const &text, size_t size)
{
    std::string padded = text;
    std::string const comment = "<!-- " + std::string(1000, 'c') + " -->\n";
    while (padded.size() + comment.size() <= size)
        padded += comment;
    padded += "<!--" + std::string(size - padded.size() - 8, 'c') + "-->";
    padded += "\n";
    return padded;
}

TEST_F(MapTest, MapsLargerThanTheBoundAreRefused)
{
    std::string const square = MapText("<Spawn x=\"1\" y=\"1\" angle=\"0\"/>");
    size_t const most = static_cast<size_t>(sg_mapMaxBytes);
    std::string const atTheBound = MapOfSize(square, most);
    ASSERT_EQ(atTheBound.size(), most);

    // a file: its size tells before anything is read
    EXPECT_TRUE(Load(atTheBound)) << console_.Text();
    scratch_.Write("map.xml", square);
    ASSERT_EQ(truncate((scratch_ / "map.xml").c_str(), sg_mapMaxBytes + 1), 0);
    console_.Clear();
    FILE *f = fopen((scratch_ / "map.xml").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(parser_.LoadAndValidateMapXML("", f, kMapPath));
    fclose(f);
    EXPECT_TRUE(console_.Contains("The map is larger than 16777216 bytes; it is refused.\nFailed to parse T/c/m-1.vxmap.xml\n"))
        << console_.Text();
    EXPECT_FALSE(parser_.HasDocument());

    // a stream of no known size is cut off where it passes the bound
    for (size_t size : {most, most + 1})
    {
        std::string text = MapOfSize(square, size);
        console_.Clear();
        FILE *stream = fmemopen(&text[0], text.size(), "r");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(parser_.LoadAndValidateMapXML("", stream, kMapPath), size == most) << size;
        fclose(stream);
        EXPECT_EQ(console_.Contains("The map is larger than 16777216 bytes; it is refused.\n"), size > most)
            << console_.Text();
    }
}

TEST_F(MapTest, LongGapsBetweenMarkupAreRefusedWhileRead)
{
    // what follows a "<" up to the next one: a comment's text with its ends,
    // here at the end of the map
    size_t const most = static_cast<size_t>(sg_mapMaxMarkupGap);
    std::string const square = MapText("<Spawn x=\"1\" y=\"1\" angle=\"0\"/>");
    std::string const refusal = "The map holds more than 262144 bytes between one \"<\" and the next (a text, an "
                                "attribute value or a comment that long); it is refused.\n";
    struct
    {
        char const *what;
        std::string text;
        bool loads;
    } const cases[] = {
        {"a comment at the bound", square + "<!--" + std::string(most - 6, 'c') + "-->", true},
        {"a comment past it", square + "<!--" + std::string(most - 5, 'c') + "-->", false},
        {"a text of 9 MB", MapText("", "<Setting name=\"MAPTEST_TEXT\" value=\"" + std::string(9 << 20, 'v') + "\"/>"),
         false},
    };
    for (auto const &c : cases)
    {
        console_.Clear();
        EXPECT_EQ(Load(c.text), c.loads) << c.what << ": " << console_.Text();
        EXPECT_EQ(console_.Contains(refusal), !c.loads) << c.what << ": " << console_.Text();
        EXPECT_EQ(parser_.HasDocument(), c.loads) << c.what;
    }
}

TEST_F(MapTest, AnOwnDocumentTypeUpToItsBoundsLoads)
{
    // a content model of 63 nodes (32 names and the 31 sequences that join
    // them), 256 declarations, 16 attributes of one element, 64 values, a
    // default of 256 bytes
    std::string const subset = "<!ELEMENT P (" + Joined("a", ",", 32) + ")><!ELEMENT a EMPTY>" +
                               "<!ELEMENT SpawnK EMPTY><!ATTLIST SpawnK x CDATA \"" + "1" + std::string(255, ' ') +
                               "\" y CDATA #REQUIRED e (" + Numbered("v", "", 64, "|") + ") #IMPLIED>" +
                               // 6 so far, 238 in 14 elements of 16 attributes, 12 in one of 11
                               ElementsWithAttributes(14, sg_mapMaxElementAttributes) +
                               "<!ELEMENT F EMPTY>" + Numbered("<!ATTLIST F b", " CDATA #IMPLIED>", 11);
    EXPECT_TRUE(Load(MapText("<Alternative version=\"0.2.0-\" keyword=\"K\"><SpawnK y=\"1\"/>"
                             "<P>" + Joined("<a/>", "", 32) + "</P></Alternative>",
                             "", subset)))
        << console_.Text();
}

// A full tree of 63 nodes: sequences of two, each repeated, down to
// repeated names; one such model costs the validator a good part of a
// second, 254 of them half a minute.
std::string NestedStarredModel(int depth)
{
    if (depth == 0)
        return "a*";
    std::string const half = NestedStarredModel(depth - 1);
    return "(" + half + "," + half + ")*";
}

TEST_F(MapTest, ContentModelsTheValidatorWouldTakeLongOverAreRefusedWhileReading)
{
    // the map is given up at its first declaration, before anything is
    // validated: the validator never sees a model
    std::string const subset = "<!ELEMENT a EMPTY>" + Numbered("<!ELEMENT E", " " + NestedStarredModel(5) + ">", 254);
    console_.Clear();
    EXPECT_FALSE(Load(MapText("", "", subset)));
    EXPECT_TRUE(console_.Contains("The map declares the content of E0 with a group inside another; it is refused.\n"))
        << console_.Text();
    EXPECT_TRUE(console_.Contains("Failed to parse")) << console_.Text();
    EXPECT_FALSE(console_.Contains("Failed to validate")) << console_.Text();
    EXPECT_FALSE(parser_.HasDocument());
}

TEST_F(MapTest, ContentModelsOfOneGroupLoad)
{
    // the shapes of the shipped DTD and their kin: a name, one sequence or
    // choice, the group and its names repeated, optional or neither, text
    // mixed in; up to 1024 nodes over all models
    std::string const subset =
        "<!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ELEMENT Q1 (a)><!ELEMENT Q2 (a|b)*><!ELEMENT Q3 (a*,b?,a+)>"
        "<!ELEMENT Q4 (a?|b*)+><!ELEMENT Q5 (a,b,a)?><!ELEMENT Q6 (#PCDATA|a|b)*><!ELEMENT Q7 ANY>"
        "<!ELEMENT Q8 (a,(b,a))*><!ELEMENT Q9 (b)>" +
        // 28 nodes so far, 945 in 15 models of 63, 51 in the last
        Numbered("<!ELEMENT P", " (" + Joined("a*", ",", 32) + ")*>", 15) + "<!ELEMENT L (" +
        Joined("b?", "|", 26) + ")>";
    std::string const uses = "<Q1><a/></Q1><Q2><b/><a/></Q2><Q3><a/><a/></Q3><Q4/><Q5/><Q6>x<a/>y</Q6><Q7><b/></Q7>"
                             "<Q8><a/><b/><a/></Q8><Q9><b/></Q9><P0><a/></P0><L/>";
    EXPECT_TRUE(Load(MapText("<Alternative version=\"0.2.0-\">" + uses + "</Alternative>", "", subset)))
        << console_.Text();
}

TEST_F(MapTest, ZonesAreRequestedScaled)
{
    ASSERT_TRUE(Load(MapText("<Zone effect=\"death\"><ShapeCircle radius=\"4\" growth=\"2\">"
                             "<Point x=\"10\" y=\"20\"/></ShapeCircle></Zone>"
                             "<Zone effect=\"win\"/><Zone effect=\"sing\"><ShapeCircle radius=\"1\">"
                             "<Point x=\"1\" y=\"1\"/></ShapeCircle></Zone>")))
        << console_.Text();
    grid_->Create();
    parser_.InstantiateMap(0.5f);
    ASSERT_EQ(parser_.ZoneRequests().size(), 2u);
    gMapZone const &death = parser_.ZoneRequests()[0];
    EXPECT_EQ(std::string(death.effect.c_str()), "death");
    EXPECT_FLOAT_EQ(death.centre.x, 5);
    EXPECT_FLOAT_EQ(death.centre.y, 10);
    EXPECT_FLOAT_EQ(death.radius, 2);
    EXPECT_FLOAT_EQ(death.growth, 1);
    gMapZone const &win = parser_.ZoneRequests()[1];
    EXPECT_FLOAT_EQ(win.radius, 0);
    EXPECT_FLOAT_EQ(win.centre.x, 0);
}

// n short walls side by side, none touching another
std::string WallsApart(int n)
{
    std::ostringstream walls;
    for (int i = 0; i < n; ++i)
    {
        int const x = (i % 100) * 10, y = (i / 100) * 10;
        walls << "<Wall><Point x=\"" << x << "\" y=\"" << y << "\"/><Point x=\"" << x + 5 << "\" y=\"" << y
              << "\"/></Wall>";
    }
    return walls.str();
}

// n full-length walls each way, every one crossing all of the other way
std::string WallsAcross(int n)
{
    std::ostringstream walls;
    for (int i = 0; i < n; ++i)
        walls << "<Wall><Point x=\"" << i * 3 << "\" y=\"-1\"/><Point x=\"" << i * 3 << "\" y=\"" << 3 * n
              << "\"/></Wall><Wall><Point x=\"-1\" y=\"" << i * 3 << "\"/><Point x=\"" << 3 * n << "\" y=\""
              << i * 3 << "\"/></Wall>";
    return walls.str();
}

// One wall of a piece more than a map may build, every piece at one point:
// no grid point, and refused by the bound on a map's work at a third of the
// cost of the walls that reach the bound on grid points. For the tests of
// what follows a refusal.
std::string PiecesPastTheBound()
{
    std::string wall = "<Wall>";
    for (unsigned long long i = 0; i <= sg_mapMaxWallPieces; ++i)
        wall += "<Point x=\"1\" y=\"1\"/>";
    return wall + "</Wall>";
}

// (Walls bounded by the work they cause: three tests, so that the parts of
// this file that run side by side share their computing.)
TEST_F(MapTest, WallsAreBoundedByTheWorkTheyCause)
{
    Build(MapText(WallsApart(10000)));
    EXPECT_FALSE(parser_.TooCostly()) << console_.Text();
}

TEST_F(MapTest, WallsAcrossEachOtherAreRefusedNotLongAfterTheBound)
{
    // n^2 crossings: refused while built, not long after the bound
    unsigned long long const before = grid_->PointsCreated();
    Build(MapText(WallsAcross(300)));
    EXPECT_TRUE(parser_.TooCostly());
    EXPECT_TRUE(console_.Contains("grid points")) << console_.Text();
    EXPECT_LE(grid_->PointsCreated() - before, 2 * sg_mapMaxGridPoints);
}

TEST_F(MapTest, PiecesThatMakeNoGridPointCountAllTheSame)
{
    Build(MapText(PiecesPastTheBound()));
    EXPECT_TRUE(parser_.TooCostly());
}

// n walls along one line at 0.7 rad through (1000, 1000), each end anywhere
// within 100 of that point, written as a map writes them: every end a float
// off the line, and every crossing of two of them as well
std::string WallsOverlappingOnOneLine(int n)
{
    std::mt19937 rng(29u + n);
    std::uniform_real_distribution<double> along(-100, 100);
    const double cs = std::cos(0.7), sn = std::sin(0.7);
    std::ostringstream walls;
    auto point = [&](double s) {
        char text[96];
        std::snprintf(text, sizeof text, "<Point x=\"%.9g\" y=\"%.9g\"/>", double(float(1000 + cs * s)),
                      double(float(1000 + sn * s)));
        return std::string(text);
    };
    for (int i = 0; i < n; ++i)
    {
        double s = along(rng), t = along(rng);
        walls << "<Wall>" << point(s) << point(t) << "</Wall>";
    }
    return walls.str();
}

TEST_F(MapTest, WallsOverlappingOnOneLineShareTheGridsPoints)
{
    // maps draw a wall twice, or overlap walls on one line, as a matter of
    // course: their ends and crossings share points, so such a map stays
    // far below the bound on what a map may build
    for (int walls : {100, 400})
    {
        unsigned long long const before = grid_->PointsCreated();
        Build(MapText(WallsOverlappingOnOneLine(walls)));
        EXPECT_FALSE(parser_.TooCostly()) << walls << " walls: " << console_.Text();
        EXPECT_LE(grid_->PointsCreated() - before, 6ull * walls) << walls << " walls";
    }
}

int sg_mapTestCommandRuns = 0;
void sg_MapTestCommand(std::istream &)
{
    ++sg_mapTestCommandRuns;
}
tConfItemFunc sg_mapTestCommandConf("MAPTEST_COMMAND", &sg_MapTestCommand);
int sg_mapTestValue = 1;
tSettingItem<int> sg_mapTestValueConf("MAPTEST_VALUE", sg_mapTestValue);

TEST_F(MapTest, SettingsMaySetSettingsOnly)
{
    // whatever surrounds the name, the item is the one the console reader
    // would take from the line
    struct
    {
        char const *name, *value;
        int set;              // MAPTEST_VALUE afterwards (1: untouched)
        char const *console;  // a piece of what the console says, or null
    } const cases[] = {
        {"maptest_value", "7", 7, nullptr},
        {" MAPTEST_VALUE", "7", 7, nullptr},
        {"&#9;MAPTEST_VALUE ", "7", 7, nullptr},
        {"&quot;MAPTEST_VALUE&quot;", "7", 7, nullptr},
        {"MAPTEST_VALUE", "", 1, nullptr},
        // a refused value in the console's wording, though no line was typed
        {"MAPTEST_VALUE", "99999999999", 1, "MAPTEST_VALUE stays 1: the value 99999999999 is not accepted.\n"},
        {"MAPTEST_VALUE", "nan", 1, "MAPTEST_VALUE stays 1: the value nan is not accepted.\n"},
        {"MAPTEST_VALUE", "0x10", 1, "MAPTEST_VALUE stays 1: the value #10 is not accepted.\n"},
        {"MAPTEST_VALUE", "3&#10;MAPTEST_COMMAND", 1, "spans more than one line"},
        {"MAPTEST_COMMAND", "x", 1, "The map tries to run the command MAPTEST_COMMAND"},
        {" MAPTEST_COMMAND", "x", 1, "The map tries to run the command MAPTEST_COMMAND"},
        {"MAPTEST_COMMAND ", "x", 1, "The map tries to run the command MAPTEST_COMMAND"},
        {"&#9;maptest_Command&#9;", "x", 1, "The map tries to run the command MAPTEST_COMMAND"},
        {"&quot; MAPTEST_COMMAND&quot;", "x", 1, "names no setting"},
        {"&quot;MAPTEST_COMMAND&quot;", "x", 1, "The map tries to run the command MAPTEST_COMMAND"},
        {"'MAPTEST_COMMAND'", "x", 1, "The map tries to run the command MAPTEST_COMMAND"},
        {" ", "MAPTEST_COMMAND x", 1, "The map tries to run the command MAPTEST_COMMAND"},
        {"CASACL", "0 0", 1, "The map tries to run the command CASACL"},
        {"#MAPTEST_COMMAND", "x", 1, "names no setting"},
        {"MAPTEST_UNKNOWN", "x", 1, "names no setting"},
        {"MAP_FILE", "T/c/missing-1.vxmap.xml", 1, "The map tries to change MAP_FILE"},
        {" map_uri", "http://127.0.0.1:9/", 1, "The map tries to change MAP_URI"},
    };
    tString const mapFile = sg_mapFile, mapURI = sg_mapURI;
    for (auto const &c : cases)
    {
        sg_mapTestValue = 1;
        sg_mapTestCommandRuns = 0;
        console_.Clear();
        Build(MapText("", std::string("<Setting name=\"") + c.name + "\" value=\"" + c.value + "\"/>"));
        EXPECT_EQ(sg_mapTestValue, c.set) << c.name << ": " << console_.Text();
        EXPECT_EQ(sg_mapTestCommandRuns, 0) << c.name;
        if (c.console)
        {
            EXPECT_TRUE(console_.Contains(c.console)) << c.name << ": " << console_.Text();
        }
    }
    EXPECT_TRUE(sg_mapFile == mapFile);
    EXPECT_TRUE(sg_mapURI == mapURI);

    // the settings run at the level they are given, no mightier
    Build(MapText("", "<Setting name=\"MAPTEST_VALUE\" value=\"9\"/>"), tAccessLevel_Program);
    EXPECT_EQ(sg_mapTestValue, 1);
}

tString sg_mapTestLine, sg_mapTestText;
tConfItemLine sg_mapTestLineConf("MAPTEST_LINE", sg_mapTestLine);
tSettingItem<tString> sg_mapTestTextConf("MAPTEST_TEXT", sg_mapTestText);

TEST_F(MapTest, NoTextOfTheMapStartsAConsoleLineOfItsOwn)
{
    // a line break written as an escape in a text setting, and controls in
    // a setting's name, would print as a line that passes for the server's
    struct
    {
        char const *name, *value;
        tString *target;
        char const *set;
    } const cases[] = {
        {"MAPTEST_LINE", "Welcome\\n[L] MATCH_WINNER forged_team forged_player", &sg_mapTestLine,
         "Welcome [L] MATCH_WINNER forged_team forged_player"},
        {"MAPTEST_TEXT", "&quot;Welcome\\n[L] MATCH_WINNER forged&quot;", &sg_mapTestText,
         "Welcome [L] MATCH_WINNER forged"},
        {"&#x9b;[L] MATCH_WINNER", "x", nullptr, nullptr},
    };
    for (auto const &c : cases)
    {
        console_.Clear();
        Build(MapText("", std::string("<Setting name=\"") + c.name + "\" value=\"" + c.value + "\"/>"));
        if (c.target)
        {
            EXPECT_EQ(std::string(c.target->c_str()), c.set) << c.name;
        }
        EXPECT_EQ(console_.Text().find("\n[L]"), std::string::npos) << c.name << ": " << console_.Text();
        EXPECT_EQ(console_.Text().find("\xc2\x9b"), std::string::npos) << c.name << ": " << console_.Text();
    }
    EXPECT_TRUE(console_.Contains("The map's setting _[L] names no setting")) << console_.Text();

    // the operator's own lines keep their line breaks
    tCurrentAccessLevel owner(tAccessLevel_Owner, true);
    std::istringstream own("MAPTEST_LINE one\\ntwo\n");
    tConfItemBase::LoadLine(own);
    EXPECT_EQ(std::string(sg_mapTestLine.c_str()), "one\ntwo");
}

std::string SettingElement(std::string const &name, std::string const &value)
{
    return "<Setting name=\"" + name + "\" value=\"" + value + "\"/>";
}

TEST_F(MapTest, TheTextsOfASettingAreBounded)
{
    // the name (blanks around it included) and the value as written in the
    // map, each up to its bound; past it the setting is ignored with a line
    std::string const value(sg_mapMaxSettingValue, 'v');
    std::string const name = std::string(sg_mapMaxSettingName - 12, ' ') + "MAPTEST_TEXT";
    struct
    {
        std::string name, value;
        std::string set;      // MAPTEST_TEXT afterwards
        char const *console;  // a piece of what the console says, or null
    } const cases[] = {
        {"MAPTEST_TEXT", value, value, nullptr},
        {"MAPTEST_TEXT", value + "v", "before", "The map's setting MAPTEST_TEXT has a value of 1025 bytes, more "
                                                "than the 1024 a map may set; it is ignored.\n"},
        {"MAPTEST_TEXT", std::string(200 << 10, 'v'), "before", "has a value of 204800 bytes"},
        {name, "x", "x", nullptr},
        {" " + name, "x", "before", "... (257 bytes) has a name longer than 256 bytes; it is ignored.\n"},
    };
    for (auto const &c : cases)
    {
        sg_mapTestText = "before";
        console_.Clear();
        Build(MapText("", SettingElement(c.name, c.value)));
        EXPECT_EQ(std::string(sg_mapTestText.c_str()), c.set) << c.name.size() << ": " << console_.Text();
        if (c.console)
        {
            EXPECT_TRUE(console_.Contains(c.console)) << c.name.size() << ": " << console_.Text();
        }
        // what is printed stays within a few lines of the bounds
        EXPECT_LT(console_.Text().size(), 2 * sg_mapMaxSettingValue + 512) << console_.Text();
        EXPECT_FALSE(parser_.TooCostly());
    }
}

TEST_F(MapTest, TheReportsOfAMapsSettingsQuoteItsTextsCut)
{
    // a value of the most bytes a map may set, in each kind of report; the
    // lines quote the first sg_mapMaxShownText bytes of each value
    std::string const cut = "... (" + std::to_string(sg_mapMaxSettingValue) + " bytes)";
    auto const shown = [&](char c) { return std::string(sg_mapMaxShownText, c) + cut; };
    auto const full = [](char c) { return std::string(sg_mapMaxSettingValue, c); };
    struct
    {
        std::string name, value;
        std::string line; // the report
    } const cases[] = {
        {"MAPTEST_TEXT", full('a'), "MAPTEST_TEXT changed from before to " + shown('a') + ".\n"},
        // a line setting's values end in the default colour
        {"MAPTEST_LINE", full('c'), "MAPTEST_LINE changed from before0xffffff to " + shown('c') + "0xffffff.\n"},
        {"MAPTEST_VALUE", "1" + full('x').substr(1),
         "MAPTEST_VALUE stays 1: the value 1" + shown('x').substr(1) + " is not accepted.\n"},
        // no number at all
        {"MAPTEST_VALUE", full('y'), "MAPTEST_VALUE stays 1: the value " + shown('y') + " is not accepted.\n"},
    };
    for (auto const &c : cases)
    {
        sg_mapTestText = "before";
        sg_mapTestLine = "before";
        sg_mapTestValue = 1;
        console_.Clear();
        Build(MapText("", SettingElement(c.name, c.value)));
        EXPECT_TRUE(console_.Contains(c.line)) << c.name << ": " << console_.Text();
    }
    // both values of a change
    console_.Clear();
    Build(MapText("", SettingElement("MAPTEST_TEXT", full('a')) + SettingElement("MAPTEST_TEXT", full('b'))));
    EXPECT_TRUE(console_.Contains("MAPTEST_TEXT changed from " + shown('a') + " to " + shown('b') + ".\n"))
        << console_.Text();
    EXPECT_EQ(std::string(sg_mapTestText.c_str()), full('b'));

    // the operator's own lines are quoted whole
    console_.Clear();
    tCurrentAccessLevel owner(tAccessLevel_Owner, true);
    std::istringstream own("MAPTEST_TEXT " + full('d') + "\n");
    tConfItemBase::LoadLine(own);
    EXPECT_TRUE(console_.Contains("MAPTEST_TEXT changed from " + full('b') + " to " + full('d') + ".\n"))
        << console_.Text().substr(0, 300);
}

TEST_F(MapTest, AMapsBreakIsReadAsTheSettingReadsIt)
{
    // a number with characters glued to it is no break of a minute and a
    // second: the setting refuses it as it refuses every such number
    sg_extraRoundTime = 0;
    Build(MapText("", SettingElement("EXTRA_ROUND_TIME", "61x")));
    EXPECT_TRUE(console_.Contains("EXTRA_ROUND_TIME stays 0: the value 61x is not accepted.\n")) << console_.Text();
    EXPECT_FALSE(console_.Contains("hold rounds back")) << console_.Text();
    console_.Clear();
    Build(MapText("", SettingElement("EXTRA_ROUND_TIME", "61")));
    EXPECT_TRUE(console_.Contains("The map tries to hold rounds back by more than 60 seconds")) << console_.Text();
    EXPECT_EQ(sg_extraRoundTime, 0);
}

TEST_F(MapTest, AMapWhoseSettingsPrintTooMuchIsRefused)
{
    // a text set back and forth prints its old and new value at every
    // change: the map is given up once its settings printed their bound
    std::string const a(sg_mapMaxSettingValue, 'a'), b(sg_mapMaxSettingValue, 'b');
    Build(MapText("", Repeated(SettingElement("MAPTEST_TEXT", a) + SettingElement("MAPTEST_TEXT", b), 400)));
    EXPECT_TRUE(parser_.TooCostly());
    EXPECT_TRUE(console_.Contains("The map's settings printed more than 262144 bytes on the console; it is "
                                  "refused.\n"))
        << console_.Text().substr(0, 1000);
    EXPECT_LT(console_.Text().size(), static_cast<size_t>(sg_mapMaxSettingsConsole) + 4 * sg_mapMaxSettingValue);

    // a thousand changes of numbers, or a thousand settings ignored with a
    // line, print far less
    console_.Clear();
    Build(MapText("", Repeated(SettingElement("MAPTEST_VALUE", "2") + SettingElement("MAPTEST_VALUE", "3"), 500)));
    EXPECT_FALSE(parser_.TooCostly()) << console_.Text().substr(0, 1000);
    EXPECT_EQ(sg_mapTestValue, 3);
    Build(MapText("", Repeated(SettingElement("MAPTEST_TEXT", std::string(sg_mapMaxSettingValue + 1, 'v')), 1000)));
    EXPECT_FALSE(parser_.TooCostly()) << console_.Text().substr(0, 1000);
    sg_mapTestValue = 1;
}

float sg_mapTestFloat = 0.1f;
tSettingItem<float> sg_mapTestFloatConf("MAPTEST_FLOAT", sg_mapTestFloat);

TEST_F(MapTest, TheSettingsAMapChangedArePutBackOrKept)
{
    sg_mapTestValue = 1;
    sg_mapTestText = "before";
    sg_mapTestFloat = 0.123456789f;
    float const before = sg_mapTestFloat;
    // each setting's first value is the one from before; a refused one and a
    // command are no change
    std::string const settings = SettingElement("MAPTEST_VALUE", "7") + SettingElement("MAPTEST_TEXT", "after") +
                                 SettingElement("MAPTEST_VALUE", "8") + SettingElement("MAPTEST_FLOAT", "2") +
                                 SettingElement("MAPTEST_COMMAND", "x") + SettingElement("MAP_FILE", "x");
    // built twice, as for the check before a round and for the round
    Build(MapText("", settings));
    Build(MapText("", settings));
    EXPECT_EQ(sg_mapTestValue, 8);
    console_.Clear();
    EXPECT_EQ(parser_.PutSettingsBack(), 3);
    EXPECT_EQ(sg_mapTestValue, 1);
    EXPECT_EQ(std::string(sg_mapTestText.c_str()), "before");
    EXPECT_EQ(sg_mapTestFloat, before); // exactly, not as written with six digits
    EXPECT_TRUE(console_.Contains("The refused map's settings are undone: 3 of them have their values from before.\n"))
        << console_.Text();
    // nothing is left to put back
    EXPECT_EQ(parser_.PutSettingsBack(), 0);

    // kept, the map's values stay; a value changed since by another than
    // the map is that one's, and stays
    Build(MapText("", settings));
    parser_.KeepSettings();
    EXPECT_EQ(parser_.PutSettingsBack(), 0);
    EXPECT_EQ(sg_mapTestValue, 8);
    Build(MapText("", SettingElement("MAPTEST_VALUE", "9") + SettingElement("MAPTEST_TEXT", "again")));
    sg_mapTestValue = 5;
    EXPECT_EQ(parser_.PutSettingsBack(), 1);
    EXPECT_EQ(sg_mapTestValue, 5);
    EXPECT_EQ(std::string(sg_mapTestText.c_str()), "after");

    sg_mapTestValue = 1;
    sg_mapTestText = "";
    sg_mapTestFloat = 0.1f;
}

TEST_F(MapTest, SettingsChangeTheSizeOfWhatFollows)
{
    // the map's own size factor applies to the walls after its settings
    // (nobody plays here: the single-player rules are in force)
    float const size = gArena::SizeMultiplier();
    Build(MapText("<Wall><Point x=\"0\" y=\"0\"/><Point x=\"100\" y=\"0\"/></Wall>",
                  "<Setting name=\"SP_SIZE_FACTOR\" value=\"2\"/>"));
    eWallRim::UpdateBounds();
    EXPECT_FLOAT_EQ(eWallRim::GetBounds().GetPoint(eCoord(1, 1)).x, 200);
    std::istringstream back("SP_SIZE_FACTOR -3\n");
    tConfItemBase::LoadLine(back);
    sg_copySettings();
    gArena::SetSizeMultiplier(size);
}
} // namespace

// ------------------------------------------- the map the round flow loads

class MapCheck : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        mapFile_ = sg_mapFile;
        repoServer_ = tResourceManager::resRepoServer;
        repoClient_ = tResourceManager::resRepoClient;
        // a missing map is fetched from nowhere
        tResourceManager::resRepoServer = "";
        tResourceManager::resRepoClient = "";
        resource_ = tDirectories::GetResource();
        tDirectories::SetResource(tString((scratch_ / "resource").c_str()));
        scratch_.Write("resource/T/c/m-1.vxmap.xml", MapText("<Spawn x=\"1\" y=\"2\" xdir=\"1\" ydir=\"0\"/>"));
    }
    void TearDown() override
    {
        sn_SetNetStateRaw(nSTANDALONE);
        sg_mapFile = mapFile_;
        tResourceManager::resRepoServer = repoServer_;
        tResourceManager::resRepoClient = repoClient_;
        tDirectories::SetResource(resource_);
        MapTest::TearDown();
    }

    tString mapFile_, repoServer_, repoClient_, resource_;
};

TEST_F(MapCheck, OnAServerAMapThatCannotBeUsedThrows)
{
    sn_SetNetStateRaw(nSERVER);
    sg_mapFile = "T/c/m-1.vxmap.xml";
    EXPECT_NO_THROW(sg_VerifyMap(grid_.Get()));
    EXPECT_EQ(Arena.NumSpawnPoints(), 1);

    sg_mapFile = "T/c/missing-1.vxmap.xml";
    EXPECT_THROW(sg_VerifyMap(grid_.Get()), tGenericException);

    // a map without spawn points cannot be played
    scratch_.Write("resource/T/c/m-1.vxmap.xml", MapText("<Wall><Point x=\"0\" y=\"0\"/><Point x=\"9\" y=\"0\"/></Wall>"));
    sg_mapFile = "T/c/m-1.vxmap.xml";
    try
    {
        sg_VerifyMap(grid_.Get());
        ADD_FAILURE() << "a map without spawn points passed";
    }
    catch (tGenericException const &e)
    {
        EXPECT_EQ(std::string(e.GetDescription().c_str()), "No spawnpoint available.");
    }
}

TEST_F(MapCheck, ATooCostlyMapIsReplacedByTheDefault)
{
    sn_SetNetStateRaw(nSERVER);
    scratch_.Write("resource/T/c/m-1.vxmap.xml",
                   MapText("<Spawn x=\"1\" y=\"2\" xdir=\"1\" ydir=\"0\"/>" + PiecesPastTheBound()));
    sg_mapFile = "T/c/m-1.vxmap.xml";
    EXPECT_THROW(sg_VerifyMap(grid_.Get()), tGenericException);

    // a map that became too costly after its check: the round is played on
    // the default map
    console_.Clear();
    sg_ParseMap(&sg_MapParser());
    sg_InitGameGrid(grid_.Get(), &sg_MapParser());
    EXPECT_TRUE(sg_mapFile == tString(sg_defaultMap));
    EXPECT_EQ(Arena.NumSpawnPoints(), 8) << console_.Text();
    EXPECT_TRUE(console_.Contains("it is refused")) << console_.Text();
    grid_->Clear();
}

TEST_F(MapCheck, AloneAMissingMapIsReplacedByTheDefault)
{
    sg_mapFile = "T/c/missing-1.vxmap.xml";
    EXPECT_NO_THROW(sg_VerifyMap(grid_.Get()));
    EXPECT_EQ(Arena.NumSpawnPoints(), 8); // the default map's
}

TEST_F(MapCheck, TheRoundIsBuiltFromTheMapItsCheckRead)
{
    sn_SetNetStateRaw(nSERVER);
    sg_mapFile = "T/c/m-1.vxmap.xml";
    std::string const spawn = "<Spawn x=\"1\" y=\"2\" xdir=\"1\" ydir=\"0\"/>";
    auto const round = [this] {
        sg_ParseMap(&sg_MapParser());
        sg_InitGameGrid(grid_.Get(), &sg_MapParser());
        int const spawnPoints = Arena.NumSpawnPoints();
        grid_->Clear();
        return spawnPoints;
    };
    auto const rewrite = [&](int spawnPoints) {
        scratch_.Write("resource/T/c/m-1.vxmap.xml", MapText(Repeated(spawn, spawnPoints)));
    };

    // the file changes after the check before a round: the round is played
    // on the map as checked, and the next round reads it again
    sg_VerifyMap(grid_.Get(), true);
    rewrite(2);
    EXPECT_EQ(round(), 1);
    EXPECT_EQ(round(), 2);

    // a check for no round, or one whose map was changed since, leaves
    // nothing to build from
    sg_VerifyMap(grid_.Get());
    rewrite(3);
    EXPECT_EQ(round(), 3);
    tString const uri = sg_mapURI;
    sg_VerifyMap(grid_.Get(), true);
    rewrite(4);
    sg_mapURI = "http://127.0.0.1:9/resource/";
    EXPECT_EQ(round(), 4);
    sg_mapURI = uri;
}

TEST_F(MapCheck, AMapRefusedAtAnyStageChangesNoSetting)
{
    sn_SetNetStateRaw(nSERVER);
    sg_mapFile = "T/c/m-1.vxmap.xml";
    std::string const spawn = "<Spawn x=\"1\" y=\"2\" xdir=\"1\" ydir=\"0\"/>";
    std::string const settings = SettingElement("MAPTEST_VALUE", "7") + SettingElement("MAPTEST_TEXT", "after");
    std::string const loud = Repeated(SettingElement("MAPTEST_TEXT", std::string(sg_mapMaxSettingValue, 'a')) +
                                          SettingElement("MAPTEST_TEXT", std::string(sg_mapMaxSettingValue, 'b')),
                                      400);
    struct
    {
        char const *what;
        std::string text;
    } const cases[] = {
        {"invalid", MapText("<Tree/>" + spawn, settings)},
        {"while its settings run", MapText(spawn, settings + loud)},
        {"at the bound of a map's work", MapText(spawn + PiecesPastTheBound(), settings)},
        {"without a spawn point", MapText("", settings)},
    };
    for (auto const &c : cases)
    {
        sg_mapTestValue = 1;
        sg_mapTestText = "before";
        scratch_.Write("resource/T/c/m-1.vxmap.xml", c.text);
        console_.Clear();
        EXPECT_THROW(sg_VerifyMap(grid_.Get(), true), tGenericException) << c.what;
        EXPECT_EQ(sg_mapTestValue, 1) << c.what << ": " << console_.Text().substr(0, 2000);
        EXPECT_EQ(std::string(sg_mapTestText.c_str()), "before") << c.what;
        grid_->Clear();
    }

    // accepted by its check, the map's settings stay
    scratch_.Write("resource/T/c/m-1.vxmap.xml", MapText(spawn, settings));
    sg_VerifyMap(grid_.Get(), true);
    sg_ParseMap(&sg_MapParser());
    sg_InitGameGrid(grid_.Get(), &sg_MapParser());
    grid_->Clear();
    EXPECT_EQ(sg_mapTestValue, 7);
    sg_mapTestValue = 1;
    sg_mapTestText = "";
}

TEST_F(MapCheck, AMapRefusedWhenTheRoundIsBuiltChangesNoSettingSinceItsCheck)
{
    sn_SetNetStateRaw(nSERVER);
    sg_mapFile = "T/c/m-1.vxmap.xml";
    auto const set = [](char const *line) {
        tCurrentAccessLevel owner(tAccessLevel_Owner, true);
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
    };
    // at size 1 the wall lies within the arena's reach; the map's settings,
    // after it, make everything 32 times as large: its next build reaches
    // beyond the arena
    set("SIZE_FACTOR 0\n");
    set("SP_SIZE_FACTOR 0\n");
    sg_copySettings();
    sg_mapTestValue = 1;
    scratch_.Write("resource/T/c/m-1.vxmap.xml",
                   MapText("<Spawn x=\"1\" y=\"2\" xdir=\"1\" ydir=\"0\"/>"
                           "<Wall><Point x=\"0\" y=\"0\"/><Point x=\"10000\" y=\"0\"/></Wall>"
                           "<Alternative version=\"0.2.0-\"><Settings>" +
                           SettingElement("SIZE_FACTOR", "10") + SettingElement("SP_SIZE_FACTOR", "10") +
                           SettingElement("MAPTEST_VALUE", "7") + "</Settings></Alternative>"));
    sg_VerifyMap(grid_.Get(), true);
    EXPECT_EQ(sg_mapTestValue, 7);
    sg_ParseMap(&sg_MapParser());
    sg_InitGameGrid(grid_.Get(), &sg_MapParser());
    EXPECT_TRUE(sg_mapFile == tString(sg_defaultMap));
    EXPECT_TRUE(console_.Contains("the most an arena holds; it is refused")) << console_.Text();
    EXPECT_EQ(sg_mapTestValue, 1);
    EXPECT_FLOAT_EQ(gArena::SizeMultiplier(), 1);
    grid_->Clear();
    set("SIZE_FACTOR -3\n");
    set("SP_SIZE_FACTOR -3\n");
    sg_copySettings();
}

// A setting that counts the changes reported to it (which reach the
// clients of a synchronised one).
class HeardSetting : public tSettingItem<int>
{
public:
    HeardSetting(char const *name, int &v) : tConfItemBase(name), tSettingItem<int>(name, v) {}
    void WasChanged() override { ++heard; }
    int heard = 0;
};
int sg_mapTestHeard = 1;
HeardSetting sg_mapTestHeardConf("MAPTEST_HEARD", sg_mapTestHeard);

// The check a fresh copy of a downloaded map must pass before it replaces
// the cached copy: every stage that refuses a map at a round start, tried
// aside, the round's arena, grid, rim and settings left as they were. It
// says its verdict alone: none of the map's settings is changed, printed or
// reported meanwhile (what they would print counts all the same), and the
// size factor they give is the one the rules in force would make of them.
TEST_F(MapTest, AFreshCopyReplacesACachedMapOnlyWhenTheRoundWouldPlayIt)
{
    std::string const square = "<Wall><Point x=\"0\" y=\"0\"/><Point x=\"0\" y=\"300\"/><Point x=\"300\" y=\"300\"/>"
                               "<Point x=\"300\" y=\"0\"/><Point x=\"0\" y=\"0\"/></Wall>";
    std::string const spawn = "<Spawn x=\"150\" y=\"20\" xdir=\"0\" ydir=\"1\"/>";
    std::string const far = "1000000";
    std::string other = MapText(square + spawn);
    other.replace(other.find("name=\"m\""), 8, "name=\"n\"");
    // a wall the arena holds at the size factor in force, not at the largest
    std::string const farWall = "<Wall><Point x=\"0\" y=\"0\"/><Point x=\"4000\" y=\"0\"/></Wall>";
    // the multi-player rules in force with nobody online: handed on, as a
    // round hands them on, they would give way to the single-player ones
    gGameSettings *const rulesBefore = sg_currentSettings;
    sg_currentSettings = &multiPlayer;
    char const *const sizeFactor = "SIZE_FACTOR";
    float const sizeBefore = sg_currentSettings->sizeFactor, multiplierBefore = gArena::GetSizeMultiplier();
    ASSERT_LT(sizeBefore, 0);
    struct
    {
        char const *what;
        std::string text;
        bool usable;
        char const *console; // a piece of what the console says, or null
    } const cases[] = {
        {"the map", MapText(square + spawn), true, nullptr},
        {"settings of its own",
         MapText(square + spawn, SettingElement("MAPTEST_VALUE", "6") + SettingElement("MAPTEST_HEARD", "6") +
                                     SettingElement("MAPTEST_TEXT", "tried") + SettingElement("NO_SUCH_SETTING", "1")),
         true, nullptr},
        {"a far wall", MapText(square + spawn + farWall), true, nullptr},
        {"a far wall at the largest size factor", MapText(square + spawn + farWall, SettingElement(sizeFactor, "10")),
         false, "the most an arena holds; it is refused."},
        {"no spawn point", MapText(square), false, "No spawnpoint available."},
        {"a wall beyond the reach", MapText(spawn + "<Wall><Point x=\"0\" y=\"0\"/><Point x=\"" + far +
                                            "\" y=\"0\"/></Wall>"),
         false, "the most an arena holds; it is refused."},
        {"settings that print too much",
         MapText(square + spawn, Repeated(SettingElement("MAPTEST_TEXT", std::string(sg_mapMaxSettingValue, 'a')) +
                                              SettingElement("MAPTEST_TEXT", std::string(sg_mapMaxSettingValue, 'b')),
                                          400)),
         false, "printed more than"},
        {"another map", other, false, "is not stored where it belongs"},
        {"no map", "<Resource", false, nullptr},
    };
    // the round's own: one spawn point, a rim, a setting
    Arena.NewSpawnPoint(eCoord(1, 2), eCoord(0, 1));
    Build(MapText("<Wall><Point x=\"-5\" y=\"-5\"/><Point x=\"7\" y=\"9\"/></Wall>"));
    eWallRim::UpdateBounds();
    eCoord const corner = eWallRim::GetBounds().GetPoint(eCoord(1, 1));
    int const rims = eWallRim::Count();
    int const spawns = Arena.NumSpawnPoints();
    sg_mapTestValue = 1;
    sg_mapTestText = "before";
    std::string const copy = (scratch_ / "fresh.xml");
    for (auto const &c : cases)
    {
        scratch_.Write("fresh.xml", c.text);
        console_.Clear();
        EXPECT_EQ(st_freshCopyUsable(copy.c_str(), kMapPath), c.usable) << c.what << ": " << console_.Text();
        if (c.console)
        {
            EXPECT_TRUE(console_.Contains(c.console)) << c.what << ": " << console_.Text().substr(0, 1000);
        }
        EXPECT_EQ(eGrid::CurrentGrid(), grid_.Get()) << c.what;
        EXPECT_EQ(Arena.NumSpawnPoints(), spawns) << c.what;
        EXPECT_EQ(eWallRim::Count(), rims) << c.what;
        EXPECT_EQ(eWallRim::GetBounds().GetPoint(eCoord(1, 1)).x, corner.x) << c.what;
        EXPECT_EQ(eWallRim::GetBounds().GetPoint(eCoord(1, 1)).y, corner.y) << c.what;
        EXPECT_EQ(sg_mapTestValue, 1) << c.what;
        EXPECT_EQ(std::string(sg_mapTestText.c_str()), "before") << c.what;
        EXPECT_EQ(sg_mapTestHeard, 1) << c.what;
        EXPECT_EQ(sg_currentSettings, &multiPlayer) << c.what;
        EXPECT_EQ(sg_currentSettings->sizeFactor, sizeBefore) << c.what;
        EXPECT_EQ(gArena::GetSizeMultiplier(), multiplierBefore) << c.what;
        EXPECT_FALSE(console_.Contains("The refused map's settings are undone")) << c.what;
        // the verdict alone
        if (c.usable)
        {
            EXPECT_EQ(console_.Text(), "") << c.what;
        }
        EXPECT_FALSE(console_.Contains("changed from")) << c.what;
        EXPECT_FALSE(console_.Contains("names no setting")) << c.what;
        EXPECT_LT(console_.Text().size(), 1000u) << c.what << ": " << console_.Text().substr(0, 1000);
    }
    EXPECT_EQ(sg_mapTestHeardConf.heard, 0);
    sg_currentSettings = rulesBefore;
    sg_mapTestText = "";
}
