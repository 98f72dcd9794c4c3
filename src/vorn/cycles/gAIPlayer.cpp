// The least form of the non-human player.

#include "gAIPlayer.h"

namespace
{
nNOInitialisator<gAIPlayer> &sg_AIPlayerDescriptor()
{
    static nNOInitialisator<gAIPlayer> descriptor(330, "gAIPlayer");
    return descriptor;
}

struct gAIPlayerDescriptorRegistration
{
    gAIPlayerDescriptorRegistration() { sg_AIPlayerDescriptor(); }
} s_aiPlayerDescriptorRegistration;
} // namespace

gAIPlayer::gAIPlayer() : ePlayerNetID(-1)
{
    // a defined charity and team size for the syncs it is sent in
    pingCharity = 0;
    preferredTeamSize = 1;
}

gAIPlayer::gAIPlayer(nMessage &message) : ePlayerNetID(message) {}

nDescriptor &gAIPlayer::CreatorDescriptor() const
{
    return sg_AIPlayerDescriptor();
}

void gAIPlayer::Color(float &r, float &g, float &b) const
{
    r = this->r / 15.0f;
    g = this->g / 15.0f;
    b = this->b / 15.0f;
}
