#ifndef VX_NCONFIG_H
#define VX_NCONFIG_H

// Synchronised settings: entries of the setting registry that the server also
// sends to its clients ("transfer config", type 60), all of them when a
// client logs in and each one again when it changes. Watched settings belong
// to a behaviour group and a range of client versions; while clients outside
// that range are connected the server tolerates the difference, reverts the
// setting to its default, or refuses such clients, as the group's behaviour
// setting ("SETTING_LEGACY_BEHAVIOR_...") says.

#include <cmath>
#include <memory>

#include "nMessage.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "tString.h"

class nIConfItemWatcher;

// 0 ignore (warn only), 1 revert, 2 block, 3 take the group's behaviour
enum nConfigItemBehavior : int
{
    nConfItem_ignore = 0,
    nConfItem_revert = 1,
    nConfItem_block = 2,
    nConfItem_default = 3
};

class nConfItemBase : virtual public tConfItemBase
{
public:
    explicit nConfItemBase(tString const &name);
    ~nConfItemBase() override;

    virtual void NetReadVal(nMessage &message) = 0;
    virtual void NetWriteVal(nMessage &message) = 0;
    // tells the watcher, then broadcasts the value
    using tConfItemBase::WasChanged;
    virtual void WasChanged(bool nonDefault);
    bool Writable() override;
    virtual void OnRevertToDefaults() = 0;
    virtual void OnSaveValue() = 0;
    virtual void OnRevertToSavedValue() = 0;

    // Server only: when changed or forced, sends the value (peer -1: to
    // everyone, and the changed flag is cleared).
    void SendConfig(bool force = false, int peer = -1);
    static void s_SendConfig(bool force = false, int peer = -1);

    static void s_SaveValues();
    static void s_RevertToDefaults();
    static void s_RevertToSavedValues();

    // the handler of "transfer config"
    static void s_GetConfigMessage(nMessage &message);

    void SetWatcher(nIConfItemWatcher *watcher) { watcher_ = watcher; }
    nIConfItemWatcher *GetWatcher() const { return watcher_; }

    double GetLastChangeTime() const { return lastChangeTime_; }
    unsigned long long GetLastChangeMessage() const { return lastChangeMessage_; }
    void ResetLastChange()
    {
        lastChangeTime_ = -1000000;
        lastChangeMessage_ = 0;
    }

private:
    double lastChangeTime_;
    unsigned long long lastChangeMessage_;
    nIConfItemWatcher *watcher_;
};

// How each value type travels and when a received value counts as a change.
template <class T>
struct nConfValue
{
    static void Write(nMessage &m, T const &v) { m << v; }
    static void Read(nMessage &m, T &v) { m >> v; }
    static bool IsChange(T const &oldValue, T const &newValue) { return !(oldValue == newValue); }
    static tString Text(T const &v)
    {
        tString s;
        s << v;
        return s;
    }
};

template <>
struct nConfValue<bool>
{
    static void Write(nMessage &m, bool const &v) { m << v; }
    static void Read(nMessage &m, bool &v) { m >> v; }
    static bool IsChange(bool const &a, bool const &b) { return a != b; }
    static tString Text(bool const &v) { return tString(v ? "1" : "0"); }
};

template <>
struct nConfValue<float>
{
    static void Write(nMessage &m, float const &v) { m << v; }
    static void Read(nMessage &m, float &v) { m >> v; }
    // a change must be above one part in a thousand of both values' sum
    static bool IsChange(float const &a, float const &b)
    {
        double oldValue = a, newValue = b;
        return std::fabs(newValue - oldValue) * 1000 > std::fabs(oldValue) + std::fabs(newValue);
    }
    static tString Text(float const &v)
    {
        tString s;
        s << v;
        return s;
    }
};

// Prints "$nconfig_value_changed" in its colour.
void sn_PrintConfigChange(tString const &name, tString const &oldValue, tString const &newValue);

