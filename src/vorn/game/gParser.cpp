#include "gParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlIO.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "eAxis.h"
#include "eChatSpam.h"
#include "eGameObject.h"
#include "eGrid.h"
#include "eTimer.h"
#include "gArena.h"
#include "gGame.h"
#include "gGameSettings.h"
#include "gWall.h"
#include "gWinZone.h"
#include "nNetwork.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tException.h"
#include "tLocale.h"
#include "tResourceManager.h"
#include "tString.h"
#include "uMenu.h"

char const *const sg_mapDtdName = "vxmap-0.2.8.dtd";
int const sg_mapMaxDepth = 64;
int const sg_mapMaxAxes = eAxis::MaxWindingNumber;
float const sg_mapMaxCoordinate = 1e6f;
unsigned long long const sg_mapMaxGridPoints = 60000;
unsigned long long const sg_mapMaxGridEdges = 600000;
unsigned long long const sg_mapMaxWallPieces = 60000;
int const sg_mapMaxZones = 1000;
int const sg_mapMaxSpawnPoints = 10000;
long long const sg_mapMaxBytes = tResourceManager::maxDownloadBytes;
long long const sg_mapMaxMarkupGap = 256 << 10;
int const sg_mapMaxElements = 100000;
int const sg_mapMaxAttributes = 200000;
int const sg_mapMaxSettings = 1000;
// A setting's name is a few dozen bytes (blanks and quotes around it
// included); a text a map sets, a line or two.
size_t const sg_mapMaxSettingName = 256;
size_t const sg_mapMaxSettingValue = 1024;
// Each setting's report is a line of a few dozen bytes, a change of a text
// up to two of its values, each cut after sg_mapMaxShownText bytes (about
// 500 bytes in all): a map of 1000 settings of numbers prints a tenth of
// this, one that sets a text back and forth at each of them twice this.
long long const sg_mapMaxSettingsConsole = 256 << 10;
size_t const sg_mapMaxShownText = tSingleLineValues::quotedBytes;
int const sg_mapMaxDeclarations = 256;
int const sg_mapMaxContentParticles = 64;
int const sg_mapMaxSubsetParticles = 1024;
int const sg_mapMaxEnumerationValues = 64;
size_t const sg_mapMaxAttributeDefault = 256;
int const sg_mapMaxElementAttributes = 16;

char const *const sg_mapVersion = "0.2.8.0";

namespace
{
// Release code names in release (and alphabetical) order; this release
// carries the first.
char const *const sg_codeNames[] = {"anvil",  "beacon", "comet",  "dune",    "ember",  "fjord",
                                    "glacier", "harbor", "iris",   "jade",    "kestrel", "lagoon",
                                    "meadow",  "nebula", "orchid", "prairie", "quartz",  "ridge",
                                    "summit",  "tundra", "umber",  "vortex",  "willow",  "zephyr"};
} // namespace

char const *const sg_releaseCodeName = sg_codeNames[0];

// -------------------------------------------------------- version matching

namespace
{
bool sg_IsCodeName(std::string const &s)
{
    for (char const *name : sg_codeNames)
        if (s == name)
            return true;
    return false;
}

// Three decimal integers, the first two each followed by one separator;
// whatever follows the third is not looked at.
bool sg_IsDotNumber(std::string const &s)
{
    size_t i = 0;
    for (int number = 0; number < 3; ++number)
    {
        if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i])))
            return false;
        while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        if (number < 2)
        {
            if (i >= s.size())
                return false;
            ++i; // the separator
        }
    }
    return true;
}

// the comparisons are byte-wise, as the version texts of maps expect
bool sg_LowerBoundPasses(std::string const &s)
{
    if (s.empty())
        return true;
    if (sg_IsCodeName(s))
        return s.compare(sg_releaseCodeName) <= 0;
    if (sg_IsDotNumber(s))
        return s.compare(sg_mapVersion) <= 0;
    return false;
}

bool sg_UpperBoundPasses(std::string const &s)
{
    if (sg_IsCodeName(s))
        return s.compare(sg_releaseCodeName) >= 0;
    if (sg_IsDotNumber(s))
        return s.compare(sg_mapVersion) >= 0;
    return true;
}

bool sg_SubRangeMatches(std::string const &range)
{
    size_t const dash = range.find('-');
    if (dash == std::string::npos)
        return range == sg_releaseCodeName || (sg_IsDotNumber(range) && range == sg_mapVersion);
    std::string const lower = range.substr(0, dash);
    std::string const upper = range.substr(dash + 1);
    if (!sg_LowerBoundPasses(lower))
        return false;
    return upper.empty() || sg_UpperBoundPasses(upper);
}
} // namespace

