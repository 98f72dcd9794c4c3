#ifndef VX_ESERVERINFO_H
#define VX_ESERVERINFO_H

// What the player layer tells about the server: the player names and
// authenticated names, "SERVER_OPTIONS" and "URL", and its part of the
// settings digest (who may play, the minimum play times).

#include "nServerInfo.h"
#include "tString.h"

// Fills the digest being filled (nCallbackFillServerInfo) with the login
// flag and the minimum play times; registered as a fill callback.
void se_FillServerSettings();

// The game's provider of the server information texts.
class gServerInfoAdmin : public nServerInfoAdmin
{
public:
    tString GetUsers() const override;
    tString GetGlobalIDs() const override;
    tString GetOptions() const override;
    tString GetUrl() const override;
};
extern gServerInfoAdmin sg_serverAdmin;

// "URL", "SERVER_OPTIONS"
extern tString se_serverUrl;
extern tString se_serverOptions;

#endif
