#include "nConfig.h"

#include <map>
#include <ostream>
#include <set>
#include <utility>

#include "nConnection.h"
#include "nDescriptor.h"
#include "nNetwork.h"
#include "tColor.h"
#include "tConsole.h"
#include "tError.h"

static nDescriptor &sn_TransferConfigDescriptor()
{
    static nDescriptor descriptor(60, &nConfItemBase::s_GetConfigMessage, "transfer config", false);
    return descriptor;
}

// registered at start-up, whatever uses it first
static nDescriptor &sn_transferConfigRegistration = sn_TransferConfigDescriptor();

namespace
{
// The transfer of one setting to one peer, waiting among the peer's planned
// sends. Its message is built as it goes out: a transfer planned earlier
// (all settings at a login, sent at the client's rate) may go out after one
// planned for a later change, and must not undo it at the client. While one
// waits, the setting needs no second one to the same peer.
class nConfigTransfer : public planned_send
{
public:
    nConfigTransfer(nConfItemBase &item, int peer);
    ~nConfigTransfer() override;
    void execute() override;

    // the waiting transfer of the setting to the peer, or null
    static nConfigTransfer *Find(nConfItemBase const &item, int peer);
    // drops every waiting transfer of the setting (it goes away)
    static void Forget(nConfItemBase const &item);

private:
    typedef std::map<std::pair<nConfItemBase const *, int>, nConfigTransfer *> Waiting;
    // never destroyed: planned sends are deleted at program end, after the
    // static objects of this file
    static Waiting &TheWaiting()
    {
        static Waiting *waiting = new Waiting;
        return *waiting;
    }

    nConfItemBase &item_;
};

nConfigTransfer::nConfigTransfer(nConfItemBase &item, int peer)
    : planned_send(sn_OrderPriority, peer), item_(item)
{
    // in the order planned, as messages planned one after the other go
    sn_OrderPriority += 0.01f;
    TheWaiting()[std::make_pair(&item_, peer)] = this;
}

nConfigTransfer::~nConfigTransfer()
{
    Waiting &waiting = TheWaiting();
    auto it = waiting.find(std::make_pair(&item_, Peer()));
    if (it != waiting.end() && it->second == this)
        waiting.erase(it);
}

void nConfigTransfer::execute()
{
    if (sn_PlannedSendOverflows(*this))
        return;
    tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(sn_TransferConfigDescriptor());
    *m << item_.GetName();
    item_.NetWriteVal(*m);
    sent_per_messid[sn_TransferConfigDescriptor().ID()] += 2 * m->DataLen() + 6;
    m->SendImmediately(Peer(), true);
}

nConfigTransfer *nConfigTransfer::Find(nConfItemBase const &item, int peer)
{
    Waiting &waiting = TheWaiting();
    auto it = waiting.find(std::make_pair(&item, peer));
    return it == waiting.end() ? nullptr : it->second;
}

void nConfigTransfer::Forget(nConfItemBase const &item)
{
    Waiting &waiting = TheWaiting();
    for (auto it = waiting.lower_bound(std::make_pair(&item, -1));
         it != waiting.end() && it->first.first == &item;)
    {
        nConfigTransfer *transfer = it->second;
        ++it;
        delete transfer; // leaves the map and the peer's queue
    }
}

// plans a transfer of the setting to the peer unless one waits already
void sn_PlanTransfer(nConfItemBase &item, int peer)
{
    if (peer < 1 || peer > MAXCLIENTS || !sn_Connections[peer].socket)
        return;
    if (!nConfigTransfer::Find(item, peer))
        new nConfigTransfer(item, peer);
}
} // namespace

bool sn_Update(unsigned long long &stored, unsigned long long value)
{
    if (stored == 0 || static_cast<long long>(value - stored) > 0)
    {
        stored = value;
        return true;
    }
    return false;
}

void sn_PrintConfigChange(tString const &name, tString const &oldValue, tString const &newValue)
{
    tColoredString line;
    line << tColoredString::ColorString(1, 0.3f, 0.3f);
    tOutput o;
    o.SetTemplateParameter(1, name);
    o.SetTemplateParameter(2, oldValue);
    o.SetTemplateParameter(3, newValue);
    o << "$nconfig_value_changed";
    line << o;
    con << line;
}