bool sg_AlternativeVersionMatches(char const *version)
{
    if (!version)
        return false;
    std::string text;
    for (char const *c = version; *c; ++c)
    {
        if (*c == ' ')
            continue;
        text += *c == '_' ? '.' : *c;
    }
    size_t start = 0;
    for (;;)
    {
        size_t const comma = text.find(',', start);
        if (sg_SubRangeMatches(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)))
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

// -------------------------------------------------------- map text

tString sg_MapText(char const *text)
{
    tString const cut = st_CutText(text, sg_mapMaxShownText);
    tString plain;
    unsigned char const *const begin = reinterpret_cast<unsigned char const *>(cut.c_str());
    unsigned char const *const end = begin + strlen(cut.c_str());
    for (unsigned char const *c = begin; c < end; ++c)
    {
        if (*c == '\t' || *c == '\n' || *c == '\r')
            plain << ' ';
        else if (*c < 0x20 || *c == 0x7f)
            plain << '_';
        // the controls U+0080 to U+009F in UTF-8
        else if (*c == 0xc2 && c + 1 < end && c[1] >= 0x80 && c[1] <= 0x9f)
        {
            plain << '_';
            ++c;
        }
        else
            plain << static_cast<char>(*c);
    }
    return se_EscapeColors(plain);
}

// -------------------------------------------------------- attribute reading

namespace
{
// An attribute value (the DTD's default when absent), freed on scope exit.
class gXMLCharReturn
{
public:
    gXMLCharReturn(xmlNodePtr node, char const *name)
        : value_(xmlGetProp(node, reinterpret_cast<xmlChar const *>(name)))
    {
    }
    ~gXMLCharReturn() { xmlFree(value_); }
    gXMLCharReturn(gXMLCharReturn const &) = delete;
    gXMLCharReturn &operator=(gXMLCharReturn const &) = delete;

    char const *c_str() const { return value_ ? reinterpret_cast<char const *>(value_) : nullptr; }
    bool Empty() const { return !value_ || !*value_; }
    tString String() const { return tString(value_ ? c_str() : ""); }

private:
    xmlChar *value_;
};

tString &operator<<(tString &s, gXMLCharReturn const &v)
{
    if (v.c_str())
        s += v.c_str();
    return s;
}

bool sg_HasProp(xmlNodePtr node, char const *name)
{
    return xmlHasProp(node, reinterpret_cast<xmlChar const *>(name)) != nullptr;
}

int myxmlGetPropInt(xmlNodePtr node, char const *name)
{
    gXMLCharReturn v(node, name);
    if (!v.c_str())
        return 0;
    long const l = strtol(v.c_str(), nullptr, 10);
    if (l > 1000000000L)
        return 1000000000;
    if (l < -1000000000L)
        return -1000000000;
    return static_cast<int>(l);
}

float myxmlGetPropFloat(xmlNodePtr node, char const *name)
{
    gXMLCharReturn v(node, name);
    if (!v.c_str())
        return 0;
    return static_cast<float>(strtod(v.c_str(), nullptr));
}

// "t..." or "y..." in either case, or a non-zero integer
bool trueOrFalse(char const *text)
{
    if (!text)
        return false;
    char const c = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
    return c == 't' || c == 'y' || strtol(text, nullptr, 10) != 0;
}

bool myxmlGetPropBool(xmlNodePtr node, char const *name)
{
    gXMLCharReturn v(node, name);
    return trueOrFalse(v.c_str());
}

eCoord myxmlGetDirection(xmlNodePtr node)
{
    if (sg_HasProp(node, "angle"))
    {
        float const a = myxmlGetPropFloat(node, "angle") * static_cast<float>(M_PI / 180.0);
        float const length = myxmlGetPropFloat(node, "length");
        return eCoord(std::cos(a), std::sin(a)) * length;
    }
    return eCoord(myxmlGetPropFloat(node, "xdir"), myxmlGetPropFloat(node, "ydir"));
}

bool sg_NameIs(xmlNodePtr node, char const *name)
{
    return node && node->name && !xmlStrcmp(node->name, reinterpret_cast<xmlChar const *>(name));
}

// the element is the expected one, or it followed by the keyword in force
bool isElement(xmlNodePtr node, char const *expected, char const *keyword)
{
    if (node->type != XML_ELEMENT_NODE)
        return false;
    if (sg_NameIs(node, expected))
        return true;
    if (!keyword || !*keyword)
        return false;
    size_t const n = strlen(expected);
    char const *name = reinterpret_cast<char const *>(node->name);
    return !strncmp(name, expected, n) && !strcmp(name + n, keyword);
}

bool isValidAlternative(xmlNodePtr node, char const *keyword)
{
    if (!isElement(node, "Alternative", keyword))
        return false;
    gXMLCharReturn version(node, "version");
    return version.c_str() && sg_AlternativeVersionMatches(version.c_str());
}

void sg_Deprecated()
{
    if (sn_IsClient())
        return;
    tColoredString warning;
    warning << "\n\n" << tColoredString::ColorString(1, 0.3f, 0.3f)
            << "WARNING: You are loading a map that is written in a deprecated format. It should work for now, "
               "but will stop to do so in one of the next releases. Have the map upgraded to an up-to-date "
               "version as soon as possible.\n\n";
    con << warning;
}

// ---------------------------------------------------------- hostile maps

// The numeric attributes of the vocabulary: each must be finite and modest.
char const *const sg_numericAttributes[] = {"x",      "y",      "startx", "starty", "endx", "endy",   "radius",
                                            "growth", "xdir",   "ydir",   "angle",  "length", "height"};

// The elements of the vocabulary that carry those numbers, matched by the
// start of their name, as their keyword forms (SpawnK) are read too. Only
// these are read as numbers: an element of the map's own is never built,
// and reading its declared defaults at every instance would cost more than
// the whole map.
char const *const sg_numberedElements[] = {"Point", "Spawn",        "Axis", "ShapeCircle",
                                           "Wall",  "ObstacleWall", "Line", "Rectangle"};

bool sg_CarriesNumbers(xmlNodePtr node)
{
    char const *name = reinterpret_cast<char const *>(node->name);
    for (char const *element : sg_numberedElements)
        if (!strncmp(name, element, strlen(element)))
            return true;
    return false;
}

// Why the numbers of an element of the vocabulary cannot be used, or "".
tString sg_NumberReason(xmlNodePtr node)
{
    if (!sg_CarriesNumbers(node))
        return tString();
    for (char const *name : sg_numericAttributes)
    {
        gXMLCharReturn v(node, name);
        if (!v.c_str())
            continue;
        double const d = strtod(v.c_str(), nullptr);
        if (!std::isfinite(d) || std::fabs(d) > sg_mapMaxCoordinate)
        {
            std::ostringstream s;
            s << "The map's attribute " << name << "=\"" << sg_MapText(v.c_str()) << "\" of "
              << sg_MapText(reinterpret_cast<char const *>(node->name)) << " is not a number of at most "
              << sg_mapMaxCoordinate << ".\n";
            return tString(s.str().c_str());
        }
    }
    return tString();
}

// Why the document cannot be used, or "" when it can.
tString sg_HostileReason(xmlNodePtr node, int depth)
{
    for (; node; node = node->next)
    {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (depth > sg_mapMaxDepth)
        {
            std::ostringstream s;
            s << "The map nests its elements deeper than " << sg_mapMaxDepth << " levels.\n";
            return tString(s.str().c_str());
        }
        tString const numbers = sg_NumberReason(node);
        if (!numbers.Empty())
            return numbers;
        if (sg_NameIs(node, "Axes") || !strncmp(reinterpret_cast<char const *>(node->name), "Axes", 4))
        {
            gXMLCharReturn number(node, "number");
            if (number.c_str() && strtod(number.c_str(), nullptr) > sg_mapMaxAxes)
            {
                std::ostringstream s;
                s << "The map asks for " << sg_MapText(number.c_str()) << " driving directions; at most "
                  << sg_mapMaxAxes << " are allowed.\n";
                return tString(s.str().c_str());
            }
        }
        tString inner = sg_HostileReason(node->children, depth + 1);
        if (!inner.Empty())
            return inner;
    }
    return tString();
}

// ---------------------------------------------------------- libxml2 input

int myxmlInputReadFILE(void *context, char *buffer, int len)
{
    return static_cast<int>(fread(buffer, 1, len, static_cast<FILE *>(context)));
}

int myxmlInputCloseFILE(void *context)
{
    return fclose(static_cast<FILE *>(context)) == 0 ? 0 : -1;
}

// The map file as libxml2 reads it: no more than the most bytes a map may
// have, whatever the file turns out to hold while it is read.
struct gMapInput
{
    FILE *file;
    long long left;
    bool tooLarge;
    // bytes since the last "<"
    long long gap;
    bool gapTooLong;
};

// Counts the bytes between one "<" and the next; false once a gap passes
// its bound.
bool sg_CountMarkupGaps(gMapInput &input, char const *bytes, size_t n)
{
    char const *const end = bytes + n;
    for (char const *p = bytes; p < end;)
    {
        char const *const next = static_cast<char const *>(memchr(p, '<', static_cast<size_t>(end - p)));
        input.gap += (next ? next : end) - p;
        if (input.gap > sg_mapMaxMarkupGap)
            return false;
        if (!next)
            break;
        input.gap = 0;
        p = next + 1;
    }
    return true;
}

int sg_DocumentRead(void *context, char *buffer, int len)
{
    gMapInput *input = static_cast<gMapInput *>(context);
    // one byte past the bound tells a file just at it from a larger one
    long long const most = input->left + 1;
    size_t const got = fread(buffer, 1, static_cast<size_t>(len < most ? len : most), input->file);
    if (static_cast<long long>(got) > input->left)
    {
        input->tooLarge = true;
        return -1;
    }
    if (!sg_CountMarkupGaps(*input, buffer, got))
    {
        input->gapTooLong = true;
        return -1;
    }
    input->left -= static_cast<long long>(got);
    return static_cast<int>(got);
}

// the map itself is closed by whoever opened it
int sg_DocumentClose(void *)
{
    return 0;
}

// Whether the open file is known to be larger than a map may be, before
// anything of it is read.
bool sg_FileTooLarge(FILE *file)
{
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > sg_mapMaxBytes;
}

void sg_RefuseTooLarge()
{
    con << "The map is larger than " << sg_mapMaxBytes << " bytes; it is refused.\n";
}

bool sg_EndsWith(char const *s, char const *end)
{
    size_t const n = strlen(s), m = strlen(end);
    return n >= m && !strcmp(s + n - m, end);
}

// The shipped map DTD from the resource folders as libxml2 input; null when
// missing.
xmlParserInputBufferPtr sg_OpenShippedDtd(xmlCharEncoding enc)
{
    tString const path = tDirectories::Resource().GetReadPath(sg_mapDtdName);
    if (path.Empty())
        return nullptr;
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return nullptr;
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateIO(myxmlInputReadFILE, myxmlInputCloseFILE, f, enc);
    if (!buffer)
        fclose(f);
    return buffer;
}

// Opens the files libxml2 asks for: the map DTD, under its one name, from
// the resource folders; nothing else. A map never chooses what is read.
xmlParserInputBufferPtr myxmlParserInputBufferCreateFilenameFunc(char const *URI, xmlCharEncoding enc)
{
    if (!URI)
        return nullptr;
    // no system catalogue
    if (!strncmp(URI, "file:///", 8) && strstr(URI, "xml") && sg_EndsWith(URI, "catalog"))
        return nullptr;
    if (strcmp(URI, sg_mapDtdName) != 0)
    {
        con << "The map asks for the external file \"" << sg_MapText(URI) << "\"; only \"" << sg_mapDtdName
            << "\" is read.\n";
        return nullptr;
    }
    return sg_OpenShippedDtd(enc);
}

// What the parse of a map refuses while it reads: entities, which could
// expand without bound or name files; more zones or spawn points than a map
// may hold (each zone takes an object id, each spawn point is searched at
// every spawn); and an own document type that would make validation or
// reading costly: many declarations, a long content model or one with a
// group inside another (the validator's automaton grows far faster than the
// model), many particles in all its content models, a long enumeration or a
// long attribute default (copied at every read of the attribute), many attributes
// of one element (the parser compares the defaulted ones with one another at
// every instance of the element), attributes of the types ID, IDREF and
// IDREFS (the validator's bookkeeping of them grows faster than the map);
// and more elements, attributes written out or Setting elements than a map
// may hold. All is counted as it arrives, so a map of a million of them is
// given up early.
struct gLoadGuard
{
    bool refused = false;
    startElementNsSAX2Func startElement = nullptr;
    elementDeclSAXFunc elementDecl = nullptr;
    attributeDeclSAXFunc attributeDecl = nullptr;
    notationDeclSAXFunc notationDecl = nullptr;
    int zones = 0;
    int spawnPoints = 0;
    int settings = 0;
    int elements = 0;
    int attributes = 0;
    int declarations = 0;
    int particles = 0;
    std::map<std::string, int> attributesOf;
};

void sg_RefuseLoad(xmlParserCtxtPtr ctxt, tString const &why)
{
    gLoadGuard *guard = static_cast<gLoadGuard *>(ctxt->_private);
    if (guard && !guard->refused)
    {
        guard->refused = true;
        con << why;
    }
    xmlStopParser(ctxt);
}

// Counts amount more of what the map holds; past the most allowed the load is
// refused with "The map holds more than <most> <what>; it is refused."
void sg_CountUpTo(xmlParserCtxtPtr ctxt, int &count, int amount, int most, char const *what)
{
    count += amount;
    if (count <= most)
        return;
    tString why;
    why << "The map holds more than " << most << " " << what << "; it is refused.\n";
    sg_RefuseLoad(ctxt, why);
}

void sg_RefuseEntityDecl(void *context, xmlChar const *name, int, xmlChar const *, xmlChar const *, xmlChar *)
{
    tString why;
    why << "The map declares the entity \"" << sg_MapText(reinterpret_cast<char const *>(name))
        << "\"; maps may declare no entities.\n";
    sg_RefuseLoad(static_cast<xmlParserCtxtPtr>(context), why);
}

bool sg_StartsWith(xmlChar const *name, char const *start)
{
    return name && !strncmp(reinterpret_cast<char const *>(name), start, strlen(start));
}

// The elements counted by the start of their name, so that keyword forms
// (ZoneK, SpawnK) count too.
struct gCountedElement
{
    char const *prefix;
    int gLoadGuard::*count;
    int most;
    char const *what;
    // elements of another kind whose names start alike, or null
    char const *other;
};
gCountedElement const sg_countedElements[] = {
    {"Zone", &gLoadGuard::zones, sg_mapMaxZones, "zones", nullptr},
    {"Spawn", &gLoadGuard::spawnPoints, sg_mapMaxSpawnPoints, "spawn points", nullptr},
    {"Setting", &gLoadGuard::settings, sg_mapMaxSettings, "settings", "Settings"},
};

// Every element and every attribute written out (namespace declarations
// included); Zone, Spawn and Setting elements, those of Alternatives that do
// not apply included: what could be built is counted.
void sg_CountElement(void *context, xmlChar const *localname, xmlChar const *prefix, xmlChar const *URI,
                     int nb_namespaces, xmlChar const **namespaces, int nb_attributes, int nb_defaulted,
                     xmlChar const **attributes)
{
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(context);
    gLoadGuard *guard = static_cast<gLoadGuard *>(ctxt->_private);
    if (guard->startElement)
        guard->startElement(context, localname, prefix, URI, nb_namespaces, namespaces, nb_attributes,
                            nb_defaulted, attributes);
    sg_CountUpTo(ctxt, guard->elements, 1, sg_mapMaxElements, "elements");
    sg_CountUpTo(ctxt, guard->attributes, nb_attributes - nb_defaulted + nb_namespaces, sg_mapMaxAttributes,
                 "attributes");
    for (gCountedElement const &counted : sg_countedElements)
        if (sg_StartsWith(localname, counted.prefix) && !(counted.other && sg_StartsWith(localname, counted.other)))
        {
            sg_CountUpTo(ctxt, guard->*counted.count, 1, counted.most, counted.what);
            return;
        }
}

// Elements, attributes and notations of the map's own document type alike.
void sg_CountDeclaration(xmlParserCtxtPtr ctxt)
{
    gLoadGuard *guard = static_cast<gLoadGuard *>(ctxt->_private);
    sg_CountUpTo(ctxt, guard->declarations, 1, sg_mapMaxDeclarations, "declarations in its own document type");
}

// The nodes of a content model, counted no further than one past the most
// allowed (so the walk, and its depth, stay short whatever the model).
int sg_ContentParticles(xmlElementContentPtr content, int budget)
{
    if (!content || budget <= 0)
        return 0;
    int n = 1;
    n += sg_ContentParticles(content->c1, budget - n);
    n += sg_ContentParticles(content->c2, budget - n);
    return n;
}

bool sg_IsName(xmlElementContentPtr content)
{
    return content && (content->type == XML_ELEMENT_CONTENT_ELEMENT || content->type == XML_ELEMENT_CONTENT_PCDATA);
}

// Whether a content model holds no group inside another: a name, or one
// sequence or one choice of names, the group and each name repeated,
// optional or neither. The validator follows every path of empty steps
// through its automaton, and groups that may match nothing inside groups
// that repeat multiply those paths: a model of 63 nodes can take the
// validator a tenth of a second, each further such group twice as long.
// libxml2 keeps a list as a chain of nodes of one kind, each joining a name
// (c1) to the rest (c2); the walk follows the chain, no longer than the
// model (counted before).
bool sg_FlatContent(xmlElementContentPtr content)
{
    if (!content || sg_IsName(content))
        return true;
    for (xmlElementContentPtr link = content;; link = link->c2)
    {
        if (!sg_IsName(link->c1) || !link->c2)
            return false;
        xmlElementContentPtr const rest = link->c2;
        if (rest->type != content->type || rest->ocur != XML_ELEMENT_CONTENT_ONCE)
            return sg_IsName(rest);
    }
}

void sg_CountElementDecl(void *context, xmlChar const *name, int type, xmlElementContentPtr content)
{
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(context);
    gLoadGuard *guard = static_cast<gLoadGuard *>(ctxt->_private);
    int const particles = sg_ContentParticles(content, sg_mapMaxContentParticles + 1);
    bool const tooLong = particles > sg_mapMaxContentParticles;
    bool const nested = !tooLong && !sg_FlatContent(content);
    if (guard->elementDecl)
        guard->elementDecl(context, name, type, content);
    if (tooLong || nested)
    {
        tString why;
        why << "The map declares the content of " << sg_MapText(reinterpret_cast<char const *>(name));
        if (tooLong)
            why << " with more than " << sg_mapMaxContentParticles << " particles";
        else
            why << " with a group inside another";
        why << "; it is refused.\n";
        sg_RefuseLoad(ctxt, why);
    }
    else
        sg_CountUpTo(ctxt, guard->particles, particles, sg_mapMaxSubsetParticles,
                     "particles in the content models of its own document type");
    sg_CountDeclaration(ctxt);
}

void sg_CountAttributeDecl(void *context, xmlChar const *element, xmlChar const *name, int type, int def,
                           xmlChar const *defaultValue, xmlEnumerationPtr values)
{
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(context);
    gLoadGuard *guard = static_cast<gLoadGuard *>(ctxt->_private);
    // counted before the declaration is handed on: the list goes with it
    int count = 0;
    for (xmlEnumerationPtr value = values; value && count <= sg_mapMaxEnumerationValues; value = value->next)
        ++count;
    size_t const defaultLength = defaultValue ? strlen(reinterpret_cast<char const *>(defaultValue)) : 0;
    if (guard->attributeDecl)
        guard->attributeDecl(context, element, name, type, def, defaultValue, values);
    else if (values)
        xmlFreeEnumeration(values);
    tString const elementShown = sg_MapText(reinterpret_cast<char const *>(element));
    char const *const reference = type == XML_ATTRIBUTE_ID       ? "ID"
                                  : type == XML_ATTRIBUTE_IDREF  ? "IDREF"
                                  : type == XML_ATTRIBUTE_IDREFS ? "IDREFS"
                                                                 : nullptr;
    if (reference)
    {
        tString why;
        why << "The map declares the attribute " << sg_MapText(reinterpret_cast<char const *>(name)) << " of "
            << elementShown << " as " << reference << "; it is refused.\n";
        sg_RefuseLoad(ctxt, why);
    }
    if (count > sg_mapMaxEnumerationValues || defaultLength > sg_mapMaxAttributeDefault)
    {
        tString why;
        why << "The map declares the attribute " << sg_MapText(reinterpret_cast<char const *>(name)) << " of "
            << elementShown;
        if (count > sg_mapMaxEnumerationValues)
            why << " with more than " << sg_mapMaxEnumerationValues << " values";
        else
            why << " with a default longer than " << sg_mapMaxAttributeDefault << " bytes";
        why << "; it is refused.\n";
        sg_RefuseLoad(ctxt, why);
    }
    if (element && ++guard->attributesOf[reinterpret_cast<char const *>(element)] > sg_mapMaxElementAttributes)
    {
        tString why;
        why << "The map declares more than " << sg_mapMaxElementAttributes << " attributes of " << elementShown
            << "; it is refused.\n";
        sg_RefuseLoad(ctxt, why);
    }
    sg_CountDeclaration(ctxt);
}

void sg_CountNotationDecl(void *context, xmlChar const *name, xmlChar const *publicId, xmlChar const *systemId)
{
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(context);
    gLoadGuard *guard = static_cast<gLoadGuard *>(ctxt->_private);
    if (guard->notationDecl)
        guard->notationDecl(context, name, publicId, systemId);
    sg_CountDeclaration(ctxt);
}

// libxml2's own complaints go to the console, one line each, the first few
// of a load only: an invalid map may hold an invalid element on every line
int sg_xmlComplaintsLeft = 0;
int const sg_xmlComplaintsShown = 20;

void sg_XmlComplaint(char const *message)
{
    if (sg_xmlComplaintsLeft <= 0)
        return;
    if (--sg_xmlComplaintsLeft == 0)
    {
        con << "(further complaints about the map left out)\n";
        return;
    }
    // the complaints quote the map: one line each, whatever it holds
    std::string line(message);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    con << sg_MapText(line.c_str()) << "\n";
}

void sg_XmlErrorToConsole(void *, xmlErrorPtr error)
{
    if (error && error->message)
        sg_XmlComplaint(error->message);
}

// the complaints libxml2 makes outside a parser context (encodings, input)
void sg_XmlGenericToConsole(void *, char const *format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    sg_XmlComplaint(buffer);
}

// The shipped map DTD, read from the resource folders; null when missing or
// broken.
xmlDtdPtr sg_LoadShippedDtd()
{
    xmlParserInputBufferPtr buffer = sg_OpenShippedDtd(XML_CHAR_ENCODING_NONE);
    if (!buffer)
        return nullptr;
    // takes the buffer, whatever the outcome
    return xmlIOParseDTD(nullptr, buffer, XML_CHAR_ENCODING_NONE);
}

// The element a declaration of a DTD is about (its local name), or null
// for what declares no element.
char const *sg_DeclaredElement(xmlNodePtr declaration)
{
    xmlChar const *name = nullptr;
    if (declaration->type == XML_ELEMENT_DECL)
        name = reinterpret_cast<xmlElementPtr>(declaration)->name;
    else if (declaration->type == XML_ATTRIBUTE_DECL)
        name = reinterpret_cast<xmlAttributePtr>(declaration)->elem;
    if (!name)
        return nullptr;
    char const *local = strrchr(reinterpret_cast<char const *>(name), ':');
    return local ? local + 1 : reinterpret_cast<char const *>(name);
}

// Whether the map's internal subset only adds to the shipped DTD: it
// declares elements the shipped DTD does not know, and attributes of those
// only; an element, or an attribute list, of the shipped DTD declared again
// could admit anything anywhere or change a default. Entities were refused
// while parsing.
bool sg_SubsetOnlyAdds(xmlDtdPtr subset, xmlDtdPtr shipped)
{
    for (xmlNodePtr declaration = subset->children; declaration; declaration = declaration->next)
    {
        if (declaration->type == XML_ENTITY_DECL)
        {
            con << "The map declares the entity \"" << sg_MapText(reinterpret_cast<char const *>(declaration->name))
                << "\"; maps may declare no entities.\n";
            return false;
        }
        char const *element = sg_DeclaredElement(declaration);
        if (element && xmlGetDtdElementDesc(shipped, reinterpret_cast<xmlChar const *>(element)))
        {
            con << "The map declares " << sg_MapText(element)
                << (declaration->type == XML_ELEMENT_DECL ? "" : "'s attributes") << " again; a map may declare only elements " << sg_mapDtdName << " does not.\n";
            return false;
        }
    }
    return true;
}

// Validates the document against the shipped DTD together with what its
// internal subset adds (elements of its own). The document keeps both for
// the defaults of its attributes. False, with the console told why, when the
// document names another DTD, its subset changes the shipped DTD, or it
// breaks the rules of both.
bool sg_ValidateAgainstShippedDtd(xmlDocPtr doc)
{
    xmlDtdPtr declared = xmlGetIntSubset(doc);
    if (!declared)
        return false;
    char const *system = reinterpret_cast<char const *>(declared->SystemID);
    if (!system || strcmp(system, sg_mapDtdName) != 0)
    {
        con << "The map asks for the external file \"" << sg_MapText(system) << "\"; only \""
            << sg_mapDtdName << "\" is read.\n";
        return false;
    }
    // the document type names the root element
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root || !declared->name || xmlStrcmp(root->name, declared->name) != 0)
        return false;
    if (doc->extSubset)
    {
        xmlDtdPtr external = doc->extSubset;
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(external));
        doc->extSubset = nullptr;
        xmlFreeDtd(external);
    }

    xmlDtdPtr shipped = sg_LoadShippedDtd();
    if (!shipped)
        return false;
    if (!sg_SubsetOnlyAdds(declared, shipped))
    {
        xmlFreeDtd(shipped);
        return false;
    }
    doc->extSubset = shipped; // the document owns it from here

    xmlValidCtxtPtr validation = xmlNewValidCtxt();
    if (!validation)
        return false;
    validation->error = sg_XmlGenericToConsole;
    validation->warning = sg_XmlGenericToConsole;
    // both subsets: the external one is in place, so nothing is loaded
    bool const valid = xmlValidateDocument(validation, doc) == 1;
    xmlFreeValidCtxt(validation);
    return valid;
}