template <class T>
class nConfItem : public nConfItemBase, public tConfItem<T>
{
public:
    nConfItem(tString const &name, T &target)
        : tConfItemBase(name), nConfItemBase(name), tConfItem<T>(name, target), default_(target), saved_(target)
    {
    }

    using nConfItemBase::WasChanged;
    void WasChanged() override { nConfItemBase::WasChanged(!(this->target == default_)); }

    void NetReadVal(nMessage &message) override
    {
        T value = this->target;
        nConfValue<T>::Read(message, value);
        if (nConfValue<T>::IsChange(this->target, value))
        {
            if (tConfItemBase::printChange)
                sn_PrintConfigChange(this->name, nConfValue<T>::Text(this->target), nConfValue<T>::Text(value));
            this->target = value;
            this->changed = true;
        }
    }

    void NetWriteVal(nMessage &message) override { nConfValue<T>::Write(message, this->target); }

    void OnRevertToDefaults() override { SetValue(default_); }
    void OnSaveValue() override { saved_ = this->target; }
    void OnRevertToSavedValue() override { SetValue(saved_); }

    // The value with what a read may change beside it: the saved value and
    // the watcher's mark of a wait (a default chosen while the setting
    // waits ends the wait and saves the default). Lines on trial, or a
    // refused map's, that end a wait must not end it for good: the value
    // the operator chose would never come back.
    std::unique_ptr<tConfItemValueCopy> CopyValue() override;

    T const &Default() const { return default_; }

private:
    void SetValue(T const &value)
    {
        if (!(this->target == value))
        {
            this->target = value;
            WasChanged();
        }
    }

    T default_;
    T saved_;
};

template <class T>
class nSettingItem : public nConfItem<T>
{
public:
    nSettingItem(tString const &name, T &target) : tConfItemBase(name), nConfItem<T>(name, target) {}
    bool Save() override { return false; }
};

// A synchronised text setting whose configuration value is the rest of the line.
class nConfItemLine : public nConfItem<tString>
{
public:
    nConfItemLine(tString const &name, tString &target);
    void ReadVal(std::istream &s) override;
    // written in the escaped one-line form ReadVal reads back as the same text
    void WriteVal(std::ostream &s) override;
};

// A behaviour setting: a group's ("SETTING_LEGACY_BEHAVIOR_...") or one
// watched setting's ("..._OVERRIDE"). A new behaviour takes effect at once,
// as a change of a watched setting does: settings are reverted, restored or
// kept from older clients without waiting for the next login. It follows
// the change, not the read: a line on trial (tConfItemTrial) reverts or
// restores no other setting, which the trial could not put back.
class nLegacyBehaviorItem : public tSettingItem<nConfigItemBehavior>
{
public:
    nLegacyBehaviorItem(tString const &name, nConfigItemBehavior &target);
    void WasChanged() override;
};

class nIConfItemWatcher
{
public:
    explicit nIConfItemWatcher(nConfItemBase &item);
    virtual ~nIConfItemWatcher();

    virtual void OnChange(bool nonDefault) {}
    bool Writable() { return DoWritable(); }

    // Does the setting hold its default while it waits for clients that
    // understand it? A read may end the wait (the default chosen); a copy of
    // the setting's value keeps the mark, to put it back with the value
    // (nConfItem::CopyValue).
    virtual bool IsReverted() const { return false; }
    virtual void PutBackReverted(bool reverted) {}

protected:
    virtual bool DoWritable() { return true; }
    nConfItemBase &item_;
};

