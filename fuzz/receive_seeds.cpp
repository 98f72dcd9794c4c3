// Writes the receive fuzzer's starting corpus into the folder named on the
// command line: one valid message of every registered type, addressed to the
// objects of the fuzzer's world (Ann's player id, her team, the open vote),
// a few chat commands, and a login from a stranger. Built from the same
// encoders as the server, so the corpus follows the wire format.
//
//     receive_seeds <folder>

#include <cstdio>
#include <map>
#include <string>

#include "nDescriptor.h"
#include "receive_world.h"

namespace
{
using namespace receive_fuzz;

struct Seed
{
    unsigned char flags;
    Words messages;
    unsigned short sender;
};

// "login2": rate, no information, version 0..20, empty methods, zero salt
Words Login2()
{
    Words d = {32, 0, 0, 0, 20, 0, 0};
    for (int i = 0; i < 8; ++i)
        d.push_back(static_cast<unsigned short>(0x0101 * i));
    return Message(11, 0, d);
}

bool Write(std::string const &folder, std::string const &name, Seed const &seed)
{
    std::string bytes(1, static_cast<char>(seed.flags));
    bytes += Datagram(seed.messages, seed.sender);
    std::string path = folder + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string const folder = argv[1];
    static World *world = new World;
    world->Build();

    unsigned char const client = kFromClient | kSendPass;
    unsigned short const team = world->Team()->ID();
    unsigned short const vote = world->VoteID();
    unsigned short nextID = 1000;
    auto fromClient = [&](unsigned short type, Words const &data) {
        return Seed{client, Message(type, nextID++, data), kClient};
    };

    std::map<std::string, Seed> seeds;
    seeds["ack"] = fromClient(1, {5});
    seeds["login2"] = Seed{0, Login2(), 0};
    seeds["login2_antispoof"] = Seed{kAntiSpoof, Login2(), 0};
    seeds["logout"] = fromClient(7, {});
    seeds["destroy"] = fromClient(22, {kPlayerID});
    seeds["control_join_team"] = fromClient(23, {kPlayerID, 0, team});
    seeds["control_new_team"] = fromClient(23, {kPlayerID, 1});
    Words sync{kPlayerID};
    Words body = Encoded(24, [](nMessage &m) { world->Ann()->WriteSync(m); });
    sync.insert(sync.end(), body.begin(), body.end());
    seeds["sync_player"] = fromClient(24, sync);
    seeds["ready"] = fromClient(25, {});
    seeds["sync_ack"] = fromClient(27, {});
    seeds["chat"] = fromClient(200, World::Chat(kPlayerID, "hello"));
    for (auto const &line : std::map<std::string, const char *>{{"chat_team", "/team hi"},
                                                                {"chat_msg", "/msg Bob hi"},
                                                                {"chat_me", "/me waves"},
                                                                {"chat_vote", "/vote voice Bob"},
                                                                {"chat_players", "/players"},
                                                                {"chat_admin", "/admin PLAYERS"}})
        seeds[line.first] = fromClient(200, World::Chat(kPlayerID, line.second));
    seeds["create_player"] = fromClient(201, World::Creation(kSpareFirst, kClient, "Cid"));
    seeds["player_removed"] = fromClient(202, {kPlayerID});
    seeds["vote_cast"] = fromClient(230, Encoded(230, [vote](nMessage &m) { m << vote << true; }));
    seeds["kick_vote"] = fromClient(231, {kOtherID});

    // every other registered type: its id, naming Ann
    std::map<unsigned short, bool> covered;
    for (auto const &s : seeds)
        for (size_t i = 0; i + 2 < s.second.messages.size(); i += 3 + s.second.messages[i + 2])
            covered[s.second.messages[i]] = true;
    for (unsigned short type = 0; type < nDescriptor::MAXDESCRIPTORS; ++type)
        if (nDescriptor::Find(type) && !covered[type])
            seeds["type_" + std::to_string(type)] = fromClient(type, {kPlayerID, 1});

    for (auto const &s : seeds)
        if (!Write(folder, s.first, s.second))
        {
            fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], folder.c_str(), s.first.c_str());
            return 1;
        }
    world->TearDown();
    printf("%zu seeds in %s\n", seeds.size(), folder.c_str());
    return 0;
}