void sg_CollapseSlashes(tString &s)
{
    std::string t(s.c_str());
    size_t pos;
    while ((pos = t.find("//")) != std::string::npos)
        t.erase(pos, 1);
    s = t.c_str();
}
} // namespace

// ------------------------------------------------------------------ parser

gParser::gParser(gArena *arena, eGrid *grid, bool trial)
    : arena_(arena), grid_(grid), doc_(nullptr), rimLength_(0), sizeFactor_(1), pointsAtStart_(0),
      edgesAtStart_(0), wallPieces_(0), tooCostly_(false), settingsConsole_(0), trial_(trial)
{
}

gParser::~gParser()
{
    FreeDocument();
}

void gParser::FreeDocument()
{
    if (doc_)
        xmlFreeDoc(doc_);
    doc_ = nullptr;
}

bool gParser::LoadAndValidateMapXML(char const *uri, FILE *file, char const *path)
{
    if (!file)
    {
        con << "LoadAndValidateMapXML passed a NULL docfd (we should really trap this somewhere else!)\n";
        return false;
    }

    xmlParserInputBufferCreateFilenameFunc const previousLoader =
        xmlParserInputBufferCreateFilenameDefault(myxmlParserInputBufferCreateFilenameFunc);
    xmlSetGenericErrorFunc(nullptr, sg_XmlGenericToConsole);
    struct RestoreLoader
    {
        xmlParserInputBufferCreateFilenameFunc previous;
        ~RestoreLoader()
        {
            xmlParserInputBufferCreateFilenameDefault(previous);
            xmlSetGenericErrorFunc(nullptr, nullptr);
        }
    } restoreLoader{previousLoader};
    sg_xmlComplaintsLeft = sg_xmlComplaintsShown;

    FreeDocument();

    // refused before anything is read when its size is known
    if (sg_FileTooLarge(file))
    {
        sg_RefuseTooLarge();
        con << "Failed to parse " << st_ColorCodesShown(path) << "\n";
        return false;
    }

    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
    {
        con << "Failed to allocate parser context\n";
        return false;
    }
    gLoadGuard guard;
    ctxt->_private = &guard;
    ctxt->sax->entityDecl = sg_RefuseEntityDecl;
    guard.startElement = ctxt->sax->startElementNs;
    ctxt->sax->startElementNs = sg_CountElement;
    guard.elementDecl = ctxt->sax->elementDecl;
    ctxt->sax->elementDecl = sg_CountElementDecl;
    guard.attributeDecl = ctxt->sax->attributeDecl;
    ctxt->sax->attributeDecl = sg_CountAttributeDecl;
    guard.notationDecl = ctxt->sax->notationDecl;
    ctxt->sax->notationDecl = sg_CountNotationDecl;
    ctxt->sax->serror = sg_XmlErrorToConsole;
    // comments and processing instructions mean nothing to a map: not kept,
    // they cost nothing but their bytes; a CDATA section is read as text,
    // joined to the text around it
    ctxt->sax->comment = nullptr;
    ctxt->sax->processingInstruction = nullptr;
    ctxt->sax->cdataBlock = nullptr;

    // no network, and no DTD read while parsing: the document is validated
    // afterwards against the shipped DTD and what its own subset adds
    gMapInput input{file, sg_mapMaxBytes, false, 0, false};
    doc_ = xmlCtxtReadIO(ctxt, sg_DocumentRead, sg_DocumentClose, &input, uri, nullptr, XML_PARSE_NONET);
    bool ok = true;
    if (!doc_ || guard.refused || input.tooLarge || input.gapTooLong)
    {
        if (input.tooLarge)
            sg_RefuseTooLarge();
        if (input.gapTooLong)
            con << "The map holds more than " << sg_mapMaxMarkupGap
                << " bytes between one \"<\" and the next (a text, an attribute value or a comment that long); "
                   "it is refused.\n";
        con << "Failed to parse " << st_ColorCodesShown(path) << "\n";
        ok = false;
    }
    else if (!sg_ValidateAgainstShippedDtd(doc_))
    {
        con << "Failed to validate.\n";
        ok = false;
    }
    else
    {
        tString const reason = sg_HostileReason(xmlDocGetRootElement(doc_), 1);
        if (!reason.Empty())
        {
            con << reason;
            ok = false;
        }
    }
    xmlFreeParserCtxt(ctxt);
    if (!ok)
    {
        FreeDocument();
        return false;
    }

    xmlNodePtr root = xmlDocGetRootElement(doc_);
    if (!sn_IsClient() && root && sg_NameIs(root, "Resource") && path)
    {
        tString expected;
        expected << gXMLCharReturn(root, "author") << "/" << gXMLCharReturn(root, "category") << "/"
                 << gXMLCharReturn(root, "name") << "-" << gXMLCharReturn(root, "version") << "."
                 << gXMLCharReturn(root, "type") << ".xml";
        tString requested(path);
        // a suffix in parentheses names where the file was downloaded from
        char const *paren = strchr(requested.c_str() + (requested.Len() > 1 ? 1 : 0), '(');
        if (paren && paren > requested.c_str())
            requested = requested.SubStr(0, static_cast<int>(paren - requested.c_str()));
        sg_CollapseSlashes(requested);
        sg_CollapseSlashes(expected);
        if (!(requested == expected))
        {
            FreeDocument();
            tOutput description("$resource_file_wrong_place", sg_MapText(requested.c_str()),
                                sg_MapText(expected.c_str()));
            tString text;
            text << description;
            tString title;
            title << tOutput("$resource_file_wrong_place_title");
            throw tGenericException(text.c_str(), title.c_str());
        }
    }
    return true;
}

