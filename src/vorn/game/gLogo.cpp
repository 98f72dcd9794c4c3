#include "gLogo.h"

#include <memory>

#include "rTexture.h"

namespace
{
bool sg_Displayed = true;
float sg_DisplayStatus = -1.0f;
// the multi-player title texture; never set without a screen
std::unique_ptr<rITexture> sg_LogoMPTitle;

// its destructor releases the title texture at exit
gLogo s_logo;
} // namespace

gLogo::~gLogo()
{
    sg_LogoMPTitle.reset();
}

void gLogo::SetDisplayed(bool displayed, bool immediately)
{
    sg_Displayed = displayed;
    if (immediately)
        sg_DisplayStatus = displayed ? 1.0f : 0.0f;
}

bool gLogo::Displayed()
{
    return sg_Displayed;
}

float gLogo::DisplayStatus()
{
    return sg_DisplayStatus;
}
