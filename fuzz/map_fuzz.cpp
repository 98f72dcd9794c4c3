// Feeds arbitrary bytes through the map reader as a map file: parsing and
// validation against the map DTD (found through the resource lookup), the
// hostile-map checks, the path check and, for a map that loads, the whole
// grid preparation (rim walls, directions, spawn points, zones, settings).
// Seeds: the bundled maps, as they are and pared down to their markup
// (scripts/fuzz); the dictionary fuzz/map.dict holds the map format's names.
//
// Input that begins with a control byte (0x00 to 0x08) is no map file but the
// recipe of one: Settings whose names are real names dressed in blanks, tabs,
// quotes, case or a split, with values from the input; driving directions;
// and walls whose points come from the input, crossing each other as they
// fall. Those maps run at the owner's level, so that their settings really
// apply, and the target checks what a map must never do: run a command, choose
// the map that is played, or leave directions or an arena size no round can
// use. Raw maps run at the weakest level, so that the fuzzer cannot change the
// process it runs in.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eGrid.h"
#include "gArena.h"
#include "gGame.h"
#include "gParser.h"
#include "internal_error.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tException.h"
#include "tLocale.h"

namespace
{
class QuietConsole : public tConsole
{
protected:
    void DoPrint(tString const &) override {}
    void DoCenterDisplay(tString const &, float, float, float, float) override {}
};

// a command no map may ever run
void sg_FuzzMapCommand(std::istream &)
{
    fprintf(stderr, "a map ran a command\n");
    abort();
}
tConfItemFunc sg_fuzzMapCommandConf("FUZZ_MAP_COMMAND", &sg_FuzzMapCommand);

// the names a recipe's settings are dressed from
char const *const sg_settingNames[] = {"SIZE_FACTOR",      "SP_SIZE_FACTOR", "REAL_ARENA_SIZE_FACTOR",
                                       "ARENA_AXES",       "MAP_FILE",       "MAP_URI",
                                       "FUZZ_MAP_COMMAND", "CASACL",         "#",
                                       ""};

void Setup()
{
    static QuietConsole quiet;
    if (!getenv("VX_FUZZ_VERBOSE"))
        tConsole::RegisterBetterConsole(&quiet);
    tDirectories::SetData(VX_SOURCE_DIR "/data");
    // the texts of messages, as the server loads them at start-up
    tLocale::Load("languages.txt");
    fuzz::AbortOnInternalError();
}

// The recipe's bytes, read from the front; zeros once used up.
class Recipe
{
public:
    Recipe(uint8_t const *data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int Signed() { return static_cast<int8_t>(Byte()); }
    bool Done() const { return at_ >= size_; }

private:
    uint8_t const *data_;
    size_t size_;
    size_t at_ = 0;
};

// one byte as attribute text: printable characters themselves (markup
// escaped), the rest as blanks, tabs or line breaks
void AppendAttributeChar(std::string &out, uint8_t b)
{
    if (b == '<')
        out += "&lt;";
    else if (b == '&')
        out += "&amp;";
    else if (b == '"')
        out += "&quot;";
    else if (b >= 0x20 && b < 0x7f)
        out += static_cast<char>(b);
    else
    {
        static char const *const blanks[] = {" ", "&#9;", "&#10;", "&#13;"};
        out += blanks[b % 4];
    }
}

std::string DressedName(Recipe &r)
{
    std::string name = sg_settingNames[r.Byte() % (sizeof(sg_settingNames) / sizeof(sg_settingNames[0]))];
    uint8_t const dress = r.Byte();
    if (dress & 8)
        for (char &c : name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if ((dress & 32) && !name.empty())
        name.insert(r.Byte() % name.size(), " ");
    if (dress & 16)
        name = "&quot;" + name + "&quot;";
    if (dress & 1)
        name = " " + name;
    if (dress & 2)
        name = "&#9;" + name;
    if (dress & 4)
        name += (dress & 64) ? "&#9;" : " ";
    return name;
}

std::string MapFromRecipe(Recipe &r)
{
    std::string settings;
    for (int n = r.Byte() % 8; n > 0; --n)
    {
        settings += "<Setting name=\"" + DressedName(r) + "\" value=\"";
        for (int length = 1 + r.Byte() % 8; length > 0; --length)
            AppendAttributeChar(settings, r.Byte());
        settings += "\"/>";
    }

    std::ostringstream field;
    if (int const axes = r.Byte() % 8)
    {
        field << "<Axes number=\"" << axes << "\"" << (r.Byte() % 2 ? " normalize=\"false\"" : "") << ">";
        for (int i = 0; i < axes; ++i)
            field << "<Axis xdir=\"" << r.Signed() << "\" ydir=\"" << r.Signed() << "\"/>";
        field << "</Axes>";
    }
    field << "<Spawn x=\"" << r.Signed() << "\" y=\"" << r.Signed() << "\" xdir=\"1\" ydir=\"0\"/>";
    // walls long enough to cross many others
    for (int walls = 0; walls < 400 && !r.Done(); ++walls)
    {
        field << "<Wall>";
        for (int points = 2 + r.Byte() % 3; points > 0; --points)
            field << "<Point x=\"" << r.Signed() * 4 << "\" y=\"" << r.Signed() * 4 << "\"/>";
        field << "</Wall>";
    }

    return "<?xml version=\"1.0\"?>\n<!DOCTYPE Resource SYSTEM \"vxmap-0.2.8.dtd\">\n"
           "<Resource type=\"vxmap\" name=\"square\" version=\"1.0.1\" author=\"Anonymous\" "
           "category=\"polygon/regular\"><Map><Settings>" +
           settings + "</Settings><World><Field>" + field.str() + "</Field></World></Map></Resource>\n";
}

// The values of the named settings, to be put back after each recipe.
std::vector<std::string> SavedSettings()
{
    std::vector<std::string> lines;
    for (char const *name : sg_settingNames)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(name));
        if (!item || !item->IsSetting())
            continue;
        std::ostringstream line;
        line << name << " ";
        item->WriteVal(line);
        lines.push_back(line.str());
    }
    return lines;
}

void Restore(std::vector<std::string> const &lines)
{
    tCurrentAccessLevel owner(tAccessLevel_Owner, true);
    for (std::string const &line : lines)
    {
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
    }
    update_settings(nullptr);
}

// What no map may leave behind.
void CheckAfterRecipe(eGrid *grid, tString const &mapFile, tString const &mapURI)
{
    if (!(sg_mapFile == mapFile) || !(sg_mapURI == mapURI))
    {
        fprintf(stderr, "a map chose the map to be played\n");
        abort();
    }
    int const n = grid->WindingNumber();
    if (n < 1 || n > sg_mapMaxAxes)
    {
        fprintf(stderr, "%d driving directions\n", n);
        abort();
    }
    for (int i = 0; i < n; ++i)
    {
        // normalised, or kept as given within the lengths a step allows
        float const length = grid->GetDirection(i).Norm();
        if (!(length >= eAxis::MinDirectionLength * 0.999f && length <= eAxis::MaxDirectionLength * 1.001f))
        {
            fprintf(stderr, "driving direction %d of length %g\n", i, length);
            abort();
        }
    }
    float const size = gArena::SizeMultiplier();
    if (gArena::ReachableSizeMultiplier(size) != size)
    {
        fprintf(stderr, "arena size factor %g\n", size);
        abort();
    }
}
// Where the numbers of attribute values lie in a map's text (a digit run,
// with its sign, right after an attribute's =" ): (start, end) pairs.
std::vector<std::pair<size_t, size_t>> AttributeNumbers(uint8_t const *data, size_t size)
{
    std::vector<std::pair<size_t, size_t>> numbers;
    for (size_t i = 1; i + 1 < size; ++i)
    {
        if (data[i] != '"' || data[i - 1] != '=')
            continue;
        size_t start = i + 1;
        size_t end = start;
        if (end < size && data[end] == '-')
            ++end;
        while (end < size && isdigit(data[end]))
            ++end;
        if (end > start && isdigit(data[end - 1]))
            numbers.emplace_back(start, end);
    }
    return numbers;
}

// One number of an attribute value replaced by another that a threshold in
// the reader may tell apart: a multiple, a share, its negative, a near or a
// far value. The text is rebuilt in place; 0 when it would not fit.
size_t MutateAttributeNumber(uint8_t *data, size_t size, size_t maxSize, std::minstd_rand &random)
{
    std::vector<std::pair<size_t, size_t>> const numbers = AttributeNumbers(data, size);
    if (numbers.empty())
        return 0;
    std::pair<size_t, size_t> const at = numbers[random() % numbers.size()];
    std::string const old(reinterpret_cast<char const *>(data) + at.first, at.second - at.first);
    // kept far from where the arithmetic below would overflow
    long long const value = std::max(-1000000000LL, std::min(strtoll(old.c_str(), nullptr, 10), 1000000000LL));
    long long replacement = 0;
    switch (random() % 7)
    {
    case 0: replacement = value * 2 + 1; break;
    case 1: replacement = value * 10; break;
    case 2: replacement = value / 2; break;
    case 3: replacement = -value; break;
    case 4: replacement = value + static_cast<long long>(random() % 201) - 100; break;
    case 5: replacement = static_cast<long long>(random() % 100000); break;
    default: replacement = static_cast<long long>(random() % 2000001) - 1000000; break;
    }
    std::string const text = std::to_string(replacement);
    if (size - old.size() + text.size() > maxSize)
        return 0;
    memmove(data + at.first + text.size(), data + at.second, size - at.second);
    memcpy(data + at.first, text.data(), text.size());
    return size - old.size() + text.size();
}
} // namespace

