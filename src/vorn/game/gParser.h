#ifndef VX_GPARSER_H
#define VX_GPARSER_H

// The map reader: a map is an XML resource that names its DTD; it is parsed
// and validated with libxml2, kept as a document tree and instantiated every
// round: rim walls go into the grid, the grid's driving directions are set,
// spawn points go to the arena, zones are created and the map's own
// settings are applied.
//
// A map is hostile input. It is validated against the shipped DTD and its
// own internal subset, which may only add elements of its own (keyword
// elements such as SpawnX and their attributes), never change one of the
// shipped DTD. Besides the DTD's rules the reader refuses, with a console
// line, maps that declare entities or attributes of the types ID, IDREF or
// IDREFS, are larger than sg_mapMaxBytes, hold more than sg_mapMaxMarkupGap
// bytes between one "<" and the next, more than sg_mapMaxZones zones,
// sg_mapMaxSpawnPoints spawn points or the elements, attributes or
// Setting elements their bounds below allow, declare more in their own
// subset than the bounds below allow, nest deeper than sg_mapMaxDepth, ask
// for more than sg_mapMaxAxes directions, or carry numbers, on the elements
// of the map format, that are not finite or exceed sg_mapMaxCoordinate; all
// that is counted is counted while the map is read, so that a map is given
// up before it is read whole. Comments and processing instructions are not
// kept. The reader stops building walls that pass the bounds of a map's
// work. Text from the map reaches the console through
// sg_MapText. A map's settings may set settings only, never "MAP_FILE" or
// "MAP_URI", with names and values within the bounds below, and may print
// only so much on the console; the settings a refused map changed are put
// back. External files are looked up only under the map DTD's name in the
// resource folders.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "eCoord.h"
#include "tConfiguration.h"
#include "tString.h"

class eGrid;
class ePoint;
class gArena;
struct _xmlDoc;
struct _xmlNode;

// The DTD every map names in its document type declaration.
extern char const *const sg_mapDtdName;
// Bounds a map must keep.
extern int const sg_mapMaxDepth;
extern int const sg_mapMaxAxes;
extern float const sg_mapMaxCoordinate;
// The most grid points, and the most half-edges, the walls of one map may
// create while it is built, cuts and flips included: the work a map may
// cause, kept within what a round's waits allow.
extern unsigned long long const sg_mapMaxGridPoints;
extern unsigned long long const sg_mapMaxGridEdges;
// The most wall pieces a map may draw, those that make no new grid point
// (of no length, say) included.
extern unsigned long long const sg_mapMaxWallPieces;
// The most zones (each an object with an id of the object table) and spawn
// points a map may hold, far below what the object ids allow even with a
// round's zones, its check's and those still held back from the last round.
extern int const sg_mapMaxZones;
extern int const sg_mapMaxSpawnPoints;
// What the body of a map may hold, so that reading, validating and checking
// it stays within a fraction of a second and a few tens of MB whatever it
// holds: the most bytes of a map file (as for a download), the most
// elements (a map at the bound of a map's work, with its spawn points and
// zones, fits), the most attributes written out in it, and the most Setting
// elements (each runs a settings line, or prints why not, at every load;
// a few times the settings there are), and the most bytes between one "<"
// and the next (a text, an attribute value or a comment, with what is left
// of its tag: the XML library reads such a run in full before anything can
// look at it, and a text of megabytes costs it a second; the texts of a map
// are a few lines).
extern long long const sg_mapMaxBytes;
extern long long const sg_mapMaxMarkupGap;
extern int const sg_mapMaxElements;
extern int const sg_mapMaxAttributes;
extern int const sg_mapMaxSettings;
// What a map's own document type may declare, so that validating and reading
// the map stays cheap whatever it holds: the most declarations (elements,
// attributes and notations together), the most nodes of one element's content
// model and of all its content models together (the validator's automaton
// grows far faster than the model; a model may also hold no group inside
// another, whose paths of empty steps the validator follows one by one), the most
// values of one enumerated attribute, the longest attribute default in
// bytes (copied at every read of an absent attribute), and the most
// attributes of one element (the parser compares its defaulted attributes
// with one another at every instance).
extern int const sg_mapMaxDeclarations;
extern int const sg_mapMaxContentParticles;
extern int const sg_mapMaxSubsetParticles;
extern int const sg_mapMaxEnumerationValues;
extern size_t const sg_mapMaxAttributeDefault;
extern int const sg_mapMaxElementAttributes;

// What a map's settings may hold and print: the most bytes of a Setting's
// name and of its value (each as written in the map; a longer one is
// ignored with a console line: the texts a map sets are printed and sent to
// every client at every round), and the most bytes the console may receive
// from a map's settings while the map is built once (changes reported,
// refusals explained); a map whose settings print more is refused, so that
// a map cannot fill the console, or its log, round after round.
extern size_t const sg_mapMaxSettingName;
extern size_t const sg_mapMaxSettingValue;
extern long long const sg_mapMaxSettingsConsole;
// The most bytes of a map's text shown in one console line; a longer text
// is shown cut, with "..." and its length.
extern size_t const sg_mapMaxShownText;

// Text a map supplies as the console may show it: control characters
// cannot break the line or steer a terminal, no "0x" is read as a colour
// code, and a long text is cut.
tString sg_MapText(char const *text);

// The release code name and map version the Alternatives of a map are
// matched against.
extern char const *const sg_releaseCodeName;
extern char const *const sg_mapVersion;
// Whether an Alternative's version text names this release.
bool sg_AlternativeVersionMatches(char const *version);

// A zone the map asks for (at map coordinates times the size factor).
struct gMapZone
{
    tString effect;
    eCoord centre;
    float radius = 0;
    float growth = 0;
};