// ------------------------------------------------------------ nConfItemBase

nConfItemBase::nConfItemBase(tString const &name)
    : tConfItemBase(name), lastChangeTime_(-10000), lastChangeMessage_(0), watcher_(nullptr)
{
}

nConfItemBase::~nConfItemBase()
{
    nConfigTransfer::Forget(*this);
}

void nConfItemBase::WasChanged(bool nonDefault)
{
    if (watcher_)
        watcher_->OnChange(nonDefault);
    SendConfig(true, -1);
}

bool nConfItemBase::Writable()
{
    if (sn_GetNetState() == nCLIENT)
        return false;
    if (watcher_)
        return watcher_->Writable();
    return true;
}

void nConfItemBase::SendConfig(bool force, int peer)
{
    if (sn_GetNetState() != nSERVER)
        return;
    if (!HasChanged() && !force)
        return;

    if (peer == -1)
    {
        for (int client = MAXCLIENTS; client >= 1; --client)
            sn_PlanTransfer(*this, client);
        SetChanged(false);
    }
    else
        sn_PlanTransfer(*this, peer);
}

// every synchronised setting, in the registry's name order
template <class F>
static void sn_ForEachConfItem(F f)
{
    for (auto &entry : tConfItemBase::GetConfItemMap())
    {
        nConfItemBase *item = dynamic_cast<nConfItemBase *>(entry.second);
        if (item)
            f(*item);
    }
}

void nConfItemBase::s_SendConfig(bool force, int peer)
{
    if (sn_GetNetState() != nSERVER)
        return;
    sn_ForEachConfItem([&](nConfItemBase &item) { item.SendConfig(force, peer); });
}

void nConfItemBase::s_SaveValues()
{
    sn_ForEachConfItem([](nConfItemBase &item) { item.OnSaveValue(); });
}

void nConfItemBase::s_RevertToDefaults()
{
    sn_ForEachConfItem([](nConfItemBase &item) {
        if (item.watcher_)
            item.watcher_->OnChange(false);
        item.ResetLastChange();
        item.OnRevertToDefaults();
    });
}

void nConfItemBase::s_RevertToSavedValues()
{
    sn_ForEachConfItem([](nConfItemBase &item) { item.OnRevertToSavedValue(); });
}

void nConfItemBase::s_GetConfigMessage(nMessage &message)
{
    if (sn_GetNetState() == nSERVER)
        throw nKillHim();

    tString name;
    message >> name;

    tConfItemBase *registered = tConfItemBase::FindConfigItem(name);
    if (!registered)
    {
        static bool warned = false;
        if (!warned)
        {
            warned = true;
            con << tOutput("$nconfig_error_unknown", st_ColorCodesShown(name));
        }
        return;
    }
    nConfItemBase *item = dynamic_cast<nConfItemBase *>(registered);
    if (!item)
    {
        static bool warned = false;
        if (!warned)
        {
            warned = true;
            con << tOutput("$nconfig_error_nonet", st_ColorCodesShown(name));
        }
        return;
    }

    if (netTime - item->lastChangeTime_ > 100 || sn_Update(item->lastChangeMessage_, message.MessageIDBig()))
    {
        item->lastChangeMessage_ = message.MessageIDBig();
        item->lastChangeTime_ = netTime;
        item->NetReadVal(message);
    }
    else
    {
        static bool warned = false;
        if (!warned)
        {
            warned = true;
            con << tOutput("$nconfig_error_ignoreold", st_ColorCodesShown(name));
        }
    }
}

// ------------------------------------------------------------ nConfItemLine

nConfItemLine::nConfItemLine(tString const &name, tString &target)
    : tConfItemBase(name), nConfItem<tString>(name, target)
{
}

void nConfItemLine::ReadVal(std::istream &s)
{
    tString value;
    value.ReadLine(s, true);
    if (value == target)
        return;
    if (printChange)
        ReportChanged(target, value);
    target = value;
    changed = true;
}

void nConfItemLine::WriteVal(std::ostream &s)
{
    // a raw line break would end the saved line and run the rest as a command
    tConfItemLine::WriteText(s, target);
}

// ------------------------------------------------------------ watchers

