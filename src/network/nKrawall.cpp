#include "nKrawall.h"

#include <cstring>

#include "nMessage.h"
#include "tConfiguration.h"
#include "tRandom.h"

tString sn_hashMethodBlacklist;
static tConfItemLine sn_hashMethodBlacklistConf("HASH_METHOD_BLACKLIST", sn_hashMethodBlacklist);

nKrawall::nScrambledPassword::nScrambledPassword()
{
    std::memset(content, 0, sizeof(content));
}

bool nKrawall::nScrambledPassword::operator==(const nScrambledPassword &other) const
{
    return std::memcmp(content, other.content, sizeof(content)) == 0;
}

void nKrawall::WriteScrambledPassword(const nScrambledPassword &password, nMessage &message)
{
    for (int i = 7; i >= 0; --i)
        message.Write(static_cast<unsigned short>(password[2 * i] | (password[2 * i + 1] << 8)));
}

void nKrawall::ReadScrambledPassword(nMessage &message, nScrambledPassword &password)
{
    for (int i = 7; i >= 0; --i)
    {
        unsigned short word = 0;
        message.Read(word);
        password[2 * i] = static_cast<unsigned char>(word & 0xFF);
        password[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
}

void nKrawall::RandomSalt(nScrambledPassword &salt)
{
    tRandomizer &random = tRandomizer::GetInstance();
    for (int i = 15; i >= 0; --i)
    {
        int value = random.Get(256);
        if (value > 255) // Get(n) may return n itself
            value = 255;
        salt[i] = static_cast<unsigned char>(value);
    }
}

tString nKrawall::nMethod::SupportedMethods()
{
    static const char *const methods[] = {"md5", "bmd5"};
    tString result;
    for (const char *method : methods)
        if (!tIsInList(sn_hashMethodBlacklist, tString(method)))
        {
            if (!result.Empty())
                result += ", ";
            result += method;
        }
    return result;
}