// defined where the watcher is known
template <class T>
std::unique_ptr<tConfItemValueCopy> nConfItem<T>::CopyValue()
{
    class Copy : public tConfItemValueCopy
    {
    public:
        explicit Copy(nConfItem &item)
            : item_(item), value_(item.tConfItem<T>::CopyValue()), saved_(item.saved_),
              reverted_(item.GetWatcher() && item.GetWatcher()->IsReverted())
        {
        }
        // the marks first: the change the value's restoring reports is
        // followed (the connected clients' versions) from where they were
        bool Restore() override
        {
            PutBackMarks();
            return value_->Restore();
        }
        void PutBack() override
        {
            PutBackMarks();
            value_->PutBack();
        }

    private:
        void PutBackMarks()
        {
            item_.saved_ = saved_;
            if (nIConfItemWatcher *watcher = item_.GetWatcher())
                watcher->PutBackReverted(reverted_);
        }

        nConfItem &item_;
        std::unique_ptr<tConfItemValueCopy> value_;
        T saved_;
        bool reverted_;
    };
    return std::unique_ptr<tConfItemValueCopy>(new Copy(*this));
}

class nConfItemVersionWatcher : public nIConfItemWatcher
{
public:
    enum Group
    {
        Group_Breaking = 0,
        Group_Bumpy = 1,
        Group_Annoying = 2,
        Group_Cheating = 3,
        Group_Visual = 4,
        Group_Max = 5
    };

    nConfItemVersionWatcher(nConfItemBase &item, Group group, int minVersion, int maxVersion);
    ~nConfItemVersionWatcher() override;

    static void OnVersionChange(nVersion const &range);
    static void AdaptVersion(nVersion &range);

    nConfigItemBehavior GetBehavior() const;
    void FillTemplateParameters(tOutput &o) const;

    void OnChange(bool nonDefault) override;
    bool IsReverted() const override { return reverted_; }
    void PutBackReverted(bool reverted) override { reverted_ = reverted; }
    // The setting was set to its default, which it holds while it waits for
    // clients that understand it: the wait ends, and the value it had before
    // is not brought back later.
    void DefaultChosen();
    nVersion const &GetVersion() const { return version_; }

    // forgets the announced range and the warnings given (tests)
    static void ResetState();

protected:
    bool DoWritable() override;

private:
    nVersion version_;
    bool nonDefault_;
    Group group_;
    nConfigItemBehavior overrideBehavior_;
    bool reverted_;
    // the protocol settings admit no client of the version range (told once)
    bool unreachableReported_;
    nLegacyBehaviorItem overrideConf_;
};

// The behaviour of each group ("SETTING_LEGACY_BEHAVIOR_BREAKING" ...).
extern nConfigItemBehavior sn_legacyBehavior[nConfItemVersionWatcher::Group_Max];

template <class T>
class nSettingItemWatched : public nSettingItem<T>
{
public:
    nSettingItemWatched(tString const &name, T &target, nConfItemVersionWatcher::Group group, int minVersion,
                        int maxVersion = -1)
        : tConfItemBase(name), nSettingItem<T>(name, target), watcher_(*this, group, minVersion, maxVersion)
    {
    }

    nConfItemVersionWatcher &Watcher() { return watcher_; }

    // A line that sets the default while the setting waits changes no value
    // (it holds the default then), yet it is the operator's newest choice.
    void ReadVal(std::istream &s) override
    {
        if (watcher_.IsReverted() && NamesTheDefault(s))
            watcher_.DefaultChosen();
        nSettingItem<T>::ReadVal(s);
    }

private:
    // Reads the value of the line as the setting's reader will, then puts
    // the stream back where it was (a stream that cannot go back is left
    // alone: false).
    bool NamesTheDefault(std::istream &s) const
    {
        std::streampos const at = s.tellg();
        if (at == std::streampos(-1))
            return false;
        T value = this->Default();
        bool named = false;
        int const c = tConfItemBase::EatWhitespace(s);
        if (c != '\n' && s.good() && tConfItemReadWhole(s, value) == tConfItemRead::held)
            named = value == this->Default();
        s.clear();
        s.seekg(at);
        return named;
    }

    nConfItemVersionWatcher watcher_;
};

// Raises a stored message id to a newer one: a stored 0 always accepts;
// otherwise the new id must be later as a signed difference. True when raised.
bool sn_Update(unsigned long long &stored, unsigned long long value);

#endif
