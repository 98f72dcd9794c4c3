/*
 * Turns the lines of a text file into a list of AI characters and picks from it the free one
 * nearest to a wished IQ. LoadAll() hands each line that is neither empty nor a comment to Load(),
 * which also computes the IQ, and appends what was read completely. BestIQ() learns who is taken
 * from the listed AI players and hands out pointers into the list itself.
 */
#include "gAICharacter.h"

#include <cmath>
#include <set>
#include <sstream>

#include "ePlayerNetID.h"
#include "gAIPlayer.h"
#include "tDirectories.h"
#include "tRecorder.h"

std::deque<gAICharacter> gAICharacter::s_Characters;

namespace
{
// properties 0 to 9 weigh 10 each in the IQ, the others nothing
float sg_IQ(int const (&properties)[gAICharacter::PROPERTIES])
{
    // Both sums start at 1, so ten properties of 5 give 10 * 501 / 101 = 49.6 rather than 50, and
    // ten of 10 give 99.1.
    float weighted = 1;
    float weights = 1;
    for (int i = 0; i < gAICharacter::PROPERTIES; ++i)
    {
        float w = i < 10 ? 10 : 0;
        weighted += w * properties[i];
        weights += w;
    }
    return 10 * weighted / weights;
}
} // namespace

bool gAICharacter::Load(std::istream &line)
{
    line >> name;
    // a token that is no number reads as 0 and spoils the rest of the line:
    // the integers after it read as 0 and the description stays empty
    bool spoiled = false;
    for (int i = 0; i < PROPERTIES; ++i)
    {
        properties[i] = 0;
        if (spoiled)
            continue;
        line >> std::ws;
        // Blanks are skipped first so that the end of the line shows here, before a number is
        // tried.
        if (!line.good())
            return false;
        if (!(line >> properties[i]))
        {
            properties[i] = 0;
            spoiled = true;
        }
    }
    description = "";
    if (!spoiled)
        description.ReadLine(line);
    iq = sg_IQ(properties);
    return true;
}

void gAICharacter::LoadAll(tString const &fileName)
{
    tTextFileRecorder file(tDirectories::Config(), fileName);
    while (!file.EndOfFile())
    {
        tString line = file.GetLine();
        if (line.Empty() || line[0] == '#')
            continue;
        std::istringstream in(line.c_str());
        gAICharacter character;
        if (character.Load(in))
            s_Characters.push_back(character);
    }
}

gAICharacter *BestIQ(float iq)
{
    std::set<gAICharacter const *> inUse;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        if (gAIPlayer *ai = dynamic_cast<gAIPlayer *>(se_PlayerNetIDs(i)))
            if (ai->Character())
                inUse.insert(ai->Character());

    gAICharacter *best = nullptr;
    for (int i = static_cast<int>(gAICharacter::s_Characters.size()) - 1; i >= 0; --i)
    {
        gAICharacter *c = &gAICharacter::s_Characters[i];
        if (inUse.count(c))
            continue;
        if (!best || std::fabs(c->iq - iq) < std::fabs(best->iq - iq))
            best = c;
    }
    return best;
}
