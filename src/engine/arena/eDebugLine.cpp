/*
 * Keeps pending debug lines densely packed, each entry's id matching its index, so that Delete can
 * find and fill its slot without a search.
 */
#include "eDebugLine.h"

tArray<eLineEntry> se_lines;

float se_r = 1, se_g = 1, se_b = 1, se_timeout = 0.1f;

eLineEntry &eLineEntry::Create()
{
    int id = se_lines.Len();
    eLineEntry &line = se_lines[id];
    line = eLineEntry();
    line.id = id;
    line.r = se_r;
    line.g = se_g;
    line.b = se_b;
    line.timeLeft = se_timeout;
    return line;
}

void eLineEntry::Delete()
{
    int position = id;
    int last = se_lines.Len() - 1;
    // A copy of an entry carries a valid id but another address, so deleting it leaves the store
    // alone.
    if (position < 0 || position > last || &se_lines[position] != this)
        return;
    if (position < last)
    {
        se_lines[position] = se_lines[last];
        se_lines[position].id = position;
    }
    se_lines.SetLen(last);
}

void eDebugLine::SetColor(float r, float g, float b)
{
    se_r = r;
    se_g = g;
    se_b = b;
}

void eDebugLine::SetTimeout(float timeout)
{
    se_timeout = timeout;
}

void eDebugLine::ResetOptions()
{
    SetColor(1, 1, 1);
    SetTimeout(0.1f);
}

void eDebugLine::Draw(const eCoord &, float, const eCoord &, float)
{
}

void eDebugLine::Update(float dt)
{
    // Backwards, because Delete fills slot i with the last line, already aged this step: forwards,
    // that line would be skipped.
    for (int i = se_lines.Len() - 1; i >= 0; --i)
    {
        eLineEntry &line = se_lines[i];
        line.timeLeft -= dt;
        if (line.timeLeft < 0)
            line.Delete();
    }
}

void eDebugLine::Render()
{
}
