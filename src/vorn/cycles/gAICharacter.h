#ifndef VX_GAICHARACTER_H
#define VX_GAICHARACTER_H

// The characters AI players are given: read once at start-up from
// "aiplayers.cfg" in the configuration directory, one per line ("#" starts
// a comment line): a name, 13 integer properties and a free description.
// The properties steer how the AI drives; the IQ computed from them only
// chooses which characters a game gets.

#include <deque>
#include <iosfwd>

#include "tString.h"

class gAICharacter
{
public:
    enum
    {
        PROPERTIES = 13
    };

    tString name;
    tString description;
    int properties[PROPERTIES] = {};
    float iq = 0;

    // Reads one character from a line; false when the line ends before the
    // 13th integer.
    bool Load(std::istream &line);

    // Appends the characters of the file in the configuration directory; a
    // missing file adds none.
    static void LoadAll(tString const &fileName);

    // every character, in file order; entries are never moved or removed
    // while the program runs (AI players point at them)
    static std::deque<gAICharacter> s_Characters;
};

// The free character (no AI player uses it) whose IQ is nearest to iq; ties
// go to the character later in the file. Null when every one is taken.
gAICharacter *BestIQ(float iq);

#endif