namespace
{
// thrown when a map's walls pass the bounds of its work, caught where the
// instantiation began
struct gMapTooCostly
{
};

// thrown when a map, at its size factor, places something beyond the
// coordinates the arena holds: walls there would not stay on their lines
struct gMapOutOfReach
{
    eCoord where;
};

// thrown when a map's settings printed more than they may
struct gMapSettingsTooLoud
{
};

// the position, scaled, must lie within the arena's reach
void sg_CheckReach(eCoord const &scaled)
{
    float const most = eGrid::MaxCoordinate;
    if (!(std::fabs(scaled.x) <= most && std::fabs(scaled.y) <= most))
        throw gMapOutOfReach{scaled};
}
} // namespace

void gParser::CheckWork()
{
    if (++wallPieces_ > sg_mapMaxWallPieces || grid_->PointsCreated() - pointsAtStart_ > sg_mapMaxGridPoints ||
        grid_->EdgesCreated() - edgesAtStart_ > sg_mapMaxGridEdges)
        throw gMapTooCostly();
}

void gParser::InstantiateMap(float sizeFactor)
{
    tooCostly_ = false;
    refusal_ = "";
    wallPieces_ = 0;
    pointsAtStart_ = grid_ ? grid_->PointsCreated() : 0;
    edgesAtStart_ = grid_ ? grid_->EdgesCreated() : 0;
    try
    {
        // a map only tried says nothing of what it lays, only why it is
        // refused (below, once this scope is left)
        tConsoleLines const tried(trial_);
        Instantiate(sizeFactor);
    }
    catch (gMapTooCostly const &)
    {
        tooCostly_ = true;
        refusal_ = "would cost the server more work than a map may";
        con << "The map's walls would make more than " << sg_mapMaxGridPoints << " grid points or "
            << sg_mapMaxGridEdges << " grid edges, or more than " << sg_mapMaxWallPieces
            << " pieces; it is refused.\n";
    }
    catch (gMapOutOfReach const &far)
    {
        tooCostly_ = true;
        refusal_ = "places a point beyond the arena's reach";
        con << "The map places a point at (" << far.where.x << ", " << far.where.y << ") at the size factor "
            << sizeFactor_ << ", beyond " << eGrid::MaxCoordinate
            << " either way, the most an arena holds; it is refused.\n";
    }
    catch (gMapSettingsTooLoud const &)
    {
        tooCostly_ = true;
        refusal_ = "prints more on the console than a map may";
        con << "The map's settings printed more than " << sg_mapMaxSettingsConsole
            << " bytes on the console; it is refused.\n";
    }
}

