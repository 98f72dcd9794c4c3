#ifndef VX_GAIPLAYER_H
#define VX_GAIPLAYER_H

// A player that no human steers: owned by the server, built without a
// local profile, never welcomed and never asked for its client's wishes.
// The thinking that drives its cycle comes with the cycles.

#include "ePlayerNetID.h"

class gAIPlayer : public ePlayerNetID
{
public:
    gAIPlayer();
    explicit gAIPlayer(nMessage &message);

    nDescriptor &CreatorDescriptor() const override;
    // the server alone steers it
    bool AcceptClientSync() const override { return false; }
    static bool AcceptClientSyncStatic() { return false; }
    void NewObject() override {}
    void RightBeforeDeath(int) override {}
    bool IsHuman() const override { return false; }
    void Color(float &r, float &g, float &b) const override;
};

#endif