nIConfItemWatcher::nIConfItemWatcher(nConfItemBase &item) : item_(item)
{
    item_.SetWatcher(this);
}

nIConfItemWatcher::~nIConfItemWatcher()
{
    if (item_.GetWatcher() == this)
        item_.SetWatcher(nullptr);
}

nConfigItemBehavior sn_legacyBehavior[nConfItemVersionWatcher::Group_Max] = {
    nConfItem_block, nConfItem_block, nConfItem_ignore, nConfItem_block, nConfItem_ignore};

// A behaviour may be anything at any time, in any order with the protocol
// settings: a changed setting that no admitted client understands keeps its
// default (AdaptVersion, OnVersionChange) instead of shutting everybody out.
nLegacyBehaviorItem::nLegacyBehaviorItem(tString const &name, nConfigItemBehavior &target)
    : tConfItemBase(name), tSettingItem<nConfigItemBehavior>(name, target)
{
}

void nLegacyBehaviorItem::WasChanged()
{
    sn_UpdateCurrentVersion();
}

static nLegacyBehaviorItem sn_legacyBreaking("SETTING_LEGACY_BEHAVIOR_BREAKING", sn_legacyBehavior[0]);
static nLegacyBehaviorItem sn_legacyBumpy("SETTING_LEGACY_BEHAVIOR_BUMPY", sn_legacyBehavior[1]);
static nLegacyBehaviorItem sn_legacyAnnoying("SETTING_LEGACY_BEHAVIOR_ANNOYING", sn_legacyBehavior[2]);
static nLegacyBehaviorItem sn_legacyCheating("SETTING_LEGACY_BEHAVIOR_CHEATING", sn_legacyBehavior[3]);
static nLegacyBehaviorItem sn_legacyVisual("SETTING_LEGACY_BEHAVIOR_VISUAL", sn_legacyBehavior[4]);
// which clients may connect is the operator's choice, never a map's
static tConfItemGuard const sn_guardedConfigConf{&sn_legacyBreaking, &sn_legacyBumpy, &sn_legacyAnnoying, &sn_legacyCheating,
                                           &sn_legacyVisual};

static const char *const sn_groupNames[nConfItemVersionWatcher::Group_Max] = {"Breaking", "Bumpy", "Annoying",
                                                                               "Cheating", "Visual"};

namespace
{
// the set of all version watchers, alive while any watcher is
struct WatcherSet
{
    std::set<nConfItemVersionWatcher *> watchers;
    int references = 0;
};
WatcherSet *sn_watcherSet = nullptr;

nVersion sn_lastAnnounced(0, 17);
int sn_warned[3][nConfItemVersionWatcher::Group_Max];
bool sn_warnedSet = false;

void sn_PrepareWarned()
{
    if (sn_warnedSet)
        return;
    for (auto &row : sn_warned)
        for (int &entry : row)
            entry = sn_MyVersion().Min();
    sn_warnedSet = true;
}

tString sn_OverrideName(nConfItemBase &item)
{
    tString name(item.GetName());
    name += "_OVERRIDE";
    return name;
}
} // namespace

nConfItemVersionWatcher::nConfItemVersionWatcher(nConfItemBase &item, Group group, int minVersion, int maxVersion)
    : nIConfItemWatcher(item), version_(minVersion, maxVersion <= 0 ? 0x7fffffff : maxVersion),
      nonDefault_(false), group_(group), overrideBehavior_(nConfItem_default), reverted_(false),
      unreachableReported_(false),
      overrideConf_(sn_OverrideName(item), overrideBehavior_)
{
    // like the group's behaviour, the override steers which clients may
    // connect: the operator's choice, never a map's
    overrideConf_.SetGuarded();
    if (!sn_watcherSet)
        sn_watcherSet = new WatcherSet;
    sn_watcherSet->watchers.insert(this);
    sn_watcherSet->references++;
}

nConfItemVersionWatcher::~nConfItemVersionWatcher()
{
    if (sn_watcherSet)
    {
        sn_watcherSet->watchers.erase(this);
        if (--sn_watcherSet->references <= 0)
        {
            delete sn_watcherSet;
            sn_watcherSet = nullptr;
        }
    }
}

void nConfItemVersionWatcher::ResetState()
{
    sn_lastAnnounced = sn_MyVersion();
    sn_warnedSet = false;
}