// libFuzzer's own mutations, for the custom mutator to fall back on.
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

// A map's numbers decide what is built, and the byte mutations rarely turn
// one into another that still reads as a number: one mutation in four
// changes a number of an attribute value as a whole (not in recipes).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (size > 0 && data[0] > 8 && random() % 4 == 0)
        if (size_t const mutated = MutateAttributeNumber(data, size, maxSize, random))
            return mutated;
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (Setup(), true);
    (void)ready;
    if (size > 100000)
        return 0;
    bool const recipe = size > 0 && data[0] <= 8;
    std::string text;
    if (recipe)
    {
        Recipe r(data + 1, size - 1);
        text = MapFromRecipe(r);
    }
    else
        text.assign(reinterpret_cast<char const *>(data), size);
    FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!file)
        return 0;

    std::vector<std::string> const saved = SavedSettings();
    tString const mapFile = sg_mapFile, mapURI = sg_mapURI;
    tJUST_CONTROLLED_PTR<eGrid> grid(new eGrid);
    {
        gParser parser(&Arena, grid);
        bool loaded = false;
        try
        {
            loaded = parser.LoadAndValidateMapXML("", file, "Anonymous/polygon/regular/square-1.0.1.vxmap.xml");
        }
        catch (tException const &)
        {
            // a misplaced map: refused as it should be. What it holds is
            // built all the same (read again without the path check), so
            // that a mutation of its Resource attributes does not hide the
            // rest of it from the fuzzer.
            rewind(file);
            loaded = parser.LoadAndValidateMapXML("", file, nullptr);
        }
        if (loaded)
        {
            tCurrentAccessLevel level(recipe ? tAccessLevel_Owner : tAccessLevel_Program, true);
            tCasaclPreventer noCasacl(true);
            Arena.PrepareGrid(grid, &parser);
            if (recipe)
                CheckAfterRecipe(grid, mapFile, mapURI);
        }
        fclose(file);
    }
    Arena.RemoveAllSpawn();
    grid->Clear();
    if (recipe)
        Restore(saved);
    return 0;
}