void gParser::Instantiate(float sizeFactor)
{
    rimLength_ = 0;
    settingsConsole_ = 0;
    SetSizeFactor(sizeFactor);
    zones_.clear();

    xmlNodePtr root = doc_ ? xmlDocGetRootElement(doc_) : nullptr;
    if (!root)
    {
        con << "ERROR: Map file is blank\n";
        return;
    }

    if (sg_NameIs(root, "Resource"))
    {
        gXMLCharReturn type(root, "type");
        if (!type.c_str() || strcmp(type.c_str(), "vxmap") != 0)
        {
            con << "Type vxmap expected, found " << sg_MapText(type.c_str()) << " instead\n";
            con << "formalise this message\n";
            return;
        }
        for (xmlNodePtr cur = root->children; cur; cur = cur->next)
        {
            if (cur->type != XML_ELEMENT_NODE)
                continue;
            if (sg_NameIs(cur, "Map"))
                parseMap(cur, nullptr);
            else if (sg_NameIs(cur, "Alternative") && isValidAlternative(cur, nullptr))
                parseAlternativeContent(cur);
        }
    }
    else if (sg_NameIs(root, "World"))
    {
        sg_Deprecated();
        for (xmlNodePtr cur = root->children; cur; cur = cur->next)
        {
            if (cur->type != XML_ELEMENT_NODE)
                continue;
            if (sg_NameIs(cur, "Map"))
                parseWorld(cur, nullptr);
            else if (isValidAlternative(cur, nullptr))
                parseAlternativeContent(cur);
        }
    }
}

void gParser::parseMap(Node cur, Keyword keyword)
{
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (isElement(child, "Settings", keyword))
            parseSettings(child, keyword);
        else if (isElement(child, "World", keyword))
            parseWorld(child, keyword);
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
}