class gParser
{
public:
    // trial: the map is only tried, beside the game, while the caller holds
    // a tConfItemTrial: its instantiation prints nothing but why it is
    // refused (what its settings would print counts against the bound all
    // the same), and the rules are handed to no one (nobody is waited for).
    gParser(gArena *arena, eGrid *grid, bool trial = false);
    ~gParser();

    // Parses and validates the open map file (the caller closes it) and, on a
    // server, checks that path is where the map's Resource attributes say it
    // belongs. True when a valid document is now held. Throws
    // tGenericException on a misplaced file.
    bool LoadAndValidateMapXML(char const *uri, FILE *file, char const *path);
    // Builds the held document into grid and arena at the size factor. A
    // map whose walls would pass the bounds of its work stops being built
    // there, with a console line, and counts as too costly.
    void InstantiateMap(float sizeFactor);
    // Whether the last instantiation was stopped at the bounds of its work
    // (its walls, or what its settings printed).
    bool TooCostly() const { return tooCostly_; }
    // Why it was stopped, to follow "The map NAME" ("" when it was not).
    char const *Refusal() const { return refusal_; }

    // The values the map's settings replaced are remembered, from the first
    // instantiation on, until the map is accepted (KeepSettings: they are
    // forgotten) or refused (PutSettingsBack: each setting the map changed
    // and that still holds the map's value has its value from before again,
    // reported as a change, so that the synchronised ones reach the clients,
    // and the rules in force are handed on again; one console line says how
    // many). PutSettingsBack returns how many values it put back.
    void KeepSettings();
    int PutSettingsBack();

    bool HasDocument() const { return doc_ != nullptr; }
    // The grid the next instantiation builds into.
    void SetGrid(eGrid *grid) { grid_ = grid; }
    // The zones the last instantiation built (on a server or standalone).
    std::vector<gMapZone> const &ZoneRequests() const { return zones_; }

private:
    typedef _xmlNode *Node;
    typedef char const *Keyword;

    gParser(gParser const &) = delete;
    gParser &operator=(gParser const &) = delete;

    void FreeDocument();
    // InstantiateMap without the bounds' catch
    void Instantiate(float sizeFactor);

    void parseMap(Node cur, Keyword keyword);
    void parseSettings(Node cur, Keyword keyword);
    void parseSetting(Node cur, Keyword keyword);
    // runs one Setting element's line, or says why not
    void ApplySetting(char const *name, char const *value);
    void parseWorld(Node cur, Keyword keyword);
    void parseField(Node cur, Keyword keyword);
    // the elements of a Field; false when cur is none of them
    bool parseFieldElement(Node cur, Keyword keyword);
    void parseAxes(Node cur, Keyword keyword);
    void parseSpawn(Node cur, Keyword keyword);
    void parseZone(Node cur, Keyword keyword);
    bool parseShapeCircle(Node cur, Keyword keyword, gMapZone &zone);
    void parseWall(Node cur, Keyword keyword);
    void parseObstacleWall(Node cur, Keyword keyword);
    void parseWallLine(Node cur, Keyword keyword);
    void parseWallRect(Node cur, Keyword keyword);
    void parseAlternativeContent(Node cur);
    void endElementAlternative(Node cur, Keyword keyword);

    // a rim wall from the current point to target; the new current point
    ePoint *DrawRim(ePoint *from, eCoord const &target, float height);
    // a wall's first point
    ePoint *InsertPoint(eCoord const &position);
    // counts one more piece of wall (or first point) and throws the parser's
    // own signal once the walls passed the bounds
    void CheckWork();
    eCoord ScaledPoint(Node cur, char const *x, char const *y) const;
    // the size factor of what follows, kept within reach of the grid
    void SetSizeFactor(float factor);

    gArena *arena_;
    eGrid *grid_;
    _xmlDoc *doc_;
    float rimLength_;
    float sizeFactor_;
    std::vector<gMapZone> zones_;
    // the grid's counts when the instantiation began
    unsigned long long pointsAtStart_;
    unsigned long long edgesAtStart_;
    unsigned long long wallPieces_;
    bool tooCostly_;
    char const *refusal_ = "";
    // bytes the map's settings printed during this instantiation
    long long settingsConsole_;
    // the map is only tried (see the constructor)
    bool trial_;
    // the values the map's settings replaced, by setting, with the value
    // the map left (as written: another's change since is not undone)
    struct Replaced
    {
        std::unique_ptr<tConfItemValueCopy> before;
        std::string mapValue;
    };
    std::map<tConfItemBase *, Replaced> previousSettings_;
};

// ---------------------------------------------------------------------
// What the round flow calls.

// The parser of the hosted game's map.
gParser &sg_MapParser();
// Loads "MAP_FILE" (from "MAP_URI" when it must be fetched) into the
// parser; throws tGenericException when it cannot be used. When the parser
// holds that map from a check for this round, nothing is read again.
void sg_ParseMap(gParser *parser);
// Builds the round's grid from the parsed map (the parser is bound to it), the map's settings running at
// the level "MAP_FILE" was set with and never with "CASACL". A map too costly
// to build gives way to the default map ("MAP_FILE" set back, with a
// console line, and the settings the map changed, since its check for the
// round when it had one, put back); throws tGenericException when that
// cannot be built either.
void sg_InitGameGrid(eGrid *grid, gParser *parser);
// Whether the configured map can be played: parsed, built within the bounds
// of its work, offering a spawn point and leaving "MAP_FILE" and "MAP_URI"
// as they were; the grid is cleared again. Throws tGenericException when not,
// after the settings the map changed have been put back. The map is always
// read anew; forTheRound: the check is the one before a round, whose grid is
// then built from the map the parser holds (and whose settings are put back
// too when that build refuses the map).
void sg_VerifyMap(eGrid *grid, bool forTheRound = false);

#endif