nConfigItemBehavior nConfItemVersionWatcher::GetBehavior() const
{
    if (overrideBehavior_ != nConfItem_default)
        return overrideBehavior_;
    if (group_ >= 0 && group_ < Group_Max)
        return sn_legacyBehavior[group_];
    return nConfItem_ignore;
}

void nConfItemVersionWatcher::FillTemplateParameters(tOutput &o) const
{
    o.SetTemplateParameter(1, item_.GetName());
    o.SetTemplateParameter(2, (group_ >= 0 && group_ < Group_Max) ? sn_groupNames[group_] : "");
    o.SetTemplateParameter(3, sn_GetVersionString(version_.Min()));
}

void nConfItemVersionWatcher::OnChange(bool nonDefault)
{
    if (nonDefault_ == nonDefault)
        return;
    nonDefault_ = nonDefault;
    sn_UpdateCurrentVersion();
}

void nConfItemVersionWatcher::DefaultChosen()
{
    reverted_ = false;
    item_.OnSaveValue();
}

bool nConfItemVersionWatcher::DoWritable()
{
    if (GetBehavior() == nConfItem_revert && sn_CurrentVersion().Max() < version_.Min())
    {
        tOutput o;
        FillTemplateParameters(o);
        o << "$setting_legacy_change_blocked";
        con << o;
        return false;
    }
    return true;
}

void nConfItemVersionWatcher::AdaptVersion(nVersion &range)
{
    if (sn_GetNetState() != nSERVER || !sn_watcherSet)
        return;
    for (nConfItemVersionWatcher *watcher : sn_watcherSet->watchers)
    {
        if (!watcher->nonDefault_ || watcher->GetBehavior() < nConfItem_block)
            continue;
        nVersion merged;
        if (!merged.Merge(range, watcher->version_))
        {
            // the protocol settings admit no client that understands the
            // setting: blocking would shut out everybody, so the setting is
            // reverted instead (by OnVersionChange) until they admit one
            if (!watcher->unreachableReported_)
            {
                tOutput o;
                watcher->FillTemplateParameters(o);
                o << "$setting_legacy_unreachable";
                con << o;
                watcher->unreachableReported_ = true;
            }
            continue;
        }
        watcher->unreachableReported_ = false;
        range = merged;
        if (range.Min() > sn_lastAnnounced.Min())
        {
            tOutput o;
            watcher->FillTemplateParameters(o);
            o << "$setting_legacy_clientblock";
            con << o;
            sn_lastAnnounced = range;
        }
    }
}

void nConfItemVersionWatcher::OnVersionChange(nVersion const &range)
{
    sn_lastAnnounced = range;
    if (sn_GetNetState() != nSERVER || !sn_watcherSet)
        return;
    sn_PrepareWarned();

    // a copy: reverting a setting may run this again
    std::set<nConfItemVersionWatcher *> watchers = sn_watcherSet->watchers;
    for (nConfItemVersionWatcher *watcher : watchers)
    {
        int b = watcher->GetBehavior();
        int group = watcher->group_;
        if (b >= 0 && b < 2 && group >= 0 && group < Group_Max && watcher->nonDefault_ &&
            watcher->version_.Min() > range.Min() && watcher->version_.Min() > sn_warned[b][group])
        {
            sn_warned[b][group] = watcher->version_.Min();
            tOutput o;
            watcher->FillTemplateParameters(o);
            o << (b == nConfItem_revert ? "$setting_legacy_revert" : "$setting_legacy_ignore");
            con << o;
        }

        bool const understood = range.Max() >= watcher->version_.Min();
        // a setting changed again while it waits is reverted again, and the
        // newest value is the one restored
        if (b != nConfItem_ignore && !understood && watcher->nonDefault_)
        {
            watcher->reverted_ = true;
            watcher->item_.OnSaveValue();
            watcher->OnChange(false);
            watcher->item_.ResetLastChange();
            watcher->item_.OnRevertToDefaults();
        }
        // older clients tolerated, a setting that waits need wait no more
        else if (watcher->reverted_ && (understood || b == nConfItem_ignore))
        {
            watcher->reverted_ = false;
            watcher->item_.OnRevertToSavedValue();
        }
    }
}