void gParser::parseSettings(Node cur, Keyword keyword)
{
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (isElement(child, "Setting", keyword))
            parseSetting(child, keyword);
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
    if (trial_)
    {
        // the size factor the rules in force make of the map's settings,
        // handed on to no one: a map only tried waits for nobody
        SetSizeFactor(gArena::ReachableSizeMultiplier(exponent(sg_currentSettings->sizeFactor)));
        return;
    }
    // (the map's load is no place for console lines)
    update_settings(nullptr, true);
    SetSizeFactor(gArena::GetSizeMultiplier());
}

namespace
{
// a setting's value as the configuration files hold it
std::string sg_WrittenValue(tConfItemBase &item)
{
    std::ostringstream value;
    item.WriteVal(value);
    return value.str();
}
} // namespace

// Whether the rest of a map's "EXTRA_ROUND_TIME" line, read as the setting
// reads it, holds rounds back longer than a map may: a break of days would
// stop rounds on its own.
namespace
{
bool sg_MapHoldsRoundsBack(std::istream &rest)
{
    float proposed = 0;
    return tConfItemReadWhole(rest, proposed) == tConfItemRead::held && !(proposed <= sg_mapExtraRoundTimeMax);
}
} // namespace

void gParser::parseSetting(Node cur, Keyword keyword)
{
    gXMLCharReturn name(cur, "name");
    gXMLCharReturn value(cur, "value");
    if (!name.Empty() && !value.Empty() && !sn_IsClient())
    {
        // a map only tried prints nothing of its settings; what they would
        // print counts all the same
        tConsoleLines const printed(trial_);
        ApplySetting(name.c_str(), value.c_str());
        settingsConsole_ += printed.Bytes();
        if (settingsConsole_ > sg_mapMaxSettingsConsole)
            throw gMapSettingsTooLoud();
    }
    endElementAlternative(cur, keyword);
}

void gParser::ApplySetting(char const *name, char const *value)
{
    // the texts of a map are bounded before anything is made of them
    size_t const nameBytes = strlen(name), valueBytes = strlen(value);
    if (nameBytes > sg_mapMaxSettingName)
    {
        con << "The map's setting " << sg_MapText(name) << " has a name longer than " << sg_mapMaxSettingName
            << " bytes; it is ignored.\n";
        return;
    }
    if (valueBytes > sg_mapMaxSettingValue)
    {
        con << "The map's setting " << sg_MapText(name) << " has a value of "
            << static_cast<unsigned long long>(valueBytes) << " bytes, more than the " << sg_mapMaxSettingValue
            << " a map may set; it is ignored.\n";
        return;
    }

    tString line;
    line << name << " " << value;
    // the item is the one the line runs: its command word read as the
    // console reader reads it (blanks, tabs, quotes and case resolved)
    std::istringstream probe(line.c_str());
    tString const word = tConfItemBase::ReadCommandWord(probe);
    tConfItemBase *item = tConfItemBase::FindConfigItem(word);
    // the name as the console may show it: the map wrote it
    tString const shown = sg_MapText(word.c_str());
    if (strchr(line.c_str(), '\n') || strchr(line.c_str(), '\r'))
        con << "The map's setting " << shown << " spans more than one line; it is ignored.\n";
    else if (!item)
        con << "The map's setting " << shown << " names no setting; it is ignored.\n";
    else if (!item->IsSetting())
        con << "The map tries to run the command " << shown << "; a map may only change settings.\n";
    else if (item->GetName() == "MAP_FILE" || item->GetName() == "MAP_URI")
        con << "The map tries to change " << shown << "; a map cannot choose the map that is played.\n";
    else if (item->IsGuarded())
        con << "The map tries to change " << shown << "; that setting is left to the server's operator, "
            << "never to a map.\n";
    else if (item->GetName() == "EXTRA_ROUND_TIME" && sg_MapHoldsRoundsBack(probe))
        con << "The map tries to hold rounds back by more than " << sg_mapExtraRoundTimeMax << " seconds through "
            << shown << "; that is left to the server's operator, never to a map.\n";
    else
    {
        // the value from before the map, for when the map is refused
        if (!previousSettings_.count(item))
            if (std::unique_ptr<tConfItemValueCopy> copy = item->CopyValue())
                previousSettings_[item].before = std::move(copy);
        {
            // its texts are printed in reports and at every round: none may
            // start a console line of its own
            tSingleLineValues const oneLine;
            std::istringstream stream(line.c_str());
            tConfItemBase::LoadLine(stream);
        }
        auto const replaced = previousSettings_.find(item);
        if (replaced != previousSettings_.end())
            replaced->second.mapValue = sg_WrittenValue(*item);
    }
}

void gParser::KeepSettings()
{
    previousSettings_.clear();
}

int gParser::PutSettingsBack()
{
    int restored = 0;
    for (auto &previous : previousSettings_)
        if (sg_WrittenValue(*previous.first) == previous.second.mapValue && previous.second.before->Restore())
            ++restored;
    previousSettings_.clear();
    if (restored > 0)
    {
        // the rules' settings reach the cycles, teams and arena only so
        sg_copySettings();
        con << "The refused map's settings are undone: " << restored << " of them have their values from before.\n";
    }
    return restored;
}

void gParser::parseWorld(Node cur, Keyword keyword)
{
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (isElement(child, "Field", keyword))
            parseField(child, keyword);
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
}

bool gParser::parseFieldElement(Node cur, Keyword keyword)
{
    if (isElement(cur, "Axes", keyword))
        parseAxes(cur, keyword);
    else if (isElement(cur, "Spawn", keyword))
        parseSpawn(cur, keyword);
    else if (isElement(cur, "Zone", keyword))
        parseZone(cur, keyword);
    else if (isElement(cur, "Wall", keyword))
        parseWall(cur, keyword);
    else if (isElement(cur, "ObstacleWall", keyword))
        parseObstacleWall(cur, keyword);
    else if (isElement(cur, "Line", keyword))
        parseWallLine(cur, keyword);
    else if (isElement(cur, "Rectangle", keyword))
        parseWallRect(cur, keyword);
    else
        return false;
    return true;
}

void gParser::parseField(Node cur, Keyword keyword)
{
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (parseFieldElement(child, keyword))
            continue;
        if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
}

void gParser::parseAxes(Node cur, Keyword keyword)
{
    int const number = myxmlGetPropInt(cur, "number");
    // the load refused larger counts; a document built otherwise is cut here
    if (number < 1 || number > sg_mapMaxAxes)
        return;
    if (!cur->children)
    {
        grid_->SetWinding(number);
        return;
    }

    std::vector<eCoord> directions(number, eCoord(1, 0));
    int filled = 0;
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        bool const axis = isElement(child, "Axis", keyword);
        bool const point = !axis && isElement(child, "Point", keyword);
        if (axis || point)
        {
            if (filled >= number)
            {
                con << "Invalid index #" << filled << "\n";
                continue;
            }
            directions[filled++] = axis ? myxmlGetDirection(child)
                                        : eCoord(myxmlGetPropFloat(child, "x"), myxmlGetPropFloat(child, "y"));
            endElementAlternative(child, keyword);
        }
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
    // a direction of zero length, or one kept as given that is too long or
    // too short for a sane step, is refused like a count of zero: the
    // directions in force stay
    bool const normalize = myxmlGetPropBool(cur, "normalize");
    for (int i = 0; i < number; ++i)
        if (!eAxis::UsableDirection(directions[i], normalize))
        {
            con << "Driving direction " << i + 1 << " of the map has no usable length";
            if (!normalize)
                con << " (kept as given, it must be " << eAxis::MinDirectionLength << " to "
                    << eAxis::MaxDirectionLength << " long)";
            con << "; the map's directions are ignored.\n";
            return;
        }
    grid_->SetWinding(number, directions.data(), normalize);
}

void gParser::parseSpawn(Node cur, Keyword keyword)
{
    eCoord const position(myxmlGetPropFloat(cur, "x"), myxmlGetPropFloat(cur, "y"));
    eCoord const direction = myxmlGetDirection(cur);
    // kept as given, as the directions of Axes that are not normalised: the
    // cycles spawned and their wingmen's places follow its length
    sg_CheckReach(position * sizeFactor_);
    if (eAxis::UsableDirection(direction, false))
        arena_->NewSpawnPoint(position, direction);
    else
        con << "The spawn point at (" << position.x << ", " << position.y << ") of the map has no usable "
            << "direction (it must be " << eAxis::MinDirectionLength << " to " << eAxis::MaxDirectionLength
            << " long); it is ignored.\n";
    endElementAlternative(cur, keyword);
}

bool gParser::parseShapeCircle(Node cur, Keyword keyword, gMapZone &zone)
{
    zone.radius = myxmlGetPropFloat(cur, "radius");
    zone.growth = myxmlGetPropFloat(cur, "growth");
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (isElement(child, "Point", keyword))
        {
            zone.centre = eCoord(myxmlGetPropFloat(child, "x"), myxmlGetPropFloat(child, "y"));
            endElementAlternative(child, keyword);
            return true;
        }
        if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
    return false;
}

void gParser::parseZone(Node cur, Keyword keyword)
{
    gMapZone zone;
    zone.effect = gXMLCharReturn(cur, "effect").String();
    gMapZone shape;
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (isElement(child, "ShapeCircle", keyword))
        {
            gMapZone read;
            if (parseShapeCircle(child, keyword, read))
            {
                shape = read;
                break;
            }
        }
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
    if (sn_IsClient())
        return;
    if (!(zone.effect == "win") && !(zone.effect == "death") && !(zone.effect == "fortress"))
        return;
    zone.centre = shape.centre * sizeFactor_;
    sg_CheckReach(zone.centre);
    zone.radius = shape.radius * sizeFactor_;
    zone.growth = shape.growth * sizeFactor_;
    zones_.push_back(zone);
    sg_CreateMapZone(grid_, zone.effect, zone.centre, zone.radius, zone.growth);
}

ePoint *gParser::DrawRim(ePoint *from, eCoord const &target, float height)
{
    if (!from)
        return nullptr;
    sg_CheckReach(target);
    float const length = std::sqrt((target - *from).NormSquared());
    tJUST_CONTROLLED_PTR<gWallRim> wall = new gWallRim(grid_, height, rimLength_, rimLength_ + length);
    rimLength_ += length;
    ePoint *end = grid_->DrawLine(from, target, wall);
    CheckWork();
    return end;
}

ePoint *gParser::InsertPoint(eCoord const &position)
{
    sg_CheckReach(position);
    ePoint *point = grid_->Insert(position);
    CheckWork();
    return point;
}

void gParser::SetSizeFactor(float factor)
{
    sizeFactor_ = gArena::ReachableSizeMultiplier(factor);
    if (sizeFactor_ != factor)
        con << "The arena size factor " << factor << " is out of reach; the map is built at " << sizeFactor_
            << ".\n";
}

eCoord gParser::ScaledPoint(Node cur, char const *x, char const *y) const
{
    return eCoord(myxmlGetPropFloat(cur, x), myxmlGetPropFloat(cur, y)) * sizeFactor_;
}

void gParser::parseWall(Node cur, Keyword keyword)
{
    float height = myxmlGetPropFloat(cur, "height");
    if (height <= 0)
        height = 10000;
    tJUST_CONTROLLED_PTR<ePoint> current, saved;
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (isElement(child, "Point", keyword))
        {
            eCoord const target = ScaledPoint(child, "x", "y");
            current = current ? DrawRim(current, target, height) : InsertPoint(target);
            endElementAlternative(child, keyword);
        }
        else if (isElement(child, "SavePos", keyword))
        {
            saved = current;
            endElementAlternative(child, keyword);
        }
        else if (isElement(child, "RestorePos", keyword))
        {
            current = saved;
            endElementAlternative(child, keyword);
        }
        else if (isElement(child, "Line", keyword))
            parseWallLine(child, keyword);
        else if (isElement(child, "Rectangle", keyword))
            parseWallRect(child, keyword);
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
}

void gParser::parseObstacleWall(Node cur, Keyword keyword)
{
    float const height = myxmlGetPropFloat(cur, "height");
    tJUST_CONTROLLED_PTR<ePoint> current;
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (isElement(child, "Point", keyword))
        {
            eCoord const target = ScaledPoint(child, "x", "y");
            current = current ? DrawRim(current, target, height) : InsertPoint(target);
            endElementAlternative(child, keyword);
        }
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
    sg_Deprecated();
}

void gParser::parseWallLine(Node cur, Keyword keyword)
{
    tJUST_CONTROLLED_PTR<ePoint> start = InsertPoint(ScaledPoint(cur, "startx", "starty"));
    DrawRim(start, ScaledPoint(cur, "endx", "endy"), 10000);
    sg_Deprecated();
    endElementAlternative(cur, keyword);
}

void gParser::parseWallRect(Node cur, Keyword keyword)
{
    float const sx = myxmlGetPropFloat(cur, "startx") * sizeFactor_;
    float const sy = myxmlGetPropFloat(cur, "starty") * sizeFactor_;
    float const ex = myxmlGetPropFloat(cur, "endx") * sizeFactor_;
    float const ey = myxmlGetPropFloat(cur, "endy") * sizeFactor_;
    tJUST_CONTROLLED_PTR<ePoint> current = InsertPoint(eCoord(sx, sy));
    current = DrawRim(current, eCoord(ex, sy), 10000);
    current = DrawRim(current, eCoord(ex, ey), 10000);
    current = DrawRim(current, eCoord(sx, ey), 10000);
    DrawRim(current, eCoord(sx, sy), 10000);
    sg_Deprecated();
    endElementAlternative(cur, keyword);
}

void gParser::parseAlternativeContent(Node cur)
{
    gXMLCharReturn keywordValue(cur, "keyword");
    tString const keywordText = keywordValue.String();
    Keyword keyword = keywordText.Empty() ? nullptr : keywordText.c_str();
    for (xmlNodePtr child = cur->children; child; child = child->next)
    {
        if (parseFieldElement(child, keyword))
            continue;
        if (isElement(child, "Settings", keyword))
            parseSettings(child, keyword);
        else if (isElement(child, "Setting", keyword))
            parseSetting(child, keyword);
        else if (isElement(child, "Map", keyword))
            parseMap(child, keyword);
        else if (isElement(child, "World", keyword))
            parseWorld(child, keyword);
        else if (isElement(child, "Field", keyword))
            parseField(child, keyword);
        else if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
    }
}

void gParser::endElementAlternative(Node cur, Keyword keyword)
{
    for (xmlNodePtr child = cur->children; child; child = child->next)
        if (isValidAlternative(child, keyword))
            parseAlternativeContent(child);
}

// -------------------------------------------------------------- round flow

namespace
{
// The map the check before a round read and left in the parser: the round's
// grid is built from it, so that a file is read once a round, not once for
// the check and again for the grid.
struct gCheckedMap
{
    gParser *parser = nullptr;
    tString file, uri;
};
gCheckedMap sg_checkedMap;

// Waits for the map's download while the host loop goes on serving, until
// the download ends, the server quits or the operator names another map
// (the download is then no longer waited for). A quit ends the map's read
// at once: nothing failed, so nothing is reported and no map is loaded.
void sg_AwaitMap(tResourceFetch const &fetch)
{
    tString const file = sg_mapFile, location = sg_mapURI;
    while (fetch.Pending() && sg_ServeWhileDownloading() && file == sg_mapFile && location == sg_mapURI)
    {
    }
    if (fetch.Pending() && uMenu::quickexit != 0)
        throw tCleanQuit();
}

// Parses the map file at located; whether it holds a valid map.
bool sg_ParseMapFile(gParser *parser, tString const &located, tString const &path)
{
    FILE *file = located.Empty() ? nullptr : tResourceManager::OpenRegularFile(located);
    if (!file)
        return false;
    bool ok = false;
    try
    {
        ok = parser->LoadAndValidateMapXML("", file, path.c_str());
    }
    catch (...)
    {
        fclose(file);
        throw;
    }
    fclose(file);
    return ok;
}

// The level a map's settings run at while the map is laid: the one
// "MAP_FILE" was set with, never with "CASACL".
struct gMapLevel
{
    static tAccessLevel MapFileLevel()
    {
        tConfItemBase *mapFile = tConfItemBase::FindConfigItem("MAP_FILE");
        return mapFile ? mapFile->GetSetLevel() : tCurrentAccessLevel::GetAccessLevel();
    }
    tCurrentAccessLevel level{MapFileLevel(), true};
    tCasaclPreventer noCasacl{true};
};

// the refusal of a map its instantiation stopped, for the reason it stopped
void sg_ThrowTooCostly(gParser const &parser)
{
    tString text, title;
    text << "The map " << st_ColorCodesShown(sg_mapFile) << " " << parser.Refusal() << ".";
    title << tOutput("$map_file_load_failure_title");
    throw tGenericException(text.c_str(), title.c_str());
}

// The stages after the parse that refuse a map laid on its grid, each as a
// tGenericException: the map's work or reach, a map that changed the map to
// be played (file and uri: the map's before it was laid), an arena without
// a spawn point.
void sg_RefuseLaidMap(gParser const &parser, gArena &arena, tString const &file, tString const &uri)
{
    if (parser.TooCostly())
        sg_ThrowTooCostly(parser);
    if (!(file == sg_mapFile) || !(uri == sg_mapURI))
    {
        tString text, title;
        text << "The map " << st_ColorCodesShown(file) << " changed the map to be played.";
        title << tOutput("$map_file_load_failure_title");
        throw tGenericException(text.c_str(), title.c_str());
    }
    arena.LeastDangerousSpawnPoint();
}

// Whether the fresh copy of a downloaded map that failed to load is one the
// round would play: it loads as the map name and, laid, passes every stage
// that refuses a map (sg_RefuseLaidMap). Tried aside, with a parser, an
// arena and a grid of its own, so that the round's keep what they hold, and
// with the map's settings on trial only: every setting keeps its value, no
// change reaches the console or the clients, and nobody is waited for. It
// says only its verdict. A copy the repository sent broken, empty, as an
// error page, as another map or as a map the round would refuse does not
// replace the operator's copy.
bool sg_FreshCopyIsTheMap(char const *copy, char const *name)
{
    tConfItemTrial const trial;
    eGrid::KeepCurrent const keepCurrent;
    gArena arena;
    tJUST_CONTROLLED_PTR<eGrid> grid(new eGrid());
    gParser check(&arena, grid, true);
    // what was laid goes, however the check ends
    struct Aside
    {
        eGrid *grid;
        ~Aside() { grid->Clear(); }
    } const aside{grid};
    tString const file = sg_mapFile, uri = sg_mapURI;
    try
    {
        if (!sg_ParseMapFile(&check, tString(copy), tString(name)))
            return false;
        {
            gMapLevel const level;
            arena.LayMap(grid, &check);
        }
        sg_RefuseLaidMap(check, arena, file, uri);
        return true;
    }
    catch (tGenericException const &e)
    {
        // another map, which says it belongs elsewhere, or one refused laid
        con << e.GetDescription() << "\n";
        return false;
    }
}

struct gFreshCopyCheck
{
    gFreshCopyCheck() { st_freshCopyUsable.Register(&sg_FreshCopyIsTheMap); }
} sg_freshCopyCheck;

// Reads the map into the parser, downloading it when missing; whether it
// loaded. carried: the fetch of the map asked for before (the operator
// switched maps during its download), let go only once this one's fetch
// exists, so that another spelling of the same map goes on with the same
// download instead of stopping it.
bool sg_LoadMap(gParser *parser, char const *uri, tString const &path,
                std::unique_ptr<tResourceFetch> *carried = nullptr)
{
    // whatever this load gives, the parser no longer holds the checked map
    if (sg_checkedMap.parser == parser)
        sg_checkedMap.parser = nullptr;
    std::unique_ptr<tResourceFetch> fetch(new tResourceFetch(uri, path.c_str()));
    if (carried)
        carried->reset();
    sg_AwaitMap(*fetch);
    tString const located = fetch->Path();
    if (fetch->Pending() && carried)
        *carried = std::move(fetch);
    else
        fetch.reset();
    if (located.Empty())
        return false;
    if (sg_ParseMapFile(parser, located, path))
        return true;
    // A downloaded copy that cannot be read (a body the repository sent
    // broken, or a copy edited since) is replaced by a fresh download when
    // one can be had, and read again; otherwise it stays as it is.
    tResourceFetch fresh(uri, path.c_str(), located);
    if (!fresh.Started())
        return false;
    sg_AwaitMap(fresh);
    return sg_ParseMapFile(parser, fresh.Path(), path);
}
} // namespace

gParser &sg_MapParser()
{
    static gParser parser(&Arena, nullptr);
    return parser;
}

namespace
{
void sg_ReadMap(gParser *parser)
{
    tString path, uri;
    bool loaded;
    // the operator may name another map while one downloads: that one is read
    std::unique_ptr<tResourceFetch> carried;
    do
    {
        path = sg_mapFile;
        uri = sg_mapURI;
        loaded = sg_LoadMap(parser, uri.c_str(), path, &carried);
    } while (!loaded && (!(path == sg_mapFile) || !(uri == sg_mapURI)));
    carried.reset();
    if (loaded)
        return;

    bool const client = sn_GetNetState() == nCLIENT;
    tOutput message(client ? "$map_file_load_failure_server" : "$map_file_load_failure_self", st_ColorCodesShown(path));
    tString text, title;
    if (sn_GetNetState() != nSTANDALONE)
    {
        text << message;
        title << tOutput("$map_file_load_failure_title");
        throw tGenericException(text.c_str(), title.c_str());
    }
    if (sg_LoadMap(parser, "", tString(sg_defaultMap)))
        return;
    message << "$map_file_load_failure_default";
    text << message;
    title << tOutput("$map_file_load_failure_title");
    throw tGenericException(text.c_str(), title.c_str());
}
} // namespace

void sg_ParseMap(gParser *parser)
{
    if (sg_checkedMap.parser == parser && parser->HasDocument() && sg_checkedMap.file == sg_mapFile &&
        sg_checkedMap.uri == sg_mapURI)
    {
        // used once: the next round reads the file again
        sg_checkedMap.parser = nullptr;
        return;
    }
    // a map checked but not built: its check accepted its settings
    parser->KeepSettings();
    sg_ReadMap(parser);
}

namespace
{
// Builds the grid with the map's settings running at the level "MAP_FILE"
// was set with, never with "CASACL".
void sg_BuildGrid(eGrid *grid, gParser *parser)
{
    se_ResetGameTimer(0);
    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    gMapLevel const level;
    parser->SetGrid(grid);
    Arena.PrepareGrid(grid, parser);
}
} // namespace

void sg_InitGameGrid(eGrid *grid, gParser *parser)
{
    try
    {
        sg_BuildGrid(grid, parser);
        if (parser->TooCostly())
        {
            // checked at the round start, so this map has changed since: the
            // round is played on the default map, with the settings from
            // before this map (and its check)
            eGameObject::DeleteAll(grid);
            grid->Clear();
            parser->PutSettingsBack();
            if (sg_mapFile == tString(sg_defaultMap) || !sg_LoadMap(parser, "", tString(sg_defaultMap)))
                sg_ThrowTooCostly(*parser);
            con << tOutput("$map_file_reverting", sg_defaultMap);
            sg_mapFile = sg_defaultMap;
            if (tConfItemBase *mapFile = tConfItemBase::FindConfigItem("MAP_FILE"))
                mapFile->WasChanged();
            sg_BuildGrid(grid, parser);
            if (parser->TooCostly())
                sg_ThrowTooCostly(*parser);
        }
    }
    catch (...)
    {
        parser->PutSettingsBack();
        throw;
    }
    parser->KeepSettings();
    sg_ResetRoundWinners();
}

void sg_VerifyMap(eGrid *grid, bool forTheRound)
{
    gParser &parser = sg_MapParser();
    // whatever a check before left pending was accepted with it
    parser.KeepSettings();
    tString file, uri;
    try
    {
        sg_ReadMap(&parser);
        // (read after a download, in which the operator may have chosen another)
        file = sg_mapFile;
        uri = sg_mapURI;
        sg_BuildGrid(grid, &parser);
        sg_ResetRoundWinners();
        // (what was checked must be what the round loads)
        sg_RefuseLaidMap(parser, Arena, file, uri);
    }
    catch (...)
    {
        parser.PutSettingsBack();
        throw;
    }
    grid->Clear();
    if (forTheRound)
    {
        // the round's build decides on the map's settings
        sg_checkedMap.parser = &parser;
        sg_checkedMap.file = file;
        sg_checkedMap.uri = uri;
    }
    else
        parser.KeepSettings();
}
